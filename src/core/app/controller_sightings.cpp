/*
 * Keeps a per-device note of the controller read last, taken from finished commands on their way
 * to the next observer. Done writes the map and the counter under the mutex, and LastRead and
 * serial take the same mutex to read them.
 */
#include "app/controller_sightings.h"

#include <algorithm>

#include "report/reply_layout.h"

namespace brantel {

std::int64_t ControllerSightings::AboutToSend(const CommandEvent& event) {
  // Without a next observer the token is 0, which is not kRecordBlocked, so the command is not
  // held up.
  return next_ != nullptr ? next_->AboutToSend(event) : 0;
}

void ControllerSightings::Trying(std::int64_t token, const std::string& device) {
  if (next_ != nullptr) next_->Trying(token, device);
}

void ControllerSightings::Done(std::int64_t token, const CommandEvent& event) {
  // Only a read's answer is a record; a write's answer is a status.
  const bool read = event.command != "write";
  // A read without an answer leaves the device's earlier entry in place.
  if (read && !event.device.empty() && event.reply.size() > kReplyRecordStart) {
    FrameBuffer reply{};
    // The rest of the buffer stays zero when the logged reply is shorter.
    std::copy_n(event.reply.begin(), std::min(event.reply.size(), reply.size()), reply.begin());
    const std::optional<DetectedController> controller = DetectController(reply);
    std::lock_guard<std::mutex> lock(mutex_);
    if (controller) {
      seen_[event.device] = *controller;
    } else {
      seen_.erase(event.device);
    }
    ++serial_;
  }
  if (next_ != nullptr) next_->Done(token, event);
}

std::optional<DetectedController> ControllerSightings::LastRead(const std::string& device) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = seen_.find(device);
  if (it == seen_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t ControllerSightings::serial() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serial_;
}

}  // namespace brantel

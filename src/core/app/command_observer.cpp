/*
 * Reports one command's life to an observer and decodes reply bytes for the log.
 */
#include "app/command_observer.h"

#include <utility>

#include "base/text_util.h"
#include "report/reply_layout.h"

namespace brantel {

ObservedCommand::ObservedCommand(CommandObserver* observer, CommandEvent event)
    : observer_(observer), event_(std::move(event)) {
  // Reads event_, since the parameter has already been moved from.
  if (observer_ != nullptr) token_ = observer_->AboutToSend(event_);
}

void ObservedCommand::Trying(const std::string& device) {
  event_.device = device;
  // Tokens of 0 or below name no open record, so the device is then kept only in the event.
  if (observer_ != nullptr && token_ > 0) observer_->Trying(token_, device);
}

void ObservedCommand::Finish() {
  // The destructor calls this too, so the flag keeps Done from running twice.
  if (finished_) return;
  finished_ = true;
  if (observer_ != nullptr) observer_->Done(token_, event_);
}

int FirmwareVersion(const std::vector<std::uint8_t>& reply) {
  if (reply.size() <= kReplyRecordStart) return -1;
  const int type = reply[kReplyRecordStart];
  std::size_t offset = 0;
  if (type >= 1 && type <= 6 && reply.size() >= record_a::kFrameLength) {
    offset = kReplyRecordStart + record_a::kVersion;
  } else if (type >= 7 && type <= 10 && reply.size() >= record_b::kFrameLength) {
    offset = kReplyRecordStart + record_b::kVersion;
  } else {
    return -1;
  }
  // Low byte first: bytes 05 01 give 5 | 256 = 261.
  return reply[offset] | (reply[offset + 1] << 8);
}

std::string HexString(const std::vector<std::uint8_t>& bytes) {
  return HexBytes(bytes.data(), bytes.size(), "");
}

}  // namespace brantel

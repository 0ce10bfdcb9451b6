/*
 * Imitates a serial line in front of the engine by giving each reply byte a due time. Write passes
 * the request on at once, stamped with its future arrival, and queues the reply; Waiting, ReadSome
 * and WaitForInput then go by the bytes whose time has come. The port's mutex guards the open flag
 * and the queue, while the engine, which several ports may share, has its own lock. A port must be
 * opened before it carries data.
 */
#include "sim/sim_port.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "i18n/tr.h"

namespace brantel {

SimPort::SimPort(ControllerSimOptions options)
    : SimPort(std::make_shared<SimEngine>(options), options.byte_time) {}

// A negative byte time counts as zero, which makes replies due at once.
SimPort::SimPort(std::shared_ptr<SimEngine> engine, std::chrono::microseconds byte_time)
    : engine_(std::move(engine)), byte_time_(std::max(byte_time, std::chrono::microseconds(0))) {
  if (engine_ == nullptr) throw std::invalid_argument("SimPort: no engine");
}

std::unique_ptr<SimPort> SimPort::SecondLine() const {
  return std::make_unique<SimPort>(engine_, byte_time_);
}

Status SimPort::Open(int port_number, int /*baud*/) {
  if (port_number != 1) {
    const std::string reason =
        Format(Tr("串口 %s 不存在（模拟控制器只在串口 1）"), {std::to_string(port_number)});
    return Status::Fail(reason, StatusCode::kMissing, reason);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  reply_.clear();
  return Status::Ok();
}

void SimPort::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  reply_.clear();
  // Wakes a sleeping WaitForInput, which then sees the closed port and returns early.
  changed_.notify_all();
}

bool SimPort::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::uint32_t SimPort::Write(const std::uint8_t* data, std::uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return 0;
    reply_.clear();
  }
  const Clock::time_point now = Clock::now();
  // The controller sees the request once its last byte has arrived.
  const Clock::time_point arrived = now + byte_time_ * count;
  const std::vector<std::uint8_t> reply = engine_->Receive(data, count, arrived);
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock was released while the engine worked, so the port may have been closed meanwhile; the
  // reply is then discarded.
  if (!open_) return 0;
  // At 260 us a byte, an 80-byte request arrives after 20.8 ms and the first reply byte is due at
  // 21.06 ms.
  Clock::time_point due = arrived;
  for (std::uint8_t value : reply) {
    due += byte_time_;
    reply_.push_back({value, due});
  }
  changed_.notify_all();
  return count;
}

std::size_t SimPort::DueLocked(Clock::time_point now) const {
  std::size_t due = 0;
  while (due < reply_.size() && reply_[due].due <= now) ++due;
  return due;
}

int SimPort::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return -1;
  return static_cast<int>(DueLocked(Clock::now()));
}

int SimPort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return -1;
  const std::size_t count = std::min<std::size_t>(DueLocked(Clock::now()), limit);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = reply_[i].value;
  reply_.erase(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<int>(count);
}

void SimPort::WaitForInput(std::uint32_t max_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(max_ms);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!open_ || now >= deadline) return;
    if (!reply_.empty()) {
      if (reply_.front().due <= now) return;
      // Wakes at the earlier of the two times; the loop then checks everything again, since a
      // wake-up may also come from a write, a close or nothing at all.
      changed_.wait_until(lock, std::min(deadline, reply_.front().due));
    } else {
      changed_.wait_until(lock, deadline);
    }
  }
}

std::string SimPort::DeviceName(int port_number) const {
  return port_number == 1 ? kSimPortDevice : "";
}

}  // namespace brantel

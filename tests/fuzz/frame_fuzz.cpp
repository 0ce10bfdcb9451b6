// Feeds arbitrary bytes to the frame checker and, as a scripted line on a
// simulated clock, to the reply receiver. Checks that reception never stores
// beyond its buffer, always ends, and agrees with the frame checker.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "link/frame.h"
#include "link/serial_port.h"

namespace {

using brantel::ByteSource;

// The input, read as a script: each step is a control byte followed by up to
// 31 data bytes. Control bits 0-4: chunk size; bits 5-7: delay before the
// chunk in units of 40 ms. A control byte of 0xFF makes the status query fail.
class ScriptedLine : public ByteSource {
 public:
  ScriptedLine(const std::uint8_t* data, std::size_t size, std::uint32_t start_tick)
      : data_(data), size_(size), start_tick_(start_tick) {
    ScheduleNext();
  }

  std::uint32_t Tick() const { return static_cast<std::uint32_t>(start_tick_ + now_); }
  std::uint64_t now() const { return now_; }
  // When bytes were last taken: the silence is counted from there.
  std::uint64_t last_read() const { return last_read_; }

  int Waiting() override {
    if (++calls_ > 100000) std::abort();  // the receiver must not spin
    while (has_next_ && next_at_ <= now_) {
      if (next_fails_) return -1;
      queue_.insert(queue_.end(), data_ + next_from_, data_ + next_to_);
      ScheduleNext();
    }
    return static_cast<int>(queue_.size());
  }

  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override {
    if (limit > queue_.size()) std::abort();  // asked for more than was waiting
    std::copy_n(queue_.begin(), limit, buffer);
    queue_.erase(queue_.begin(), queue_.begin() + limit);
    if (limit > 0) last_read_ = now_;
    return static_cast<int>(limit);
  }

  void WaitForInput(std::uint32_t max_ms) override {
    std::uint64_t until = now_ + max_ms;
    if (has_next_) until = std::min(until, next_at_);
    now_ = std::max(now_, until);
  }

 private:
  void ScheduleNext() {
    has_next_ = pos_ < size_;
    if (!has_next_) return;
    const std::uint8_t control = data_[pos_++];
    next_fails_ = control == 0xFF;
    next_at_ = now_ + (control >> 5) * 40u;
    next_from_ = pos_;
    next_to_ = std::min(size_, pos_ + (control & 0x1F));
    pos_ = next_to_;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t start_tick_;
  std::uint64_t now_ = 0;
  std::uint64_t last_read_ = 0;
  bool has_next_ = false;
  bool next_fails_ = false;
  std::uint64_t next_at_ = 0;
  std::size_t next_from_ = 0;
  std::size_t next_to_ = 0;
  std::vector<std::uint8_t> queue_;
  int calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The frame checker on the raw input.
  if (const std::optional<std::size_t> length = brantel::CheckFrame(data, size)) {
    if (*length < 5 || *length > size) std::abort();
    if (brantel::Checksum(data, *length) != 0) std::abort();
  }

  // The receiver: first two bytes choose the buffer size and the time-out,
  // the third and fourth where the tick counter starts (near its wrap).
  if (size < 4) return 0;
  const std::uint32_t capacity = 1u + data[0] % 120u;
  const std::uint32_t timeout_ms = data[1] * 2u;
  const std::uint32_t start_tick = 0xFFFFFFFFu - (std::uint32_t{data[2]} << 8 | data[3]);
  ScriptedLine line(data + 4, size - 4, start_tick);
  // Exactly `capacity` bytes on the heap, so the sanitizer sees any overrun.
  auto buffer = std::make_unique<std::uint8_t[]>(capacity);
  brantel::ReceiveDetail detail;
  const brantel::Result<std::size_t> received = brantel::ReceiveFrame(
      line, buffer.get(), capacity, timeout_ms, [&line] { return line.Tick(); }, &detail);
  if (received) {
    if (brantel::CheckFrame(buffer.get(), capacity) != *received) std::abort();
    if (detail.fault != brantel::ReceiveFault::kNone) std::abort();
  } else if (received.status().code == brantel::StatusCode::kTimeout) {
    // After more than the time-out of silence, and no later than the next tick.
    if (line.now() - line.last_read() != timeout_ms + 1u) std::abort();
    if (detail.fault != brantel::ReceiveFault::kTimeout) std::abort();
  } else {
    if (received.status().code != brantel::StatusCode::kFailed || received.message().empty()) {
      std::abort();
    }
    if (detail.fault == brantel::ReceiveFault::kNone ||
        detail.fault == brantel::ReceiveFault::kTimeout) {
      std::abort();
    }
  }
  return 0;
}

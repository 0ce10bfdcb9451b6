#include "link/receiver.h"

#include <algorithm>
#include <cstdint>

#include "link/frame.h"

namespace brantel {
namespace {

// The failure a reception ended with, worded as the attempt it stands for.
Status ReceiveFailure(const ReceiveDetail& d, std::uint32_t timeout_ms) {
  PortAttempt attempt;
  attempt.kind = AttemptKindOf(d);
  attempt.received = d.received;
  attempt.announced = d.announced;
  attempt.expected_sum = d.expected_sum;
  attempt.found_sum = d.found_sum;
  attempt.reply_timeout_ms = timeout_ms;
  return Status::Fail(AttemptReason(attempt),
                      d.fault == ReceiveFault::kTimeout ? StatusCode::kTimeout
                                                        : StatusCode::kFailed);
}

}  // namespace

AttemptKind AttemptKindOf(const ReceiveDetail& d) {
  switch (d.fault) {
    case ReceiveFault::kNone:
      return AttemptKind::kAnswer;
    case ReceiveFault::kStatusFailed:
    case ReceiveFault::kReadFailed:
      return AttemptKind::kLineError;
    case ReceiveFault::kBadHeader:
      return AttemptKind::kBadHeader;
    case ReceiveFault::kTooLong:
      return AttemptKind::kBadLength;
    case ReceiveFault::kBadChecksum:
      return AttemptKind::kBadChecksum;
    case ReceiveFault::kTimeout:
      return d.received == 0 ? AttemptKind::kSilent : AttemptKind::kIncomplete;
  }
  return AttemptKind::kLineError;
}

Result<std::size_t> ReceiveFrame(ByteSource& source, std::uint8_t* buffer, std::uint32_t capacity,
                                 std::uint32_t timeout_ms, const TickSource& ticks,
                                 ReceiveDetail* detail) {
  ReceiveDetail unused;
  ReceiveDetail& d = detail != nullptr ? *detail : unused;
  d = ReceiveDetail{};
  auto end = [&d, timeout_ms](ReceiveFault fault) {
    d.fault = fault;
    return ReceiveFailure(d, timeout_ms);
  };
  const TickSource now = ticks ? ticks : MonotonicTicks();
  std::uint32_t start = now();
  std::uint32_t received = 0;
  bool header_seen = false;
  std::uint32_t total = 0;  // L + 4, once the length field is in
  for (;;) {
    const int waiting = source.Waiting();
    if (waiting < 0) return end(ReceiveFault::kStatusFailed);
    // Unsigned difference: a wrap of the counter does not look like a time-out.
    const std::uint32_t elapsed = now() - start;
    if (elapsed > timeout_ms) return end(ReceiveFault::kTimeout);
    // Sleep until input or until just past the time-out, never spin.
    const std::uint32_t left = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{timeout_ms} - elapsed + 1, UINT32_MAX));
    if (waiting == 0) {
      source.WaitForInput(left);
      continue;
    }
    const std::uint32_t space = capacity - received;
    // Nothing more fits, and no frame completed.
    if (space == 0) return end(ReceiveFault::kTooLong);
    const int got =
        source.ReadSome(buffer + received, std::min(static_cast<std::uint32_t>(waiting), space));
    if (got < 0) return end(ReceiveFault::kReadFailed);
    if (got == 0) {
      source.WaitForInput(left);
      continue;
    }
    received += std::min(static_cast<std::uint32_t>(got), space);
    d.received = received;

    // One wrong header byte ends the reception; there is no resynchronisation.
    if (!header_seen && received >= 3) {
      if (buffer[0] != kHeader0 || buffer[1] != kHeader1) return end(ReceiveFault::kBadHeader);
      header_seen = true;
    }
    if (total == 0 && header_seen && received >= 4) {
      total = ((std::uint32_t{buffer[2]} << 8) | buffer[3]) + 4;
      d.announced = total;
      // A frame that would not fit the buffer.
      if (total > capacity) return end(ReceiveFault::kTooLong);
    }
    if (total != 0 && received >= total) {
      // Bytes after the frame that came in the same chunk are ignored.
      if (Checksum(buffer, total) != 0) {
        d.expected_sum = Checksum(buffer, total - 1);
        d.found_sum = buffer[total - 1];
        return end(ReceiveFault::kBadChecksum);
      }
      return std::size_t{total};
    }
    // The silence timer restarts with every chunk, so a slow reply is not cut off.
    start = now();
  }
}

}  // namespace brantel

// Receiving one reply frame from a byte source: the header, the length
// field, the content and the checksum, against a silence time-out that each
// chunk restarts. The same on every platform; the ports supply the bytes.
#ifndef BRANTEL_LINK_RECEIVER_H_
#define BRANTEL_LINK_RECEIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/status.h"
#include "link/attempt.h"

namespace brantel {

// Millisecond tick source; wraps at 2^32 like a platform tick counter.
using TickSource = std::function<std::uint32_t()>;
TickSource MonotonicTicks();

// What ReceiveFrame needs from a port: the bytes waiting, a read that
// returns at once with what has arrived, and a bounded wait for input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes waiting in the receive queue, or -1 when the status query fails.
  virtual int Waiting() = 0;
  // Reads up to `limit` waiting bytes; -1 on failure.
  virtual int ReadSome(std::uint8_t* buffer, std::uint32_t limit) = 0;
  // Blocks until input may be waiting or `max_ms` has passed (no spinning).
  virtual void WaitForInput(std::uint32_t max_ms) = 0;
};

// Why a reception ended.
enum class ReceiveFault {
  kNone,          // a good frame
  kStatusFailed,  // the status query failed (device gone)
  kReadFailed,
  kBadHeader,  // the first bytes are not FF 55
  kTooLong,    // the announced frame does not fit the buffer
  kBadChecksum,
  kTimeout,  // silence; `received` tells whether anything came
};

struct ReceiveDetail {
  ReceiveFault fault = ReceiveFault::kNone;
  std::uint32_t received = 0;     // bytes stored in the buffer
  std::uint32_t announced = 0;    // L + 4, once the length field was in
  std::uint8_t expected_sum = 0;  // the checksum byte that would be right
  std::uint8_t found_sum = 0;     // the checksum byte that came
};

// The attempt outcome a reception's end stands for (a good frame: kAnswer;
// a failing line: kLineError, which only the port can tell from a device
// that went away).
AttemptKind AttemptKindOf(const ReceiveDetail& detail);

// Collects one reply frame into `buffer` (`capacity` bytes): its length
// (L + 4), or why there is none, in the words of AttemptReason; the code is
// StatusCode::kTimeout after more than `timeout_ms` without new bytes
// (restarted by every chunk), kFailed for a bad frame or a failing line.
// Never stores beyond `capacity`; a frame announcing more is a failure.
// `detail`, when given, gets the account of what came, whatever the end.
Result<std::size_t> ReceiveFrame(ByteSource& source, std::uint8_t* buffer, std::uint32_t capacity,
                                 std::uint32_t timeout_ms, const TickSource& ticks = MonotonicTicks(),
                                 ReceiveDetail* detail = nullptr);

}  // namespace brantel

#endif  // BRANTEL_LINK_RECEIVER_H_

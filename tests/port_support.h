// Port reads over the public calls, for tests that look at the bytes on a
// line directly rather than through an exchange, and a Status as a test
// assertion.
#ifndef BRANTEL_TESTS_PORT_SUPPORT_H_
#define BRANTEL_TESTS_PORT_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "link/frame.h"
#include "link/receiver.h"
#include "link/serial_port.h"

namespace brantel::test {

// Passes when `status` is ok; fails with its message otherwise.
inline ::testing::AssertionResult IsOk(const Status& status) {
  if (status.ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message;
}

// The bytes waiting to be read (0 also when the query fails).
inline std::uint32_t BytesWaiting(Port& port) {
  const int waiting = port.Waiting();
  return waiting > 0 ? static_cast<std::uint32_t>(waiting) : 0;
}

// Reads at once what has arrived, up to `limit` bytes; 0 when nothing has
// (or the port is not open).
inline std::uint32_t ReadWaiting(Port& port, std::uint8_t* buffer, std::uint32_t limit) {
  const std::uint32_t waiting = BytesWaiting(port);
  if (waiting == 0) return 0;
  const int got = port.ReadSome(buffer, std::min(limit, waiting));
  return got > 0 ? static_cast<std::uint32_t>(got) : 0;
}

// One reply frame into `reply`, given up after `timeout_ms` of silence.
inline Result<std::size_t> ReceiveReply(Port& port, FrameBuffer& reply, std::uint32_t timeout_ms) {
  return ReceiveFrame(port, reply.data(), kFrameBufferSize, timeout_ms);
}

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_PORT_SUPPORT_H_

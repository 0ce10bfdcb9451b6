// The frame trace: every frame sent and received during a command, with the
// time since the command began, the device, the direction, the length and
// the bytes, and each attempt's outcome. Written by the exchange; the front
// ends choose where the lines go.
#ifndef BRANTEL_LINK_TRACE_H_
#define BRANTEL_LINK_TRACE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/attempt.h"

namespace brantel {

enum class TraceDirection { kSent, kReceived };

class FrameTrace {
 public:
  // Receives one finished line (no line end). May be called from the thread
  // that runs the command.
  using Writer = std::function<void(const std::string& line)>;
  // Milliseconds from an arbitrary start; tests pass their own clock.
  using Clock = std::function<std::uint64_t()>;

  explicit FrameTrace(Writer writer, Clock clock = {});

  // Restarts the clock: the times that follow count from here.
  void Begin(const std::string& what);
  void Frame(const std::string& device, TraceDirection direction, const std::uint8_t* data,
             std::size_t count);
  void Outcome(const PortAttempt& attempt);

 private:
  std::string Stamp() const;

  Writer writer_;
  Clock clock_;
  std::uint64_t start_ = 0;
};

}  // namespace brantel

#endif  // BRANTEL_LINK_TRACE_H_

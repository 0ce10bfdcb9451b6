/*
 * Turns a command's traffic into single text lines for a caller-supplied writer: Begin sets the
 * zero point, and Stamp measures from it for each Frame and Outcome line that follows.
 */
#include "link/trace.h"
#include "base/text_util.h"

#include <time.h>

#include <cstdio>
#include <utility>

namespace brantel {
namespace {

std::uint64_t SteadyMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

// An empty clock falls back to SteadyMs, so clock_ can be called without a check; lines written
// before the first Begin count from construction.
FrameTrace::FrameTrace(Writer writer, Clock clock)
    : writer_(std::move(writer)), clock_(clock ? std::move(clock) : Clock(SteadyMs)) {
  start_ = clock_();
}

std::string FrameTrace::Stamp() const {
  char text[32];
  // The time is right-aligned to six places: start 1000 and clock 1250 give "   250 ms".
  std::snprintf(text, sizeof text, "%6llu ms", static_cast<unsigned long long>(clock_() - start_));
  return text;
}

void FrameTrace::Begin(const std::string& what) {
  // Restarts even without a writer.
  start_ = clock_();
  if (writer_) writer_("== " + what);
}

void FrameTrace::Frame(const std::string& device, TraceDirection direction,
                       const std::uint8_t* data, std::size_t count) {
  if (!writer_) return;
  std::string line = Stamp() + "  " + device + "  " +
                     (direction == TraceDirection::kSent ? "TX" : "RX") + " " +
                     std::to_string(count) + ":";
  if (count > 0) line += " " + HexBytes(data, count);
  writer_(line);
}

void FrameTrace::Outcome(const PortAttempt& attempt) {
  if (!writer_) return;
  writer_(Stamp() + "  " + attempt.device + "  -- " + AttemptKey(attempt.kind) + ": " +
          AttemptReason(attempt));
}

}  // namespace brantel

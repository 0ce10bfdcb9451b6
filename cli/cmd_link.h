// What the command-line tool says about the serial link: the frame trace
// (--trace) and the reason for every port tried.
#ifndef BRANTEL_CLI_CMD_LINK_H_
#define BRANTEL_CLI_CMD_LINK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "cli_commands.h"
#include "cli_options.h"
#include "link/trace.h"

namespace brantel::cli {

// The frame trace for --trace: to standard error or to --trace=FILE, for as
// long as it lives. Commands are handed it through their sinks.
class CliTrace {
 public:
  CliTrace() = default;
  ~CliTrace();
  CliTrace(const CliTrace&) = delete;
  CliTrace& operator=(const CliTrace&) = delete;

  // Nothing without --trace. False (with the reason printed) when the file
  // cannot be opened safely.
  bool Open(const CliOptions& options, Streams& io);
  // The trace after Open, or nullptr without --trace.
  FrameTrace* get() { return trace_.get(); }
  // Where the trace lines go after Attach (empty without --trace), for a
  // command that traces on threads of its own.
  const FrameTrace::Writer& writer() const { return writer_; }

 private:
  FrameTrace::Writer writer_;
  std::unique_ptr<FrameTrace> trace_;
  std::intptr_t file_ = -1;  // the trace file, when there is one
};

// One line per port the last command tried: device, adapter, reason. When
// the scan list was empty, says so and how to name a port.
void PrintAttempts(const AppState& app, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CMD_LINK_H_

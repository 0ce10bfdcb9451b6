// What a device command from the command line works with: the session state,
// what the user sees, the frame trace (--trace) and the commissioning log,
// made in the same order for every command. The trace and the log reach each
// core command through sinks(); nothing is attached to the session state.
#ifndef BRANTEL_CLI_COMMAND_SESSION_H_
#define BRANTEL_CLI_COMMAND_SESSION_H_

#include <memory>
#include <optional>

#include "app/app_state.h"
#include "app/command_observer.h"
#include "cli_commands.h"
#include "cli_log.h"
#include "cli_options.h"
#include "cli_support.h"
#include "cmd_link.h"

namespace brantel::cli {

struct SessionParts {
  bool pages = true;  // the thirteen pages and their data files
  bool log = true;    // the commissioning log (a command that sends nothing needs none)
};

class CommandSession {
 public:
  CommandSession(const CliOptions& options, Streams& io, SessionParts parts = {});
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // False when --trace names a file that cannot be opened (the reason is
  // printed); the command then ends with Finish(kExitFileError).
  bool ready() const { return ready_; }
  AppState& app() { return *app_; }
  CliUi& ui() { return ui_; }
  // The log's observer and the trace, for one core command.
  CommandSinks sinks();
  // Where --trace lines go (empty without it), for work on threads of its own.
  const FrameTrace::Writer& trace_writer() const { return trace_.writer(); }
  // The log session, when one was opened.
  CliLogSession* log() { return log_ ? &*log_ : nullptr; }
  // `code`, or kExitLogError when the command succeeded but its record could
  // not be kept.
  int Finish(int code) { return log_ ? log_->Finish(code) : code; }

 private:
  std::unique_ptr<AppState> app_;
  CliUi ui_;
  CliTrace trace_;
  std::optional<CliLogSession> log_;
  bool ready_ = false;
};

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_COMMAND_SESSION_H_

// Pieces every subcommand of brantel-cli shares: the command UI that prints
// outcomes, building the application state from the options, finding a
// model's page, applying KEY=VALUE arguments and the exit code of a result.
#ifndef BRANTEL_CLI_CLI_SUPPORT_H_
#define BRANTEL_CLI_CLI_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "cli_commands.h"
#include "cli_options.h"
#include "commissioning/profile.h"
#include "i18n/tr.h"
#include "link/frame.h"

namespace brantel::cli {

// The report's "\r\n" line ends as plain "\n".
std::string UnixLines(const std::string& text);
// Bytes as hex pairs separated by blanks ("FF 55 00").
std::string HexLine(const std::uint8_t* data, std::size_t count);

// Prints every outcome on its own line of the error stream; the report goes
// to the output stream.
class CliUi : public CommandUi {
 public:
  CliUi(Streams& io, bool show_progress) : io_(io), show_progress_(show_progress) {}

  void ShowOutcome(const std::string& text) override { io_.err << text << "\n"; }
  void ShowPageError(const std::string& text) override { io_.err << text << "\n"; }
  void ShowReason(const std::string& text) override { io_.err << text << "\n"; }
  void ShowNote(const std::string& text) override { io_.err << text << "\n"; }
  void ShowReport(const std::string& text) override {
    report_ = text;
    if (print_report_) io_.out << UnixLines(text) << std::flush;
  }
  void ShowProgress(int port_number, const std::string& device) override {
    if (!show_progress_) return;
    io_.err << ProgressText(port_number, device) << "\n" << std::flush;
  }

  void set_print_report(bool print) { print_report_ = print; }
  const std::string& report() const { return report_; }

 private:
  Streams& io_;
  bool show_progress_;
  bool print_report_ = true;
  std::string report_;
};

// Options checked before any state is built, so that a bad code changes
// nothing on disk. kExitOk or the exit code.
int CheckCodes(const CliOptions& options, Streams& io);
// The application state for the options; prints its warnings and load errors.
// Without `with_pages` no page is made and no data file read (for a command
// that only talks to the controller).
std::unique_ptr<AppState> MakeApp(const CliOptions& options, Streams& io, bool with_pages = true);
// A tree label, or a page class name (taken as the first product entry that
// shows that page). Returns the label, or nothing.
std::optional<std::string> ResolveModel(const std::string& model);
// Selects the model in `app` and returns its page; prints why there is none.
PageState* PageForModel(AppState& app, const std::string& model, Streams& io);
// Checks every KEY=VALUE before the first one is applied, so a refusal
// leaves the page untouched; prints why a value is refused.
bool ApplyAssignments(PageState& page, const std::vector<std::string>& args, Streams& io);
// The model of a `MODEL [KEY=VALUE ...]` or `--profile FILE [KEY=VALUE ...]`
// command line: the profile's (read into `profile`), else the first
// argument, which leaves `values`. kExitOk, or the exit code after printing
// why the profile cannot be read.
int ModelFromArguments(const CliOptions& options, Streams& io, Profile* profile,
                       std::string* model, std::vector<std::string>* values);
// Selects `model`'s page and sets on it the profile's settings (when
// `profile` is given) and then `values`, checked as a write checks them.
// Returns the page, or nullptr with `*exit_code` set after printing why: no
// such model or a refused value (2), a page whose data file could not be
// read (5).
PageState* PageWithValues(AppState& app, const std::string& model, const Profile* profile,
                          const std::string& profile_name, const std::vector<std::string>& values,
                          Streams& io, int* exit_code);
// The exit code of a command result.
int ExitFor(CommandResult result);
// The exit code of an exchange's result; when no controller answered, first
// one line per port tried with its reason.
int WriteExit(CommandResult result, const AppState& app, Streams& io);
// The structured read-back of a reply, or a message when its type has none.
// `unknown_exit` is the exit code for a reply whose type has no report.
int PrintReadBack(const FrameBuffer& reply, const std::string& format, int unknown_exit,
                  Streams& io);

// Ctrl+C (or a TERM) while it lives sets Interrupted() instead of ending the
// program, so a long run (monitor, batch) can end cleanly with its summary;
// the previous handlers come back afterwards. std::signal is what both POSIX
// and Windows consoles offer; callers look at the flag between short waits.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*old_int_)(int);
  void (*old_term_)(int);
};
bool Interrupted();

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_SUPPORT_H_

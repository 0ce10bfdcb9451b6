// The commissioning log from the command line: the session that records a
// device command, and the central log's address.
#ifndef BRANTEL_CLI_CLI_LOG_H_
#define BRANTEL_CLI_CLI_LOG_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_observer.h"
#include "app/settings.h"
#include "cli_commands.h"
#include "cli_options.h"

namespace brantel {
class CommissionLog;
struct LogContext;
}  // namespace brantel

namespace brantel::cli {

// Opens the log below the app's data root; its observer(), handed to each
// command, records every request the command sends. A log that cannot be
// opened or written is reported at once; Finish then turns a successful exit
// code into kExitLogError. With --log-db (or the setting log_db) the records also
// go to the central server after the command, through the sending program.
class CliLogSession {
 public:
  CliLogSession(const CliOptions& options, Streams& io, AppState& app);
  ~CliLogSession();
  CliLogSession(const CliLogSession&) = delete;
  CliLogSession& operator=(const CliLogSession&) = delete;

  // The log, or nullptr when it could not be opened (or is not built in).
  CommissionLog* log();
  // What records the requests of a command (nullptr without a log).
  CommandObserver* observer();
  // Context for records made outside the app's commands (the batch station).
  LogContext BaseContext() const;
  // Sends pending records to the central log if one is configured.
  void SyncCentral();
  // `code`, or kExitLogError when the command succeeded but its record
  // could not be kept.
  int Finish(int code);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the central log is: --log-db, else the setting log_db.
struct CentralLogAddress {
  std::string url;  // the connection string; "" when none is configured
  // The arguments that tell the sending program where the address came from
  // (the settings file's line, for its messages).
  std::vector<std::string> source_args;
};
// From --log-db, else from `settings` when the caller has read them already
// (else the file is read here).
CentralLogAddress CentralLogUrl(const CliOptions& options, const Settings* settings = nullptr);

// The arguments of the central log's sending program (central_send.h) for
// `mode` ("after" a command, or "sync"), the data root `root`.
std::vector<std::string> CentralSenderArgs(const std::string& mode,
                                           const std::filesystem::path& root,
                                           const CentralLogAddress& address);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_LOG_H_

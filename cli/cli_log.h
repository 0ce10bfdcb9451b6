// The commissioning log from the command line: the session that records a
// device command, and the central log's address.
#ifndef BRANTEL_CLI_CLI_LOG_H_
#define BRANTEL_CLI_CLI_LOG_H_

#include <memory>
#include <string>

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
// go to the central server after the command.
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

// The central log's connection string: --log-db, else the setting log_db
// from `settings` when the caller has read them already (else the file is
// read here); warns (without showing it) when it carries a password.
std::string CentralLogUrl(const CliOptions& options, Streams& io,
                          const Settings* settings = nullptr);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_LOG_H_

// Command line of brantel-cli: subcommand, its arguments and the options
// shared by all subcommands.
#ifndef BRANTEL_CLI_CLI_OPTIONS_H_
#define BRANTEL_CLI_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "i18n/tr.h"

namespace brantel::cli {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitBadInput = 2;  // bad value, unknown model or key, failed check
inline constexpr int kExitNoDevice = 3;
inline constexpr int kExitRefused = 4;    // the controller answered with a status other than 0x00
inline constexpr int kExitFileError = 5;  // a data file could not be read or written
inline constexpr int kExitUnknownReply = 6;  // the controller's reply has no report (type code)
inline constexpr int kExitVerifyMismatch = 7;  // write --verify: a setting read back differs
inline constexpr int kExitLogError = 8;        // the commissioning log could not be written

struct CliOptions {
  std::string command;                          // "models", "fields", ...; empty: none given
  std::vector<std::string> args;                // the subcommand's own arguments, in order
  std::vector<std::string> ports;               // --port, in order
  std::string data_dir;                         // --data-dir
  std::optional<std::string> factory_code;      // --factory-code
  std::optional<std::string> new_factory_code;  // --new-factory-code ("" = none)
  bool dry_run = false;                         // write --dry-run
  std::string profile;                          // write/batch/plan --profile FILE
  std::optional<std::string> model;             // write --model MODEL ("auto": detect)
  bool verify = false;                          // write/batch --verify
  bool no_simulated = false;                    // log --no-simulated
  bool reuse_labels = false;                    // batch --reuse-labels
  bool verbose = false;                         // --verbose: show the port scan
  // --trace (standard error) or --trace=FILE: the frame trace.
  bool trace = false;
  std::string trace_file;                       // "" with --trace: standard error
  // --format, per command (the first is the default, set when parsing):
  // scan tsv|json, read/report text|json|kv, detect text|json, log table|csv|json,
  // plan table|json|csv.
  std::string format;
  bool help = false;                            // --help / -h / "help"
  std::optional<Language> language;             // --lang zh|en
  // Commissioning log: record label and note (device commands), label
  // pattern and start date (log), the central copy, the output format.
  std::optional<std::string> label;             // --label
  std::string note;                             // --note
  std::string log_db;                           // --log-db
  std::string since;                            // --since
  std::string until;                            // log --until
  std::string labels_file;                      // batch --labels
  bool version = false;                         // --version
  // monitor: --interval S, --count N, --duration S, --record FILE (checked
  // by the subcommand), and every --label DEV=LABEL in order.
  std::string interval;
  std::string count;
  std::string duration;
  std::string record;
  std::vector<std::string> labels;
  // plan: the site, lamp and battery options (--lat, --lamp-watts, ...) as
  // the plan's input key ("lat", "lamp_watts") and the value given, in
  // order; the subcommand checks them.
  std::vector<std::pair<std::string, std::string>> plan_inputs;
  // The long names of the options given with a value (or as a flag), in
  // order, repeats included.
  std::vector<std::string> given;
};

// The options of a well-formed command line, or why it is not one. Options
// may stand before or after the subcommand; "--" ends them.
Result<CliOptions> ParseCommandLine(const std::vector<std::string>& argv);

// Whether `command` is one of the subcommands.
bool IsKnownCommand(const std::string& command);

// The help text of a subcommand, or the general one for an empty or unknown
// command.
std::string HelpText(const std::string& command);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_OPTIONS_H_

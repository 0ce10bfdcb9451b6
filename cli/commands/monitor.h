// brantel-cli monitor: watch controllers work, print each sample, record to
// a file; and monitor export: a recording as CSV or JSON lines.
#ifndef BRANTEL_CLI_COMMANDS_MONITOR_H_
#define BRANTEL_CLI_COMMANDS_MONITOR_H_

#include <string>

#include "base/status.h"
#include "cli_commands.h"
#include "cli_options.h"

namespace brantel::cli {

// The shape of monitor's command line (the parser's part: a usage error when
// it does not fit); fills the export's default format.
Status CheckMonitorArguments(CliOptions& options);
std::string MonitorHelpText();
int MonitorCommand(const CliOptions& options, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_COMMANDS_MONITOR_H_

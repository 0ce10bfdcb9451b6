// The subcommands of brantel-cli. Each returns the tool's exit code; results
// go to `out`, messages (one per line) to `err`.
#ifndef BRANTEL_CLI_CLI_COMMANDS_H_
#define BRANTEL_CLI_CLI_COMMANDS_H_

#include <iosfwd>
#include <string>

#include "cli_options.h"

namespace brantel::cli {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // port progress is shown on a terminal
};

int RunCommand(const CliOptions& options, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_COMMANDS_H_

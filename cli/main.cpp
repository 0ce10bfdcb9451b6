// brantel-cli: the window's commands for scripts and machines without a
// display. See 'brantel-cli --help'.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/version.h"
#include "cli_commands.h"
#include "cli_options.h"

int main(int argc, char** argv) {
  using namespace brantel::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseOutcome parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) {
    std::cerr << parsed.error << "\n"
              << "'brantel-cli --help' 显示用法\n";
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << HelpText(parsed.options.command);
    return kExitOk;
  }
  if (parsed.options.version) {
    std::cout << "brantel-cli " << brantel::kVersion << "\n";
    return kExitOk;
  }
  Streams io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  const int code = RunCommand(parsed.options, io);
  std::cout.flush();
  return code;
}

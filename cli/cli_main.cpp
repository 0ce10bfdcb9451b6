#include "cli_main.h"

#include "app/version.h"

#include <iostream>

#include "cli_commands.h"
#include "cli_options.h"
#include "platform/console.h"

namespace brantel::cli {

int CliMain(const std::vector<std::string>& args) {
  UseUtf8Console();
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
  Streams io{std::cin, std::cout, std::cerr, StderrIsTerminal()};
  const int code = RunCommand(parsed.options, io);
  std::cout.flush();
  return code;
}

}  // namespace brantel::cli

// brantel-cli: the window's commands for scripts and machines without a
// display. See 'brantel-cli --help'.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_options.h"

int main(int argc, char** argv) {
  using namespace brantel::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The language first, so that even a complaint about the command line
  // comes in it; an unknown --lang value is reported by the parser below.
  brantel::Language language = brantel::LanguageFromEnvironment();
  if (const auto lang = brantel::FindLangArgument(args)) {
    language = brantel::ParseLanguage(*lang).value_or(language);
  }
  brantel::SetLanguage(language);
  const ParseOutcome parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) {
    std::cerr << parsed.error << "\n"
              << brantel::Tr("'brantel-cli --help' 显示用法") << "\n";
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << HelpText(parsed.options.command);
    return kExitOk;
  }
  Streams io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  const int code = RunCommand(parsed.options, io);
  std::cout.flush();
  return code;
}

#include "cli_main.h"

#include <iostream>

#include "app/version.h"
#include "cli_commands.h"
#include "cli_options.h"
#include "i18n/tr.h"
#include "platform/console.h"

namespace brantel::cli {

int CliMain(const std::vector<std::string>& args) {
  UseUtf8Console();
  // The language first, so that even a complaint about the command line
  // comes in it; an unknown --lang value is reported by the parser below.
  Language language = LanguageFromEnvironment();
  if (const auto lang = FindLangArgument(args)) {
    language = ParseLanguage(*lang).value_or(language);
  }
  SetLanguage(language);
  const Result<CliOptions> parsed = ParseCommandLine(args);
  if (!parsed) {
    std::cerr << parsed.message() << "\n" << Tr("'brantel-cli --help' 显示用法") << "\n";
    return kExitUsage;
  }
  if (parsed->help) {
    std::cout << HelpText(parsed->command);
    return kExitOk;
  }
  if (parsed->version) {
    std::cout << "brantel-cli " << brantel::kVersion << "\n";
    return kExitOk;
  }
  Streams io{std::cin, std::cout, std::cerr, StderrIsTerminal()};
  const int code = RunCommand(*parsed, io);
  std::cout.flush();
  return code;
}

}  // namespace brantel::cli

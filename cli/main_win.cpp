// brantel-cli on Windows: the arguments come in as UTF-16 (a narrow argv
// would turn Chinese model labels into '?') and go on as UTF-8.
#include <string>
#include <vector>

#include "cli_main.h"
#include "platform/win_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(brantel::Utf8FromWide(argv[i]));
  return brantel::cli::CliMain(args);
}

#include "platform/args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win_text.h"

namespace brantel {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // No UTF-16 command line to be had: the narrow one is better than none.
    return argc < 1 || argv == nullptr ? std::vector<std::string>()
                                       : std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace brantel

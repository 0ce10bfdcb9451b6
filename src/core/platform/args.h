// The program's arguments as UTF-8, without the program name. On Windows the
// narrow argv holds them in the ANSI code page (Chinese text turns into '?'),
// so they are taken from the UTF-16 command line instead.
#ifndef BRANTEL_PLATFORM_ARGS_H_
#define BRANTEL_PLATFORM_ARGS_H_

#include <string>
#include <vector>

namespace brantel {

std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_ARGS_H_

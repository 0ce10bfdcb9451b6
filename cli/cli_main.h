// The tool's run from its arguments (UTF-8, without the program name) to its
// exit code; each platform's entry point converts its arguments and calls it.
#ifndef BRANTEL_CLI_CLI_MAIN_H_
#define BRANTEL_CLI_CLI_MAIN_H_

#include <string>
#include <vector>

namespace brantel::cli {

int CliMain(const std::vector<std::string>& args);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_MAIN_H_

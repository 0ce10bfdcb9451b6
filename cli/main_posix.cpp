// brantel-cli: the window's commands for scripts and machines without a
// display. See 'brantel-cli --help'.
#include <string>
#include <vector>

#include "cli_main.h"

int main(int argc, char** argv) {
  return brantel::cli::CliMain(std::vector<std::string>(argv + 1, argv + argc));
}

// The central log's sending program (brantel-central), which brantel-cli
// starts when a central log is configured: it alone loads libpq, so a
// command without a central log never pays for it.
#ifndef BRANTEL_CLI_CENTRAL_SEND_H_
#define BRANTEL_CLI_CENTRAL_SEND_H_

#include <filesystem>
#include <string>
#include <vector>

#include "cli_commands.h"

namespace brantel::cli {

// The program's file: beside the running brantel-cli (the build tree), else
// in the installed layout's private folder for helper programs. Empty when
// neither holds one (a build without the central log, or Windows).
std::filesystem::path CentralSender();

// Runs `sender` with `args` and the connection string `url` on its standard
// input (never on its command line, which any user can read), copying what
// it prints to io.out and io.err. Its exit code (one of the tool's); when it
// could not be started or did not end normally, says why on io.err and
// returns kExitLogError.
int RunCentralSender(const std::filesystem::path& sender, const std::vector<std::string>& args,
                     const std::string& url, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CENTRAL_SEND_H_

#include "central_send.h"

namespace brantel::cli {

// The Windows build has no central log.
std::filesystem::path CentralSender() { return {}; }

int RunCentralSender(const std::filesystem::path&, const std::vector<std::string>&,
                     const std::string&, Streams&) {
  return kExitUsage;
}

}  // namespace brantel::cli

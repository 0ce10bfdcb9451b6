// The scan the command-line tool's "scan" runs: every port of the scan list
// is tried with a read request (not only up to the first answer), and each
// is described by what sysfs knows about its adapter.
#ifndef BRANTEL_APP_PORT_SCAN_H_
#define BRANTEL_APP_PORT_SCAN_H_

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "link/attempt.h"
#include "link/port_list.h"

namespace brantel {

struct ScanEntry {
  DeviceInfo info;
  PortAttempt attempt;  // its port number, device and outcome
  int type_code = -1;   // the answering controller's type code
  std::string product;  // its product name from the report ("" when unknown)
};

// Tries every port in number order. The first port that answers becomes the
// remembered port (and is kept for the next run, as after a read).
// `kept`, when given, says whether the port could be kept.
// Frames and outcomes go to `trace` (may be null).
std::vector<ScanEntry> ScanAllPorts(
    AppState& app, FrameTrace* trace,
    const std::function<void(int, const std::string&)>& progress = {}, Status* kept = nullptr);

}  // namespace brantel

#endif  // BRANTEL_APP_PORT_SCAN_H_

// Knowing what is connected: read the controller and work out its type and
// page (the command line's detect and --model auto).
#ifndef BRANTEL_APP_DETECT_CONNECTED_H_
#define BRANTEL_APP_DETECT_CONNECTED_H_

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "controller/controller_record.h"

namespace brantel {

struct DetectOutcome {
  CommandResult result = CommandResult::kNoDevice;  // kSuccess when a controller answered
  // The controller, when it answered with a type code 1..10; nothing for a
  // reply of an unknown type (result still kSuccess).
  std::optional<DetectedController> controller;
  FrameBuffer reply{};  // the read reply as received
};

// Reads the connected controller and works out its type and page.
DetectOutcome DetectConnected(AppState& app, CommandUi& ui, const CommandSinks& sinks);

}  // namespace brantel

#endif  // BRANTEL_APP_DETECT_CONNECTED_H_

// Copying a working pole: read the connected controller and show what it
// holds in the page of its type, ready to be written elsewhere or kept as a
// profile. The read never asks the controller to adopt a new factory code
// (bytes FF FF FF), whatever code the user set for writes.
#ifndef BRANTEL_APP_COPY_READ_H_
#define BRANTEL_APP_COPY_READ_H_

#include <optional>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "controller/controller_record.h"
#include "link/frame.h"

namespace brantel {

// How the copy's read is named in the commissioning log.
inline constexpr const char* kCopyReadLoggedAs = "pull";

struct CopiedPole {
  CommandResult result = CommandResult::kNoDevice;
  std::optional<DetectedController> controller;  // set when a known type answered
  PageState* page = nullptr;                     // the filled page on kSuccess
  // Settings the reply does not carry: they kept the page's values.
  std::vector<const ControlDef*> kept;
};

// The read alone (the command's thread): kSuccess with the answer in
// `reply`. The new factory code set in `app` is left as it was.
CommandResult ReadForCopy(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                          FrameBuffer* reply);

// After a successful ReadForCopy, on the thread that owns the pages: selects
// the controller's model (current_model) and shows the reply in its page;
// nothing is saved. kUnknownType, with the reason shown, when no page fits.
CopiedPole CopyReplyToPage(AppState& app, CommandUi& ui, const FrameBuffer& reply);

// Both in turn.
CopiedPole ReadIntoPage(AppState& app, CommandUi& ui, const CommandSinks& sinks);

}  // namespace brantel

#endif  // BRANTEL_APP_COPY_READ_H_

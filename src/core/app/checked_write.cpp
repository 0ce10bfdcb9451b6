/*
 * Reads the connected controller's reply and identifies the controller from it only if the read
 * succeeded.
 */
#include "app/checked_write.h"

namespace brantel {

DetectOutcome DetectConnected(AppState& app, CommandUi& ui) {
  DetectOutcome outcome;
  outcome.result = ReadReply(app, ui, &outcome.reply, "detect");
  if (outcome.result == CommandResult::kSuccess) {
    outcome.controller = DetectController(outcome.reply);
  }
  return outcome;
}

}  // namespace brantel

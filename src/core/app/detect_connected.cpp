/*
 * Runs a read logged as "detect" and, only if it succeeds, derives the controller from the reply.
 */
#include "app/detect_connected.h"

namespace brantel {

DetectOutcome DetectConnected(AppState& app, CommandUi& ui, const CommandSinks& sinks) {
  DetectOutcome outcome;
  outcome.result = ReadReply(app, ui, sinks, &outcome.reply, "detect");
  if (outcome.result == CommandResult::kSuccess) {
    outcome.controller = DetectController(outcome.reply);
  }
  return outcome;
}

}  // namespace brantel

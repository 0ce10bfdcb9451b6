/*
 * Reads a controller and shows its settings in the matching page, as two steps that can run on
 * different threads or in turn through ReadIntoPage.
 */
#include "app/copy_read.h"

#include "controller/page_from_reply.h"
#include "report/reply_layout.h"

namespace brantel {

CommandResult ReadForCopy(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                          FrameBuffer* reply) {
  return LookingRead(app, ui, sinks, reply, kCopyReadLoggedAs);
}

CopiedPole CopyReplyToPage(AppState& app, CommandUi& ui, const FrameBuffer& reply) {
  CopiedPole out;
  out.controller = DetectController(reply);
  PageState* page = nullptr;
  // Both page and entry are needed: the page finds the PageState, the entry supplies the label for
  // current_model.
  if (out.controller && out.controller->page != nullptr && out.controller->entry != nullptr) {
    page = app.PageByClass(out.controller->page->class_name);
  }
  // Leaves before current_model changes, so a reply that fits no page keeps the user's selection.
  if (page == nullptr) {
    ui.ShowReason(UnknownTypeMessage(reply[kReplyRecordStart]));
    out.result = CommandResult::kUnknownType;
    return out;
  }
  app.current_model = out.controller->entry->label;
  out.kept = ShowReplyInPage(*page, reply);
  out.page = page;
  out.result = CommandResult::kSuccess;
  return out;
}

CopiedPole ReadIntoPage(AppState& app, CommandUi& ui, const CommandSinks& sinks) {
  FrameBuffer reply{};
  const CommandResult read = ReadForCopy(app, ui, sinks, &reply);
  if (read != CommandResult::kSuccess) {
    // Carries the read's own result out, with no controller and no page set.
    CopiedPole out;
    out.result = read;
    return out;
  }
  return CopyReplyToPage(app, ui, reply);
}

}  // namespace brantel

#include "app/checked_write.h"

namespace brantel {

namespace {

std::string Describe(const DetectedController& c) {
  std::string text = "型号代码 " + std::to_string(c.type_code) + " " + c.product + "（" +
                     BatteryName(c.battery) + "）";
  if (c.page != nullptr) text += " 对应页面 " + c.page->class_name;
  return text;
}

}  // namespace

DetectOutcome DetectConnected(AppState& app, CommandUi& ui) {
  DetectOutcome outcome;
  outcome.result = ReadReply(app, ui, &outcome.reply);
  if (outcome.result == CommandResult::kSuccess) {
    outcome.controller = DetectController(outcome.reply);
  }
  return outcome;
}

bool ControllerFits(const DetectedController& controller, const PageDef& page) {
  return controller.page != nullptr && controller.page->class_name == page.class_name;
}

std::string TypeMismatchText(const std::optional<DetectedController>& controller,
                             const PageDef& page) {
  const std::string connected =
      controller ? Describe(*controller) : std::string("未知型号的控制器");
  return "已连接: " + connected + "；要写入: 型号代码 " + std::to_string(page.type_code) +
         " 页面 " + page.class_name;
}

VerifiedWrite WriteAndVerify(AppState& app, CommandUi& ui) {
  VerifiedWrite out;
  out.result = WriteParameters(app, ui);
  if (out.result != CommandResult::kSuccess) return out;
  PageState* page = app.CurrentPage();
  FrameBuffer reply{};
  if (page == nullptr || ReadReply(app, ui, &reply) != CommandResult::kSuccess) return out;
  out.read_back = true;
  out.verify = CompareWithReply(page->def(), page->block(), reply);
  return out;
}

}  // namespace brantel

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
  outcome.result = ReadReply(app, ui, &outcome.reply, "detect");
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
  if (page == nullptr) return out;
  // The comparison goes into the read-back's own log record.
  const ReadAnnotation compare = [&](const FrameBuffer& answer, CommandEvent& event) {
    out.verify = CompareWithReply(page->def(), page->block(), answer);
    event.model = app.current_model;
    event.page_class = page->def().class_name;
    event.verify = out.verify.ok() ? "pass" : "mismatch";
    event.outcome = out.verify.ok() ? "校验一致" : "校验不一致";
    for (const SettingDifference& d : out.verify.differences) {
      event.differences.push_back(DifferenceLine(d));
    }
    if (!out.verify.type_matches) event.differences.push_back("型号代码不符");
  };
  if (ReadReply(app, ui, &reply, "verify", compare) != CommandResult::kSuccess) return out;
  out.read_back = true;
  return out;
}

}  // namespace brantel

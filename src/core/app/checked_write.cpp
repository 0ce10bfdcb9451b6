#include "app/checked_write.h"

#include "i18n/tr.h"
namespace brantel {

namespace {

std::string Describe(const DetectedController& c) {
  std::string text = Format(Tr("型号代码 %s %s（%s）"),
                            {std::to_string(c.type_code), c.product, BatteryName(c.battery)});
  if (c.page != nullptr) text += Format(Tr(" 对应页面 %s"), {c.page->class_name});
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
      controller ? Describe(*controller) : std::string(Tr("未知型号的控制器"));
  return Format(Tr("已连接: %s；要写入: 型号代码 %s 页面 %s"),
                {connected, std::to_string(page.type_code), page.class_name});
}

VerifiedWrite WriteAndVerify(AppState& app, CommandUi& ui) {
  VerifiedWrite out;
  const std::optional<FrameBuffer> frame = PrepareWrite(app, ui, &out.result);
  if (!frame) return out;
  return SendWriteAndVerify(app, ui, *frame);
}

namespace {

// Reads the controller back after a write that ended with `sent`.
VerifiedWrite VerifyAfter(AppState& app, CommandUi& ui, CommandResult sent) {
  VerifiedWrite out;
  out.result = sent;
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
    event.outcome = out.verify.ok() ? Tr("校验一致") : Tr("校验不一致");
    for (const SettingDifference& d : out.verify.differences) {
      event.differences.push_back(DifferenceLine(d));
    }
    if (!out.verify.type_matches) event.differences.push_back(Tr("型号代码不符"));
  };
  if (ReadReply(app, ui, &reply, "verify", compare) != CommandResult::kSuccess) return out;
  out.read_back = true;
  return out;
}

}  // namespace

VerifiedWrite SendWriteAndVerify(AppState& app, CommandUi& ui, const FrameBuffer& frame) {
  return VerifyAfter(app, ui, SendWrite(app, ui, frame));
}

VerifiedWrite SaveSendAndVerify(AppState& app, CommandUi& ui, const PreparedWrite& write) {
  return VerifyAfter(app, ui, SaveAndSendWrite(app, ui, write));
}

std::string VerifyFailureText(const VerifiedWrite& result) {
  if (result.result != CommandResult::kSuccess || result.ok()) return "";
  if (!result.read_back) return Tr("写入后校验未完成：读回时控制器没有应答");
  if (!result.verify.type_matches) {
    return Format(Tr("写入后校验失败：读回的控制器型号代码 %s 与写入的页面不符"),
                  {std::to_string(result.verify.read_type)});
  }
  std::string text = Format(Tr("写入后校验发现 %s 项设置不一致："),
                            {std::to_string(result.verify.differences.size())});
  for (const SettingDifference& d : result.verify.differences) text += "\n" + DifferenceLine(d);
  return text;
}

}  // namespace brantel

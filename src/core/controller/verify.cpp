#include "controller/verify.h"

#include <cstddef>
#include <optional>

#include "controller/controller_record.h"
#include "i18n/tr.h"
#include "report/reply_layout.h"

namespace brantel {

VerifyResult CompareWithReply(const PageDef& def, const ParamBlock& written,
                              const FrameBuffer& reply) {
  VerifyResult result;
  result.read_type = reply[kReplyRecordStart];
  // Types 1, 5 and 6 also need the battery of the page: a lithium
  // controller answering a lead-acid write is no match.
  const std::optional<DetectedController> found = DetectController(reply);
  result.type_matches =
      found && found->page != nullptr && found->page->class_name == def.class_name;
  if (!result.type_matches) return result;

  // Bytes the record does not carry keep the written values, so only the
  // carried settings can differ; both sides go through the same page.
  const std::vector<ShownSetting> mine = ShownSettings(def, written, /*carried_only=*/true);
  const std::vector<ShownSetting> theirs =
      ShownSettings(def, BlockFromReply(def, reply, written), /*carried_only=*/true);
  for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    ++result.compared;
    if (mine[i].value != theirs[i].value) {
      result.differences.push_back(
          {mine[i].id, mine[i].name, mine[i].value, theirs[i].value, mine[i].unit});
    }
  }
  return result;
}

std::string DifferenceLine(const SettingDifference& d) {
  const std::string unit = d.unit.empty() ? "" : " " + d.unit;
  return Format(Tr("%s (%s): 写入 %s，读回 %s"),
                {d.name, std::to_string(d.id), d.written + unit, d.read + unit});
}

VerifyOutcome OutcomeOf(bool read_back, const VerifyResult& verify) {
  if (!read_back) return VerifyOutcome::kNoReadBack;
  if (!verify.type_matches) return VerifyOutcome::kWrongType;
  return verify.differences.empty() ? VerifyOutcome::kPassed : VerifyOutcome::kDifferent;
}

std::string VerifyOutcomeText(VerifyOutcome outcome, const VerifyResult& verify) {
  switch (outcome) {
    case VerifyOutcome::kPassed:
      return Format(Tr("写入后校验通过：%s 项设置一致"), {std::to_string(verify.compared)});
    case VerifyOutcome::kNoReadBack:
      return Tr("写入后校验未完成：读回时控制器没有应答");
    case VerifyOutcome::kWrongType:
      return Format(Tr("写入后校验失败：读回的控制器型号代码 %s 与写入的页面不符"),
                    {std::to_string(verify.read_type)});
    case VerifyOutcome::kDifferent:
      break;
  }
  std::string text =
      Format(Tr("写入后校验发现 %s 项设置不一致："), {std::to_string(verify.differences.size())});
  for (const SettingDifference& d : verify.differences) text += "\n" + DifferenceLine(d);
  return text;
}

}  // namespace brantel

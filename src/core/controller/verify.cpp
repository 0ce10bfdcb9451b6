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

}  // namespace brantel

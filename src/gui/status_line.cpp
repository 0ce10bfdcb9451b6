#include "gui/status_line.h"

#include "i18n/tr.h"

namespace brantel {

QString StatusLineText(const CommandSummary& s) {
  QString text = s.outcome;
  if (s.result == CommandResult::kSuccess && !s.attempts.isEmpty() && s.last_answered) {
    // Where the controller answered.
    if (text.isEmpty()) text = QString::fromUtf8(Tr("读取成功"));
    text += "  " + s.attempts.back();
  } else if (s.result == CommandResult::kNoDevice) {
    if (s.attempts.isEmpty()) {
      text += "  " + QString::fromUtf8(Tr("没有可用的串口（系统控制台不参与扫描）"));
    } else {
      // The last port's reason here; every port in the details.
      text += "  " + s.attempts.back();
      if (s.attempts.size() > 1) {
        text += QString::fromUtf8(Tr("（共 %1 个串口，见“详情”）")).arg(s.attempts.size());
      }
    }
  } else if (s.result == CommandResult::kUnknownType) {
    // The controller answered, but its reply has no report: say why.
    text = s.reason;
    if (!s.attempts.isEmpty()) text += "  " + s.attempts.back();
  } else if (s.result == CommandResult::kIgnored && !s.attempts.isEmpty()) {
    text += "  " + s.attempts.back();
  }
  text = text.trimmed();
  // A reply the report cannot describe says why, beside the summary.
  if (!s.reason.isEmpty()) text += "  " + s.reason;
  if (!s.done.isEmpty()) text += "  " + s.done;
  for (const QString& note : s.notes) text += "  " + note;
  return text;
}

}  // namespace brantel

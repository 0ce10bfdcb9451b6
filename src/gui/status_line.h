// The status line's text after a command: its outcome, where the
// controller answered or why none did, why an answer was of no use, and
// the notes the command left. Plain text in, text out: testable without
// the window.
#ifndef BRANTEL_GUI_STATUS_LINE_H_
#define BRANTEL_GUI_STATUS_LINE_H_

#include <QString>
#include <QStringList>
#include <optional>

#include "app/commands.h"

namespace brantel {

struct CommandSummary {
  QString outcome;  // the outcome the command showed ("" when none)
  std::optional<CommandResult> result;
  QStringList attempts;         // one line per port tried, in order
  bool last_answered = false;   // the last port tried answered
  QString reason;  // why an answer did not do what was asked
  QString done;    // said after the outcome (a verify that passed)
  QStringList notes;  // side notes (the answering port could not be kept)
};

QString StatusLineText(const CommandSummary& summary);

}  // namespace brantel

#endif  // BRANTEL_GUI_STATUS_LINE_H_

// "通信记录": the frame trace of this run, shown live, with copy and save.
#ifndef BRANTEL_GUI_TRACE_VIEW_H_
#define BRANTEL_GUI_TRACE_VIEW_H_

#include <QDialog>
#include <QString>

#include "base/status.h"
#include "i18n/tr.h"

class QPlainTextEdit;
class QPushButton;

namespace brantel {

inline constexpr const char* kTraceViewTitle = N_("通信记录");
// Old lines fall off the top so a long session cannot eat the memory.
inline constexpr int kTraceMaxLines = 20000;

class TraceView : public QDialog {
  Q_OBJECT

 public:
  explicit TraceView(QWidget* parent = nullptr);

  // Adds one line at the end (window thread only).
  void AppendLine(const QString& line);
  QString Text() const;
  QPlainTextEdit* text_box() const { return text_; }
  QPushButton* copy_button() const { return copy_; }
  QPushButton* save_button() const { return save_; }

  // Copies everything to the clipboard.
  void CopyAll();
  // Writes everything to `file` (replaced atomically); a failure carries the
  // toolkit's words as its message and reason.
  Status SaveTo(const QString& file);

 private:
  void AskAndSave();

  QPlainTextEdit* text_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_TRACE_VIEW_H_

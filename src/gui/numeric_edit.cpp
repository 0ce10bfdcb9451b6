#include "gui/numeric_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include "pages/numeric_input.h"
#include "gui/timed_message_box.h"

namespace brantel {
namespace {

bool g_complaining = false;

// Clipboard and undo shortcuts arrive in the edit control as control
// characters, which the numeric kinds discard.
bool IsEditingShortcut(QKeyEvent* event) {
  static const QKeySequence::StandardKey kKeys[] = {QKeySequence::Copy,  QKeySequence::Cut,
                                                    QKeySequence::Paste, QKeySequence::Undo,
                                                    QKeySequence::Redo,  QKeySequence::SelectAll};
  for (auto key : kKeys) {
    if (event->matches(key)) return true;
  }
  return false;
}

}  // namespace

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {}

bool NumericEdit::complaining() { return g_complaining; }

void NumericEdit::SetRange(InputKind kind, Range range, RangeCheck check) {
  kind_ = kind;
  range_ = range;
  check_ = check;
  // Input methods would only produce characters that the numeric kinds refuse.
  setAttribute(Qt::WA_InputMethodEnabled, !Filters());
}

bool NumericEdit::Filters() const { return kind_ == InputKind::kWhole || kind_ == InputKind::kDecimal; }

void NumericEdit::keyPressEvent(QKeyEvent* event) {
  // Select all is offered by the context menu too; it changes no text.
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
    return;
  }
  if (Filters() && IsEditingShortcut(event)) {
    event->accept();
    return;
  }
  // Delete and the movement keys are no characters; they always work.
  const int key = event->key();
  const QString typed = event->text();
  if (key == Qt::Key_Delete || typed.isEmpty()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const std::string current = text().toStdString();
  for (char32_t ch : typed.toUcs4()) {
    if (!AcceptsChar(kind_, current, ch)) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void NumericEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  if (!commit.isEmpty()) {
    std::string current = text().toStdString();
    QString kept;
    for (char32_t ch : commit.toUcs4()) {
      if (!AcceptsChar(kind_, current, ch)) continue;
      const QString piece = QString::fromUcs4(&ch, 1);
      kept += piece;
      current += piece.toStdString();
    }
    if (kept != commit) {
      QInputMethodEvent filtered(event->preeditString(), event->attributes());
      filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
      QLineEdit::inputMethodEvent(&filtered);
      return;
    }
  }
  QLineEdit::inputMethodEvent(event);
}

void NumericEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (check_ != RangeCheck::kOn || g_complaining) return;
  // Switching to another window or opening a popup is no attempt to leave
  // the box; only a focus move inside the window is checked.
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // Checked once the focus change is complete: a modal box opened in the
  // middle of it would leave the widget that is gaining the focus half done.
  QTimer::singleShot(0, this, &NumericEdit::CheckRangeAfterFocusLoss);
}

void NumericEdit::CheckRangeAfterFocusLoss() {
  if (g_complaining || hasFocus() || check_ != RangeCheck::kOn) return;
  const auto message = RangeMessage(kind_, range_.min, range_.max, text().toStdString());
  if (!message) return;
  const QString shown = QString::fromStdString(*message);
  g_complaining = true;
  ShowPlainMessage(window(), shown);
  // The entry stays as typed; the caret goes back into the box.
  if (isVisible() && isEnabled()) {
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
  }
  g_complaining = false;
  emit RangeComplained(shown);
}

}  // namespace brantel

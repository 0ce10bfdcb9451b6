// Enter and Escape close no window of this program but the auto-closing
// message; the windows and pages swallow both keys with this test.
#ifndef BRANTEL_GUI_KEYS_H_
#define BRANTEL_GUI_KEYS_H_

#include <QEvent>
#include <QKeyEvent>

namespace brantel {

inline bool IsEnterOrEscape(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace brantel

#endif  // BRANTEL_GUI_KEYS_H_

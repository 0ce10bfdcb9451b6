// The auto-closing message box of the device commands, and the plain
// one-button message box of page checks and range complaints.
#ifndef BRANTEL_GUI_TIMED_MESSAGE_BOX_H_
#define BRANTEL_GUI_TIMED_MESSAGE_BOX_H_

#include <QDialog>
#include <QString>

#include "i18n/tr.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace brantel {

inline constexpr int kTimedMessageSeconds = 2;

// Modal box "信息提示": the message, a count-down line "%d秒后自动关闭" and
// "确定". It closes by itself when the count-down reaches zero (one tick per
// second), or at once on "确定", Enter, Escape or the close box.
class TimedMessageBox : public QDialog {
  Q_OBJECT

 public:
  TimedMessageBox(const QString& text, int seconds, QWidget* parent = nullptr);

  int seconds_left() const { return seconds_; }

 protected:
  // The count-down starts when the box is shown, not when it is built.
  void showEvent(QShowEvent* event) override;

 private:
  void OnTick();
  void ShowTexts();

  QString text_;
  int seconds_;
  QLabel* message_;
  QLabel* countdown_;
  QPushButton* ok_;
  QTimer* timer_;
};

// The count-down line for `seconds` (never below 0).
QString CountdownText(int seconds);

inline constexpr const char* kPlainMessageCaption = N_("信息提示");
inline constexpr const char* kPlainMessageButton = N_("确定");

// A plain modal message box with one "确定" button and no icon, captioned
// "信息提示" like the commands' message box; returns when the user has
// closed it.
void ShowPlainMessage(QWidget* parent, const QString& text);

}  // namespace brantel

#endif  // BRANTEL_GUI_TIMED_MESSAGE_BOX_H_

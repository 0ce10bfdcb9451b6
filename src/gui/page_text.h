// A line of plain text on a parameter page: a label, hint or column head.
#ifndef BRANTEL_GUI_PAGE_TEXT_H_
#define BRANTEL_GUI_PAGE_TEXT_H_

#include <QLabel>
#include <QSize>
#include <QString>

namespace brantel {

// Measures its text once for both size hints, where QLabel measures (and
// so shapes) the same text three times. A page has dozens of these, all laid
// out while the window starts. The sizes are QLabel's own for one line of
// plain text without margin, indent or frame; any other label (an empty one
// too) is left to QLabel.
class PageText : public QLabel {
 public:
  explicit PageText(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  bool Simple() const;

  mutable QSize size_;
  mutable QString measured_text_;
  mutable Qt::Alignment measured_alignment_;
  mutable bool valid_ = false;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_PAGE_TEXT_H_

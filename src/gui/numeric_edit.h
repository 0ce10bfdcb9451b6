// The numeric edit box of the parameter pages: filters typed characters by
// its input kind and complains about an out-of-range value when it loses
// the focus, then takes the focus back.
#ifndef BRANTEL_GUI_NUMERIC_EDIT_H_
#define BRANTEL_GUI_NUMERIC_EDIT_H_

#include <QLineEdit>

#include "pages/page_definition.h"

namespace brantel {

class MyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit MyEdit(QWidget* parent = nullptr);

  // Input kind, range check on (1) or off, maximum, minimum; in that order.
  void SetRange(InputKind kind, int check, double max, double min);

  InputKind kind() const { return kind_; }
  bool range_check() const { return check_ == 1; }
  double maximum() const { return max_; }
  double minimum() const { return min_; }

  // True while some box shows its range message and takes the focus back;
  // other boxes then keep quiet, so two bad boxes never bounce the focus.
  static bool complaining();

 signals:
  // The range message has been shown and closed (for tests and logs).
  void RangeComplained(const QString& message);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool Filters() const;
  void CheckRangeAfterFocusLoss();

  InputKind kind_ = InputKind::kNone;
  int check_ = 0;
  double max_ = 0;
  double min_ = 0;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_NUMERIC_EDIT_H_

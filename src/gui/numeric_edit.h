// The numeric edit box of the parameter pages: filters typed characters by
// its input kind and complains about an out-of-range value when it loses
// the focus, then takes the focus back.
#ifndef BRANTEL_GUI_NUMERIC_EDIT_H_
#define BRANTEL_GUI_NUMERIC_EDIT_H_

#include <QLineEdit>

#include "pages/page_definition.h"

namespace brantel {

// The values a box accepts, both ends included.
struct Range {
  double min = 0;
  double max = 0;
};

// Whether leaving the box complains about a value outside its range.
enum class RangeCheck { kOff, kOn };

class NumericEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit NumericEdit(QWidget* parent = nullptr);

  // What the box takes: the characters of `kind`, and on leaving a value in
  // `range` when `check` is on.
  void SetRange(InputKind kind, Range range, RangeCheck check);

  InputKind kind() const { return kind_; }
  bool range_check() const { return check_ == RangeCheck::kOn; }
  double maximum() const { return range_.max; }
  double minimum() const { return range_.min; }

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
  Range range_;
  RangeCheck check_ = RangeCheck::kOff;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_NUMERIC_EDIT_H_

// The picture of a year's nights: one row per month, from dusk to dawn on a
// common time axis (the clock when the plan has clock times, else local
// solar time with midnight in the middle). The night is dark blue, the day
// pale; each lit segment is a bar whose height is its power level (or its
// current against the plan's largest), one lane per channel; a segment cut
// short is hatched red with a red edge where it stops, a segment that never
// runs is a red mark at dawn, and the night's dark stretches are a red line
// along the bottom of the row. It draws what the plan holds and decides
// nothing.
#ifndef BRANTEL_GUI_PLAN_NIGHT_CHART_H_
#define BRANTEL_GUI_PLAN_NIGHT_CHART_H_

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "plan/night_plan.h"

namespace brantel {

class NightChart : public QWidget {
  Q_OBJECT

 public:
  // The colours of the picture, for its legend and for tests.
  static constexpr QRgb kDay = 0xffe9eef4;
  static constexpr QRgb kNight = 0xff1e2a47;
  static constexpr QRgb kCutEdge = 0xffd62828;
  static constexpr QRgb kDark = 0xffff4d4d;
  // The colour of segment `segment` (1..4).
  static QColor SegmentColor(int segment);

  explicit NightChart(QWidget* parent = nullptr);

  // The plan to draw (kept by the caller while shown), or none with a text
  // saying why.
  void SetPlan(const YearPlan* plan);
  void SetMessage(const QString& message);

  // Draws the picture into `rect` of any painter (screen, image).
  void Render(QPainter& painter, const QRect& rect);

  // Where the last drawing put things: the rows' time axis in minutes after
  // noon, and the lane of month index `month` (0..11) and `channel`.
  double XAt(double minute_after_noon) const;
  QRectF LaneRect(int month, int channel) const;
  // The minute after noon at which month index `month`'s night begins.
  double DuskAfterNoon(int month) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ComputeAxis();

  const YearPlan* plan_ = nullptr;
  QString message_;
  // The time axis, minutes after noon, and the last drawing's geometry.
  double axis_from_ = 0;
  double axis_to_ = 1440;
  QRectF plot_;
  double row_height_ = 0;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_PLAN_NIGHT_CHART_H_

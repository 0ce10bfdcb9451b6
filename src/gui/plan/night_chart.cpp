/*
 * Turns a year plan into pixels in two stages. SetPlan stores the plan pointer and fixes the time
 * axis from the year's nights; Render then derives the plot rectangle and row height from the
 * target rectangle and the font, and draws row by row. XAt and LaneRect map minutes and lane
 * numbers through that stored geometry, so they answer for the last drawing and mean nothing
 * before the first. Times inside are minutes after noon, which keeps a night that crosses midnight
 * in one unbroken stretch.
 */
#include "gui/plan/night_chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "i18n/tr.h"
#include "plan/plan_format.h"

namespace brantel {
namespace {

constexpr const char* kMonthLabels[] = {N_("1月"), N_("2月"),  N_("3月"),  N_("4月"),
                                        N_("5月"), N_("6月"),  N_("7月"),  N_("8月"),
                                        N_("9月"), N_("10月"), N_("11月"), N_("12月")};
constexpr int kMonths = 12;
constexpr double kNoon = 720;
// The line of a night's dark stretches, under its row's lanes.
constexpr double kDarkLine = 3;

// The label tables hold source texts; the translation is looked up here at drawing time, not when
// the tables are built.
QString Q(const char* zh) { return QString::fromUtf8(Tr(zh)); }

}  // namespace

// Segments count from 1, and the clamp keeps other numbers inside the table: 0 takes the first
// colour, 7 the fourth.
QColor NightChart::SegmentColor(int segment) {
  // Warm lamp colours, one per segment row.
  static const QColor kColors[] = {QColor(0xff, 0xc8, 0x1e), QColor(0xff, 0x9f, 0x1c),
                                   QColor(0x7f, 0xd1, 0xae), QColor(0xbd, 0xe0, 0xfe)};
  return kColors[static_cast<std::size_t>(std::clamp(segment, 1, 4) - 1)];
}

NightChart::NightChart(QWidget* parent) : QWidget(parent) {
  setObjectName("night_chart");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The axis is worked out here, not while drawing, so a plan changed in place needs another call. A
// null plan leaves the message empty and the picture blank.
void NightChart::SetPlan(const YearPlan* plan) {
  plan_ = plan;
  message_.clear();
  ComputeAxis();
  update();
}

void NightChart::SetMessage(const QString& message) {
  plan_ = nullptr;
  message_ = message;
  update();
}

QSize NightChart::sizeHint() const { return {760, 12 * 26 + 3 * fontMetrics().height() + 20}; }

// Render spends two text heights and 18 pixels on its margins, so at this height a row still gets
// at least 14 pixels.
QSize NightChart::minimumSizeHint() const {
  return {360, 12 * 14 + 3 * fontMetrics().height() + 20};
}

// Needs a plan. Dusk at 18:00 is 1080, giving 1080 - 720 + 1440 = 1800 and, modulo 1440, 360. The
// added day matters for a dusk after midnight: fmod keeps the sign, so 00:30 would otherwise come
// out as -690 instead of 750.
double NightChart::DuskAfterNoon(int month) const {
  const MonthPlan& m = plan_->months[static_cast<std::size_t>(month)];
  // On the clock when the plan has clock times; else local solar time, the
  // night centred on midnight.
  if (m.sun.dusk) return std::fmod(*m.sun.dusk - kNoon + 1440, 1440);
  // A night of 840 minutes begins at 300 (17:00) and ends at 1140 (07:00).
  return kNoon - m.sun.night_minutes / 2;
}

void NightChart::ComputeAxis() {
  axis_from_ = 0;
  axis_to_ = 1440;
  // An always-on plan keeps the full axis from noon to noon. Other plans get an axis just wide
  // enough for their longest reach.
  if (plan_ == nullptr || *plan_->program.mode == WorkMode::kAlwaysOn) return;
  // The limits start reversed, so the first real night replaces both, and a year without one is
  // recognised by from >= to.
  double from = 1440;
  double to = 0;
  for (int m = 0; m < kMonths; ++m) {
    const double night = plan_->months[static_cast<std::size_t>(m)].sun.night_minutes;
    if (night <= 0) continue;
    from = std::min(from, DuskAfterNoon(m));
    to = std::max(to, DuskAfterNoon(m) + night);
  }
  if (from >= to) {  // no night all year
    from = kNoon - 60;
    to = kNoon + 60;
  }
  // Widens by half an hour, then out to whole hours: nights from 300 to 1140 give an axis from 240
  // to 1200. The result is never empty, which XAt relies on when it divides by the span.
  axis_from_ = std::max(0.0, std::floor((from - 30) / 60) * 60);
  axis_to_ = std::min(1440.0, std::ceil((to + 30) / 60) * 60);
}

// Times off the axis land on the nearest plot edge, so bars never spill into the label columns.
double NightChart::XAt(double minute_after_noon) const {
  const double share = (minute_after_noon - axis_from_) / (axis_to_ - axis_from_);
  return plot_.left() + std::clamp(share, 0.0, 1.0) * plot_.width();
}

// The lanes share what is left of a row after a one-pixel gap and the dark line: 26 pixels and two
// channels give 11 each. The count comes from the program, so a month with more lamp channels than
// that would draw past its row.
QRectF NightChart::LaneRect(int month, int channel) const {
  const int channels =
      plan_ != nullptr ? static_cast<int>(plan_->program.channels.size()) : 1;
  const double row_top = plot_.top() + month * row_height_;
  const double lane = (row_height_ - 1 - kDarkLine) / channels;
  return {plot_.left(), row_top + channel * lane, plot_.width(), lane};
}

void NightChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Render(painter, rect());
}

// Also overwrites the stored geometry, so drawing into an image changes what XAt and LaneRect
// return until the widget paints again.
void NightChart::Render(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.fillRect(rect, Qt::white);
  painter.setFont(font());
  const QFontMetrics fm(font());
  if (plan_ == nullptr) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap, message_);
    painter.restore();
    return;
  }
  int left = 0;
  for (const char* label : kMonthLabels) left = std::max(left, fm.horizontalAdvance(Q(label)));
  const int right =
      std::max(fm.horizontalAdvance(QStringLiteral("00:00")), fm.horizontalAdvance(Q(N_("夜长")))) + 12;
  const int top = fm.height() + 6;
  const int bottom = fm.height() + 12;  // the legend
  plot_ = QRectF(rect).adjusted(left + 12, top, -right, -bottom);
  row_height_ = plot_.height() / kMonths;
  // Below four pixels a row has no room for lanes, and their height would turn negative; only the
  // white ground is drawn.
  if (plot_.width() < 10 || row_height_ < 4) {
    painter.restore();
    return;
  }

  // Hour labels: every hour on a short axis, every two on a long one; the
  // night's length heads the right column.
  const double step = axis_to_ - axis_from_ <= 8 * 60 ? 60 : 120;
  painter.setPen(Qt::black);
  // Starts at the first multiple of the step on the axis: from 300 with a step of 120, that is
  // 360, or 18:00.
  for (double t = std::ceil(axis_from_ / step) * step; t <= axis_to_; t += step) {
    const QString text = QString::fromStdString(ClockText(t + kNoon));
    painter.drawText(QPointF(XAt(t) - fm.horizontalAdvance(text) / 2.0, plot_.top() - 6), text);
  }
  painter.drawText(QPointF(plot_.right() + 6, plot_.top() - 6), Q(N_("夜长")));
  // Hour lines, seen between the rows.
  painter.setPen(QColor(0xc8, 0xc8, 0xc8));
  for (double t = std::ceil(axis_from_ / step) * step; t <= axis_to_; t += step) {
    painter.drawLine(QPointF(XAt(t), plot_.top() - 2), QPointF(XAt(t), plot_.bottom()));
  }

  // The largest current sets the full bar of a current page.
  int max_ma = 1;
  // One maximum for the whole year keeps bars comparable between months: against 700 mA, a 350 mA
  // run fills half its lane. Starting at 1 avoids dividing by zero when no run has a current.
  for (const MonthPlan& m : plan_->months) {
    for (const ChannelNight& channel : m.lamp.channels) {
      for (const SegmentRun& run : channel.runs) max_ma = std::max(max_ma, run.current_ma.value_or(0));
    }
  }

  for (int m = 0; m < kMonths; ++m) {
    const MonthPlan& month = plan_->months[static_cast<std::size_t>(m)];
    const QRectF row(plot_.left(), plot_.top() + m * row_height_, plot_.width(), row_height_ - 1);
    painter.fillRect(row, QColor::fromRgb(kDay));
    const double dusk = DuskAfterNoon(m);
    const double night = month.sun.night_minutes;
    const double dawn_x = XAt(dusk + night);
    if (night > 0) {
      painter.fillRect(QRectF(QPointF(XAt(dusk), row.top()), QPointF(dawn_x, row.bottom())),
                       QColor::fromRgb(kNight));
    }
    for (std::size_t c = 0; c < month.lamp.channels.size(); ++c) {
      const QRectF lane = LaneRect(m, static_cast<int>(c));
      for (const SegmentRun& run : month.lamp.channels[c].runs) {
        if (run.fate == SegmentFate::kNeverRuns) {
          // A red mark at dawn: this segment never gets its turn.
          QPainterPath mark;
          mark.moveTo(dawn_x, lane.top());
          mark.lineTo(dawn_x + 6, lane.top());
          mark.lineTo(dawn_x + 3, lane.top() + std::min(6.0, lane.height()));
          mark.closeSubpath();
          painter.fillPath(mark, QColor::fromRgb(kCutEdge));
          continue;
        }
        // Without this, a cut run of no length would still get its two-pixel edge.
        if (run.minutes <= 0) continue;
        // A full-day run measured from dusk would leave the axis before dusk bare, so it takes the
        // whole width.
        const bool all_day = run.minutes >= 1440;
        const double x0 = all_day ? plot_.left() : XAt(dusk + run.start);
        const double x1 = all_day ? plot_.right() : XAt(dusk + run.start + run.minutes);
        if (run.lit()) {
          const double share = run.level_percent ? *run.level_percent / 100.0
                                                 : run.current_ma.value_or(0) / double(max_ma);
          // Two pixels at least, so a lit run at a very low level stays visible.
          const double height = std::max(2.0, lane.height() * share);
          painter.fillRect(QRectF(x0, lane.bottom() - height, x1 - x0, height),
                           SegmentColor(run.segment));
        }
        if (run.fate == SegmentFate::kCut) {
          painter.fillRect(QRectF(x0, lane.top(), x1 - x0, lane.height()),
                           QBrush(QColor::fromRgb(kCutEdge), Qt::BDiagPattern));
          // The edge where it was cut: dawn, the morning segment, or dusk
          // for a morning segment longer than the night.
          const double edge = run.morning ? x0 : x1;
          painter.fillRect(QRectF(edge - 1, lane.top(), 2, lane.height()),
                           QColor::fromRgb(kCutEdge));
        }
      }
    }
    for (const NightSpan& span : DarkSpans(month.lamp)) {
      const double x0 = XAt(dusk + span.from);
      const double x1 = XAt(dusk + span.to);
      painter.fillRect(QRectF(x0, row.bottom() - kDarkLine, x1 - x0, kDarkLine),
                       QColor::fromRgb(kDark));
    }
    painter.setPen(Qt::black);
    const QRectF label(rect.left(), row.top(), left + 6, row.height());
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, Q(kMonthLabels[m]));
    const QRectF length(plot_.right() + 6, row.top(), right - 6, row.height());
    painter.drawText(length, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(HoursText(night)));
  }

  // The legend.
  struct Key {
    QBrush brush;
    const char* text;
  };
  const Key keys[] = {
      {QColor::fromRgb(kNight), N_("夜")},
      {SegmentColor(1), N_("亮灯（高度为功率或电流）")},
      {QBrush(QColor::fromRgb(kCutEdge), Qt::BDiagPattern), N_("截短")},
      {QColor::fromRgb(kDark), N_("不亮的夜间")},
  };
  double x = plot_.left();
  const double y = plot_.bottom() + 6;
  const double box = fm.height() - 4;
  for (const Key& key : keys) {
    // The hatched brush leaves gaps, so each box needs a white ground first.
    painter.fillRect(QRectF(x, y + 2, box, box), Qt::white);
    painter.fillRect(QRectF(x, y + 2, box, box), key.brush);
    painter.setPen(Qt::black);
    const QString text = Q(key.text);
    painter.drawText(QPointF(x + box + 4, y + fm.ascent()), text);
    x += box + 8 + fm.horizontalAdvance(text) + 12;
  }
  painter.restore();
}

}  // namespace brantel

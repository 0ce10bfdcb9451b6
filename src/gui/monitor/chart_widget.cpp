/*
 * Draws sample series from a store as a line chart over a time window and lets wheel, drag and
 * keys move that window. The window is a span plus a right edge: while following, the edge is the
 * latest time known, otherwise a stored end. Panning, dragging and most zooms go through SetEnd,
 * which decides between following and standing still. Painting reduces each series to one summary
 * per pixel column, fits the value axis to these summaries, then draws gaps, grid, lines and
 * legend in that order. Sample times are shifted by a wall clock offset just for the time labels.
 */
#include "gui/monitor/chart_widget.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace brantel {
namespace {

const QColor kBackground(255, 255, 255);
const QColor kFrame(150, 150, 150);
const QColor kGrid(228, 228, 228);
const QColor kText(40, 40, 40);
const QColor kGapShade(230, 80, 60, 40);
constexpr int kMinTickPixels = 90;

}  // namespace

// Takes the first step in the table that spreads ticks at least min_pixels apart. For 600000 ms
// over 900 pixels and a minimum of 90, 30000 gives 45 pixels and 60000 gives 90, so ticks fall on
// whole minutes. When none is wide enough, or there is no width, the step is one day.
std::int64_t TimeTickStep(std::int64_t span_ms, int pixels, int min_pixels) {
  // Must stay in ascending order, because the search stops at the first step that fits.
  static constexpr std::int64_t kSteps[] = {
      1000,        2000,        5000,        10'000,       15'000,       30'000,
      60'000,      120'000,     300'000,     600'000,      900'000,      1'800'000,
      3'600'000,   7'200'000,   10'800'000,  21'600'000,   43'200'000,   86'400'000};
  if (pixels <= 0) return kSteps[std::size(kSteps) - 1];
  for (const std::int64_t step : kSteps) {
    if (static_cast<double>(step) * pixels / static_cast<double>(span_ms) >= min_pixels) return step;
  }
  return kSteps[std::size(kSteps) - 1];
}

// Rounds range / count up to 1, 2, 5 or 10 times a power of ten. A range of 0.9 in 6 parts gives
// 0.15, power 0.1 and a step of 0.2.
double ValueTickStep(double range, int count) {
  // Written as a negated comparison so that a NaN range also ends here, before the logarithm.
  if (!(range > 0) || count <= 0) return 1.0;
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

ChartWidget::ChartWidget(const SampleStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  // Qt does not clear the background for an opaque widget, so Render has to fill its whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWidget::SetTitle(const QString& title, const QString& unit) {
  title_ = title;
  unit_ = unit;
  update();
}

void ChartWidget::SetSeries(std::vector<ChartSeries> series) {
  series_ = std::move(series);
  update();
}

// The later of the newest sample and the time given to SetNow, so a following chart moves on even
// when no samples arrive.
std::int64_t ChartWidget::Latest() const {
  return std::max(store_.last_time().value_or(0), now_ms_);
}

std::int64_t ChartWidget::view_end() const { return following_ ? Latest() : end_ms_; }

void ChartWidget::SetEnd(std::int64_t end) {
  const std::int64_t latest = Latest();
  // Panning up to the newest point follows the data again; panning to the
  // past stops at the oldest point still held.
  if (end >= latest) {
    following_ = true;
  } else {
    const std::int64_t oldest = store_.first_time().value_or(latest);
    following_ = false;
    // Keeps the oldest sample at least a tenth of the span inside the right edge. When less than
    // that is held, the limit falls back to the latest time.
    end_ms_ = std::max(end, std::min(oldest + span_ms_ / 10, latest));
  }
  update();
  emit ViewChanged();
}

void ChartWidget::SetSpan(std::int64_t span_ms) {
  span_ms_ = std::clamp(span_ms, kMinSpanMs, kMaxSpanMs);
  update();
  emit ViewChanged();
}

// Scales the span about the point at `anchor`, from 0 at the left edge to 1 at the right. With the
// end at 100000, span 60000 and anchor 0.5, the fixed time is 70000; factor 0.5 gives span 30000
// and end 85000, if the span limits allow it.
void ChartWidget::ZoomBy(double factor, double anchor) {
  anchor = std::clamp(anchor, 0.0, 1.0);
  const std::int64_t end = view_end();
  const double anchor_time = static_cast<double>(end) - (1.0 - anchor) * static_cast<double>(span_ms_);
  const std::int64_t span = std::clamp(static_cast<std::int64_t>(std::llround(span_ms_ * factor)),
                                       kMinSpanMs, kMaxSpanMs);
  const bool was_following = following_;
  // Set before SetEnd, whose limit for the past depends on the new span.
  span_ms_ = span;
  // A following chart zooms about its right edge and keeps following.
  if (was_following && anchor >= 0.999) {
    update();
    emit ViewChanged();
    return;
  }
  SetEnd(static_cast<std::int64_t>(std::llround(anchor_time + (1.0 - anchor) * static_cast<double>(span))));
}

// `share` is a part of the visible span; negative values go to the past.
void ChartWidget::PanBy(double share) {
  SetEnd(view_end() + static_cast<std::int64_t>(std::llround(share * static_cast<double>(span_ms_))));
}

void ChartWidget::Follow() {
  following_ = true;
  update();
  emit ViewChanged();
}

void ChartWidget::SetNow(std::int64_t now_ms) {
  now_ms_ = now_ms;
  if (following_) update();
}

void ChartWidget::DataChanged() {
  // A chart looking at the past does not change with new data.
  if (following_) update();
}

QRect ChartWidget::PlotRect(const QRect& rect) const {
  const QFontMetrics fm(font());
  const int left = fm.horizontalAdvance(QStringLiteral("-00000.0")) + 8;
  const int top = fm.height() * 2 + 6;      // title, then the legend
  const int bottom = fm.height() + 8;       // time labels
  return rect.adjusted(left, top, -10, -bottom);
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Render(painter, rect());
}

void ChartWidget::Render(QPainter& painter, const QRect& rect) {
  stats_ = {};
  painter.save();
  painter.fillRect(rect, kBackground);
  painter.setFont(font());
  const QFontMetrics fm(font());
  const QRect plot = PlotRect(rect);
  if (plot.width() < 4 || plot.height() < 4) {
    painter.restore();
    return;
  }
  // Kept for mouseMoveEvent, which turns dragged pixels into time with it.
  last_plot_width_ = plot.width();
  const std::int64_t end = view_end();
  const std::int64_t start = end - span_ms_;
  const int columns = plot.width();

  // Reduce every series first: the value axis is fitted to what shows.
  struct Reduced {
    const ChartSeries* spec;
    Reduction reduction;
  };
  std::vector<Reduced> reduced;
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  // One flag per pixel column, shared by the series: a gap in one of them shades the column.
  std::vector<bool> gap(static_cast<std::size_t>(columns), false);
  for (const ChartSeries& spec : series_) {
    const SampleSeries* s = store_.Find(spec.port, spec.measurement);
    if (s == nullptr) continue;
    Reduced r{&spec, s->Reduce(start, end, columns)};
    bool any = false;
    for (std::size_t c = 0; c < r.reduction.columns.size(); ++c) {
      const ColumnSummary& col = r.reduction.columns[c];
      if (col.has_gap) gap[c] = true;
      if (col.count == 0) continue;
      any = true;
      lo = std::min(lo, col.min);
      hi = std::max(hi, col.max);
    }
    if (any) ++stats_.series_with_data;
    reduced.push_back(std::move(r));
  }
  // Still infinite bounds mean that no series had a value in the window; the axis then runs from 0
  // to 1.
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  // A flat line would give an axis of no height and a division by zero in y_of. A constant 100 is
  // widened to 95 to 105, a constant 2 to 1.5 to 2.5.
  if (hi - lo < 1e-6f) {
    const float pad = std::max(std::abs(hi) * 0.05f, 0.5f);
    lo -= pad;
    hi += pad;
  }
  // About one grid line per 40 pixels, with the axis widened to whole steps. For 95 to 105 on 200
  // pixels the step is 2 and the axis runs from 94 to 106.
  const double value_step = ValueTickStep(hi - lo, std::max(2, plot.height() / 40));
  const double axis_lo = std::floor(lo / value_step) * value_step;
  const double axis_hi = std::ceil(hi / value_step) * value_step;
  auto y_of = [&](double v) {
    return plot.bottom() + 0.5 - (v - axis_lo) / (axis_hi - axis_lo) * (plot.height() - 1);
  };
  auto x_of = [&](std::int64_t t) {
    return plot.left() + (static_cast<double>(t - start) / static_cast<double>(span_ms_)) * columns;
  };

  // Gaps: columns where a series has a gap.
  for (int c = 0; c < columns; ++c) {
    if (!gap[static_cast<std::size_t>(c)]) continue;
    int run = c;
    while (run + 1 < columns && gap[static_cast<std::size_t>(run + 1)]) ++run;
    painter.fillRect(QRect(plot.left() + c, plot.top(), run - c + 1, plot.height()), kGapShade);
    stats_.gap_columns += run - c + 1;
    c = run;
  }

  // Value grid and labels.
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(value_step) + 1e-9)));
  painter.setPen(kGrid);
  // The half step of slack keeps the top line when repeated addition overshoots axis_hi slightly.
  for (double v = axis_lo; v <= axis_hi + value_step / 2; v += value_step) {
    const int y = static_cast<int>(y_of(v));
    painter.setPen(kGrid);
    painter.drawLine(plot.left(), y, plot.right(), y);
    painter.setPen(kText);
    const QString label = QString::number(v, 'f', decimals);
    painter.drawText(QRect(rect.left(), y - fm.height() / 2, plot.left() - rect.left() - 4, fm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label);
  }

  // Time grid and labels, on whole steps of local time.
  const std::int64_t step = TimeTickStep(span_ms_, columns, kMinTickPixels);
  const std::int64_t wall_start = start + wall_offset_ms_;
  // The UTC offset at the middle of the window serves for all its ticks, so one window has a
  // single even grid.
  const std::int64_t zone =
      static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(wall_start + span_ms_ / 2).offsetFromUtc()) * 1000;
  const std::int64_t local_start = wall_start + zone;
  // Rounds up to the first whole step: 125000 with step 60000 gives 180000. Division truncates
  // towards zero, which already rounds a negative start up, so one is added just for a positive
  // remainder.
  std::int64_t tick = (local_start / step + (local_start % step > 0 ? 1 : 0)) * step;
  const QString format = step < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
  for (; tick < local_start + span_ms_; tick += step) {
    const std::int64_t t = tick - zone - wall_offset_ms_;
    const int x = static_cast<int>(x_of(t));
    painter.setPen(kGrid);
    painter.drawLine(x, plot.top(), x, plot.bottom());
    painter.setPen(kText);
    const QString label = QDateTime::fromMSecsSinceEpoch(tick - zone).toString(format);
    const int w = fm.horizontalAdvance(label);
    painter.drawText(QRect(x - w / 2 - 2, plot.bottom() + 4, w + 4, fm.height()), Qt::AlignCenter, label);
  }

  painter.setPen(kFrame);
  painter.drawRect(plot.adjusted(0, 0, -1, -1));

  // The series: one polyline per stretch without a gap; each column adds its
  // first, lowest, highest and last value, so a column of many points draws
  // as the vertical stroke it would fill anyway.
  painter.setClipRect(plot);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const Reduced& r : reduced) {
    // A one-pixel pen takes the painter's fast line path; wider or
    // antialiased strokes cost many times more on a busy chart.
    QPen pen(r.spec->color, 1, r.spec->style);
    painter.setPen(pen);
    QPolygonF line;
    std::optional<std::uint64_t> prev_index;
    std::int64_t prev_time = 0;
    // Ends the current stretch. A lone point becomes a small dot, since a polyline needs two
    // points to show.
    auto flush = [&] {
      if (line.size() == 1) {
        painter.drawEllipse(line.front(), 1.5, 1.5);
      } else if (line.size() > 1) {
        painter.drawPolyline(line);
      }
      stats_.drawn_points += static_cast<int>(line.size());
      if (!line.isEmpty()) ++stats_.lines;
      line.clear();
    };
    // Two samples are connected when their indexes are consecutive and they lie no more than
    // max_join_ms_ apart; a missing index or a long pause breaks the line.
    auto joins = [&](std::uint64_t index, std::int64_t time) {
      return prev_index && index == *prev_index + 1 && time - prev_time <= max_join_ms_;
    };
    // Drops a point equal to the last one, so a column of equal values adds a single point.
    auto add = [&](double x, double v) {
      const QPointF p(x, y_of(v));
      if (line.isEmpty() || line.back() != p) line << p;
    };
    // Starting from the last sample before the window lets the line enter at the left edge; the
    // clip rectangle cuts the part outside.
    if (r.reduction.before) {
      prev_index = r.reduction.before->index;
      prev_time = r.reduction.before->time_ms;
      add(x_of(r.reduction.before->time_ms), r.reduction.before->value);
    }
    for (int c = 0; c < columns; ++c) {
      const ColumnSummary& col = r.reduction.columns[static_cast<std::size_t>(c)];
      if (col.count == 0) continue;
      if (!joins(col.first_index, col.first_time_ms)) {
        // The lone point before the window is not drawn on its own.
        if (line.size() == 1 && prev_index && r.reduction.before &&
            *prev_index == r.reduction.before->index) {
          line.clear();
        }
        flush();
      }
      const double x = plot.left() + c + 0.5;
      add(x, col.first);
      if (col.count > 1) {
        // Towards the later extreme last, so the stroke ends near `last`.
        const bool rising = col.last >= col.first;
        // For first 3, low 1, high 9 and last 7 the points run 3, 1, 9, 7; a falling column visits
        // the high first.
        add(x, rising ? col.min : col.max);
        add(x, rising ? col.max : col.min);
        add(x, col.last);
      }
      prev_index = col.last_index;
      prev_time = col.last_time_ms;
    }
    if (r.reduction.after && joins(r.reduction.after->index, r.reduction.after->time_ms) &&
        !line.isEmpty()) {
      add(x_of(r.reduction.after->time_ms), r.reduction.after->value);
    }
    // Nothing in the window or after it joined the earlier sample, so it must not be left as a
    // dot.
    if (line.size() == 1 && r.reduction.before && prev_index == r.reduction.before->index) line.clear();
    flush();
  }
  painter.setClipping(false);

  // Title with the unit, then the legend.
  painter.setPen(kText);
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  const QString heading = unit_.isEmpty() ? title_ : QStringLiteral("%1 (%2)").arg(title_, unit_);
  painter.drawText(QRect(plot.left(), rect.top() + 2, plot.width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, heading);
  painter.setFont(font());
  int x = plot.left();
  const int y = rect.top() + 4 + fm.height();
  for (const ChartSeries& spec : series_) {
    const int w = fm.horizontalAdvance(spec.name);
    // The legend stops at the first name that does not fit the plot width.
    if (x + 24 + w > plot.right()) break;
    painter.setPen(QPen(spec.color, 2, spec.style));
    painter.drawLine(x, y + fm.height() / 2, x + 18, y + fm.height() / 2);
    painter.setPen(kText);
    painter.drawText(QRect(x + 22, y, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, spec.name);
    x += 22 + w + 14;
  }
  painter.restore();
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
  // A wheel notch is 120 units; a smaller movement gives zero and is left to the parent widget.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) {
    event->ignore();
    return;
  }
  const QRect plot = PlotRect(rect());
  const double anchor =
      following_ ? 1.0 : (event->position().x() - plot.left()) / std::max(1, plot.width());
  // Each notch up shrinks the span to 80 percent, each notch down widens it to 125 percent. A
  // following chart passes anchor 1 and so keeps following.
  ZoomBy(std::pow(0.8, steps), anchor);
  event->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragging_ = true;
  drag_x_ = static_cast<int>(event->position().x());
  // The end at the press stays the base for the whole drag, so rounding does not add up from move
  // to move.
  drag_end_ = view_end();
  setCursor(Qt::ClosedHandCursor);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const int dx = static_cast<int>(event->position().x()) - drag_x_;
  const double per_pixel = static_cast<double>(span_ms_) / std::max(1, last_plot_width_);
  // Dragging right shows earlier times: with 60000 ms on 600 pixels, 50 pixels move the end back
  // by 5000 ms.
  SetEnd(drag_end_ - static_cast<std::int64_t>(std::llround(dx * per_pixel)));
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    unsetCursor();
  }
}

void ChartWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      // A following chart zooms at its right edge, one looking at the past about its middle.
      ZoomBy(0.5, following_ ? 1.0 : 0.5);
      break;
    case Qt::Key_Minus:
      ZoomBy(2.0, following_ ? 1.0 : 0.5);
      break;
    case Qt::Key_Left:
      PanBy(-0.1);
      break;
    case Qt::Key_Right:
      PanBy(0.1);
      break;
    case Qt::Key_End:
      Follow();
      break;
    default:
      // Other keys go to the base class and skip the accept below, so the parent can still handle
      // them.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace brantel

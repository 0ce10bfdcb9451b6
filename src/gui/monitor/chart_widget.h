// A time chart of live measurements drawn with QPainter: each series of the
// sample store reduced to one minimum/maximum column per pixel and drawn as a
// polyline, a time axis in local time, a value axis with its unit and a
// legend. Wheel and +/- zoom, dragging and the arrow keys pan; the chart
// follows new data while its right edge is at the newest point.
#ifndef BRANTEL_GUI_MONITOR_CHART_WIDGET_H_
#define BRANTEL_GUI_MONITOR_CHART_WIDGET_H_

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "commissioning/sample_series.h"

namespace brantel {

struct ChartSeries {
  std::string port;         // the store's keys
  std::string measurement;
  QString name;             // in the legend
  QColor color;
  Qt::PenStyle style = Qt::SolidLine;
};

// What the last drawing showed (for tests and the benchmark).
struct ChartRenderStats {
  int drawn_points = 0;  // polyline vertices
  int lines = 0;         // polylines and lone points drawn
  int gap_columns = 0;   // columns shaded for a gap
  int series_with_data = 0;
};

class ChartWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kMinSpanMs = 20'000;
  static constexpr std::int64_t kMaxSpanMs = 24LL * 3600 * 1000;
  static constexpr std::int64_t kDefaultSpanMs = 10LL * 60 * 1000;

  explicit ChartWidget(const SampleStore& store, QWidget* parent = nullptr);

  void SetTitle(const QString& title, const QString& unit);
  QString title() const { return title_; }
  void SetSeries(std::vector<ChartSeries> series);
  const std::vector<ChartSeries>& series() const { return series_; }
  // Wall-clock time = monotonic time + this offset (both in milliseconds).
  void SetWallOffset(std::int64_t offset_ms) { wall_offset_ms_ = offset_ms; }
  // Two points further apart than this are not joined (a pause, a stall).
  void SetMaxJoin(std::int64_t ms) { max_join_ms_ = ms; }

  // The shown window: [view_end - span, view_end) on the monotonic clock.
  std::int64_t span_ms() const { return span_ms_; }
  std::int64_t view_end() const;
  bool following() const { return following_; }
  void SetSpan(std::int64_t span_ms);
  // `anchor` is where in the plot the zoom holds still (0 left, 1 right).
  void ZoomBy(double factor, double anchor = 1.0);
  // Moves the window by a share of its span (negative: to the past).
  void PanBy(double share);
  void Follow();
  // The present on the monotonic clock: a chart that follows keeps it at
  // its right edge even while no data comes (a pause shows as space).
  void SetNow(std::int64_t now_ms);
  // New data arrived: repaint (soon), following when at the right edge.
  void DataChanged();

  // Draws the chart into `rect` of any painter (screen, image).
  void Render(QPainter& painter, const QRect& rect);
  const ChartRenderStats& last_stats() const { return stats_; }

 signals:
  void ViewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QSize sizeHint() const override { return {640, 220}; }
  QSize minimumSizeHint() const override { return {240, 120}; }

 private:
  std::int64_t Latest() const;
  void SetEnd(std::int64_t end);
  QRect PlotRect(const QRect& rect) const;

  const SampleStore& store_;
  QString title_;
  QString unit_;
  std::vector<ChartSeries> series_;
  std::int64_t wall_offset_ms_ = 0;
  std::int64_t max_join_ms_ = 5000;
  std::int64_t span_ms_ = kDefaultSpanMs;
  std::int64_t end_ms_ = 0;  // when not following
  std::int64_t now_ms_ = 0;
  bool following_ = true;
  bool dragging_ = false;
  int drag_x_ = 0;
  std::int64_t drag_end_ = 0;
  int last_plot_width_ = 1;
  ChartRenderStats stats_;
};

// Tick spacing for a time axis of `span_ms` over `pixels`: the shortest of
// the usual clock steps (1 s … 12 h) that leaves `min_pixels` between ticks.
std::int64_t TimeTickStep(std::int64_t span_ms, int pixels, int min_pixels);
// A "nice" value step (1, 2 or 5 times a power of ten) near range/count.
double ValueTickStep(double range, int count);

}  // namespace brantel

#endif  // BRANTEL_GUI_MONITOR_CHART_WIDGET_H_

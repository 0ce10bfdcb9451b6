// The monitor window holding a day of 1 Hz samples for 8 measurements on 4
// ports (about 2.8 million points): the memory it takes beyond the idle
// window (resident set before and after loading), and the time to redraw one
// chart into an image of a typical size, against the plain way of drawing
// every point of every series. Targets: a redraw within 16 ms and at most
// 100 MB more than the idle window. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app_state.h"
#include "gui/main_window.h"
#include "gui/monitor/chart_widget.h"
#include "gui/monitor/monitor_window.h"

namespace {

using namespace brantel;
using Clock = std::chrono::steady_clock;

constexpr int kPorts = 4;
constexpr int kSeconds = 24 * 3600;
const char* const kNames[] = {"version",         "panel_voltage",   "charge_current",
                              "battery_voltage", "output1_current", "output1_voltage",
                              "output2_current", "temperature"};
const char* const kUnits[] = {"", "V", "mA", "V", "mA", "V", "mA", "°C"};
constexpr int kMeasurements = 8;

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A street light's day in rough shapes, so the lines are not flat.
float Value(int m, int port, int s) {
  const double day = std::sin(s * 2.0 * std::numbers::pi / kSeconds);
  const double noise = std::sin(s * 0.37 + port) * 0.05;
  switch (m) {
    case 0: return 12;
    case 1: return static_cast<float>(std::max(0.0, 18 * day) + noise);
    case 2: return static_cast<float>(std::max(0.0, 2500 * day) + 10 * noise);
    case 3: return static_cast<float>(12.4 + 0.8 * day + noise);
    case 4:
    case 6: return static_cast<float>(day < 0 ? 700 + 10 * noise : 0);
    case 5: return static_cast<float>(day < 0 ? 30 + noise : 0);
    default: return static_cast<float>(25 + 5 * day + noise);
  }
}

MonitorSample Sample(int port, Clock::time_point when, int s) {
  MonitorSample sample;
  sample.port_number = port + 1;
  sample.device = "/dev/bench" + std::to_string(port);
  sample.type_code = 7;
  sample.monotonic = when;
  sample.utc = std::chrono::system_clock::now() - (Clock::now() - when);
  for (int m = 0; m < kMeasurements; ++m) {
    sample.values.push_back({kNames[m], Value(m, port, s), m == 0 ? 0 : 2, kUnits[m]});
  }
  return sample;
}

// The median and the best of `runs` timings: on a machine shared with other
// work the best is closest to the cost of the work itself.
struct Timing {
  double median;
  double best;
};
template <typename F>
Timing TimeMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  ApplyBrantelLook();
  char pattern[] = "/tmp/brantel-monitor-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  AppOptions options;
  options.data_root = pattern;
  options.ports = {"/nonexistent"};
  AppState app(options);
  MainWindow main_window(app);
  main_window.show();
  main_window.OpenMonitor();
  MonitorWindow& monitor = *main_window.monitor_window();
  QApplication::processEvents();

  // The idle window: shown, one sample per port so its figures and chart
  // series exist, nothing held yet.
  const Clock::time_point start = Clock::now() - std::chrono::seconds(kSeconds);
  for (int port = 0; port < kPorts; ++port) monitor.ShowSample(Sample(port, start, 0));
  QApplication::processEvents();
  monitor.store().Clear();
  const double idle_mb = ResidentMb();

  // A day for every port and measurement, as the window keeps it.
  const Clock::time_point load_start = Clock::now();
  for (int port = 0; port < kPorts; ++port) {
    const std::string device = "/dev/bench" + std::to_string(port);
    for (int m = 0; m < kMeasurements; ++m) {
      SampleSeries& series = monitor.store().Series(device, kNames[m]);
      const std::int64_t t0 =
          std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
      for (int s = 0; s < kSeconds; ++s) series.Append(t0 + std::int64_t{s} * 1000, Value(m, port, s));
    }
  }
  const double load_s = std::chrono::duration<double>(Clock::now() - load_start).count();
  // One more sample through the window, as the monitor would hand it over.
  for (int port = 0; port < kPorts; ++port) monitor.ShowSample(Sample(port, Clock::now(), kSeconds));
  QApplication::processEvents();
  const double loaded_mb = ResidentMb();

  // The same points the plain way, for comparison: every point of every
  // series as a QPointF (time, value).
  std::vector<std::vector<QPointF>> plain(static_cast<std::size_t>(kPorts * kMeasurements));
  const double before_plain_mb = ResidentMb();
  for (int port = 0; port < kPorts; ++port) {
    for (int m = 0; m < kMeasurements; ++m) {
      auto& points = plain[static_cast<std::size_t>(port * kMeasurements + m)];
      for (int s = 0; s < kSeconds; ++s) points.emplace_back(s, Value(m, port, s));
    }
  }
  const double plain_mb = ResidentMb() - before_plain_mb;

  std::printf("points held: %zu (%d ports x %d measurements x %d s)\n",
              monitor.store().PointCount(), kPorts, kMeasurements, kSeconds);
  std::printf("loading the store: %.2f s\n", load_s);
  std::printf("\nmemory (resident set)\n");
  std::printf("  idle monitor window          %8.1f MB\n", idle_mb);
  std::printf("  with a day of samples        %8.1f MB   (+%.1f MB; target <= +100 MB)  %s\n",
              loaded_mb, loaded_mb - idle_mb, loaded_mb - idle_mb <= 100 ? "ok" : "OVER");
  std::printf("  store's own count            %8.1f MB\n",
              static_cast<double>(monitor.store().MemoryBytes()) / (1024.0 * 1024.0));
  std::printf("  the same points as QPointF   %8.1f MB   (plain vectors, for comparison)\n", plain_mb);

  const QSize size(1000, 260);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  std::printf("\nredraw of one chart into a %dx%d image (15 runs)\n", size.width(), size.height());
  bool all_ok = loaded_mb - idle_mb <= 100;
  for (const std::int64_t span : {ChartWidget::kMaxSpanMs, std::int64_t{3600} * 1000,
                                  std::int64_t{5} * 60 * 1000}) {
    for (ChartWidget* chart : monitor.charts()) {
      chart->SetSpan(span);
      chart->Follow();
      const Timing ms = TimeMs(15, [&] {
        QPainter painter(&image);
        chart->Render(painter, image.rect());
      });
      // The reduction alone, to tell it from the painting.
      const std::int64_t end = chart->view_end();
      const Timing reduce = TimeMs(15, [&] {
        for (const ChartSeries& spec : chart->series()) {
          if (const SampleSeries* s = monitor.store().Find(spec.port, spec.measurement)) {
            (void)s->Reduce(end - span, end, image.width() - 80);
          }
        }
      });
      all_ok = all_ok && ms.median <= 16;
      std::printf("  %-12s %3zu series, last %5lld min: median %7.2f ms, best %6.2f ms"
                  " (reduction alone %5.2f ms)  target <= 16 ms  %s\n",
                  chart->title().toUtf8().constData(), chart->series().size(),
                  static_cast<long long>(span / 60000), ms.median, ms.best, reduce.median,
                  ms.median <= 16 ? "ok" : "OVER");
    }
  }

  // The plain way: every point of the voltage series as one polyline each,
  // scaled into the same image.
  const Timing plain_ms = TimeMs(5, [&] {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    for (int port = 0; port < kPorts; ++port) {
      for (const int m : {1, 3, 5}) {
        const auto& points = plain[static_cast<std::size_t>(port * kMeasurements + m)];
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(points.size()));
        for (const QPointF& p : points) {
          line << QPointF(p.x() * size.width() / kSeconds, size.height() - p.y() * 10);
        }
        painter.drawPolyline(line);
      }
    }
  });
  std::printf("  plain polyline of every voltage point (12 series, 24 h): median %.2f ms, best %.2f ms"
              "  (for comparison)\n",
              plain_ms.median, plain_ms.best);
  std::printf("\n%s\n", all_ok ? "all targets met" : "some target missed");
  std::filesystem::remove_all(pattern);
  return all_ok ? 0 : 1;
}

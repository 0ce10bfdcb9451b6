// The monitor window against simulated controllers on pseudo-terminals:
// figures and charts follow the samples, gaps show, pause and resume, a
// write of the main window takes the port and gives it back, a recording
// and a picture are written; and the chart widget's own view rules.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <sstream>

#include "commissioning/log/monitor_recording.h"
#include "gui/monitor/chart_widget.h"
#include "gui/monitor/monitor_window.h"
#include "gui_support.h"
#include "i18n/tr.h"
#ifndef _WIN32
#include "sim/controller_sim.h"
#endif

using brantel::ChartWidget;
using brantel::MonitorWindow;
using brantel::testing::FastSimOptions;
using brantel::testing::ModalCloser;
using brantel::testing::Window;

namespace {

// Waits until the window has shown `count` more samples of `device`.
bool WaitForSamples(MonitorWindow& monitor, const std::string& device, std::uint64_t count,
                    int timeout_ms = 10000) {
  const std::uint64_t target = monitor.samples_seen(device) + count;
  QElapsedTimer timer;
  timer.start();
  while (monitor.samples_seen(device) < target) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(20);
  }
  return true;
}

bool HasChinese(const QString& text) {
  static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  return text.contains(cjk);
}

}  // namespace

class MonitorWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void OpensFromTheBannerMenuWithCtrlM() {
    Window w;
    QAction* action = w.main_window->monitor_action();
    QVERIFY(action != nullptr);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    QVERIFY(w.main_window->banner_menu()->actions().contains(action));
    QCOMPARE(action->text(), QString::fromUtf8("实时监测"));
    QVERIFY(w.main_window->monitor_window() == nullptr);  // made on first use
    QTest::keyClick(w.main_window.get(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(w.main_window->monitor_window() != nullptr);
    QTRY_VERIFY(w.main_window->monitor_window()->isVisible());
    QCOMPARE(w.main_window->monitor_window()->windowTitle(), QString::fromUtf8("实时监测"));
  }

  void FiguresAndChartsFollowTheSamples() {
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QVERIFY(m.Start({sim.device()}).ok);
    QVERIFY(m.running());
    QVERIFY(WaitForSamples(m, sim.device(), 2));
    // Each measurement in a large figure with its unit.
    const QRegularExpression volts(QStringLiteral("^\\d+\\.\\d\\d V$"));
    const QRegularExpression milliamps(QStringLiteral("^\\d+ mA$"));
    QVERIFY2(volts.match(m.FigureText(sim.device(), "battery_voltage")).hasMatch(),
             qPrintable(m.FigureText(sim.device(), "battery_voltage")));
    QVERIFY(volts.match(m.FigureText(sim.device(), "panel_voltage")).hasMatch());
    QVERIFY(milliamps.match(m.FigureText(sim.device(), "charge_current")).hasMatch());
    QVERIFY(!m.FigureText(sim.device(), "version").isEmpty());
    // The age of the figures.
    QVERIFY(m.PortStateText(sim.device()).contains(QString::fromUtf8("秒前")));
    // The store holds the points, and each chart draws its series.
    const brantel::SampleSeries* battery = m.store().Find(sim.device(), "battery_voltage");
    QVERIFY(battery != nullptr);
    QVERIFY(battery->size() >= 2);
    QCOMPARE(m.charts().size(), std::size_t{3});
    for (ChartWidget* chart : m.charts()) {
      QVERIFY(!chart->series().empty());
      QImage image(600, 200, QImage::Format_RGB32);
      QPainter painter(&image);
      chart->Render(painter, image.rect());
      QCOMPARE(chart->last_stats().series_with_data, static_cast<int>(chart->series().size()));
      QVERIFY(chart->last_stats().drawn_points > 0);
    }
    // The monitor is no command: the main window stays ready.
    QVERIFY(!w.main_window->busy());
    QVERIFY(w.main_window->read_button()->isEnabled());
    QVERIFY(w.main_window->write_button()->isEnabled());
  }

#ifndef _WIN32
  // The controller's terminal goes away under the monitor (POSIX: the
  // in-process controller of the Windows build cannot be unplugged).
  void AGapShowsWithItsReason() {
    auto sim = std::make_unique<brantel::ControllerSim>(FastSimOptions(7));
    QVERIFY(sim->Start().ok);
    const std::string device = sim->slave_path();
    Window w({device});
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QVERIFY(m.Start({device}).ok);
    QVERIFY(WaitForSamples(m, device, 2));
    const QString before = m.FigureText(device, "battery_voltage");
    sim.reset();  // the controller is gone
    QTRY_VERIFY_WITH_TIMEOUT(m.gaps_seen(device) > 0, 10000);
    QVERIFY(m.running());  // a gap is no end
    QVERIFY(m.PortStateText(device).contains(QString::fromUtf8("无应答")));
    // The last value stays on show, greyed.
    QCOMPARE(m.FigureText(device, "battery_voltage"), before);
    // The chart shows the gap after the last point (once the window has
    // taken it in: on a busy machine that may be a moment after the figure).
    ChartWidget* voltages = m.charts()[0];
    const auto gap_drawn = [voltages] {
      QImage image(600, 200, QImage::Format_RGB32);
      QPainter painter(&image);
      voltages->Render(painter, image.rect());
      return voltages->last_stats().gap_columns > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(gap_drawn(), 5000);
  }
#endif

  void PauseStopsThePollsAndResumeGoesOn() {
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QVERIFY(m.Start({sim.device()}).ok);
    QVERIFY(WaitForSamples(m, sim.device(), 1));
    QTest::mouseClick(m.pause_button(), Qt::LeftButton);
    QVERIFY(m.paused());
    QCOMPARE(m.pause_button()->text(), QString::fromUtf8("继续"));
    const std::size_t frames = sim.ReceivedFrames().size();
    const std::uint64_t seen = m.samples_seen(sim.device());
    QTest::qWait(2500);
    QCOMPARE(sim.ReceivedFrames().size(), frames);  // nothing polled
    QCOMPARE(m.samples_seen(sim.device()), seen);
    QVERIFY(m.PortStateText(sim.device()).contains(QString::fromUtf8("已暂停")));
    QTest::mouseClick(m.pause_button(), Qt::LeftButton);
    QVERIFY(!m.paused());
    QVERIFY(WaitForSamples(m, sim.device(), 2));
  }

  void AWriteOfTheMainWindowTakesThePortAndGivesItBack() {
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel("MPPT系列"));
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QVERIFY(m.Start({sim.device()}).ok);
    QVERIFY(WaitForSamples(m, sim.device(), 1));
    for (int round = 0; round < 2; ++round) {
      // The first write scans (every port held), the second goes to the
      // remembered port (that port held).
      ModalCloser closer;
      bool held_during = false;
      QTimer probe;
      QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w.main_window->busy() && m.held(sim.device())) held_during = true;
      });
      probe.start(5);
      QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
      QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
      QVERIFY(finished.wait(10000));
      QCOMPARE(closer.seen().size(), std::size_t{1});
      QCOMPARE(closer.seen()[0].text, QString::fromUtf8("写入成功!"));
      QVERIFY(held_during);
      QVERIFY(!m.held(sim.device()));
      // The controller took the write, and the monitor polls again.
      QCOMPARE(sim.StoredBlock(), w.app().PageByClass("UserDlg_MPPT_ShengYa")->block());
      QVERIFY(WaitForSamples(m, sim.device(), 2));
      QVERIFY(w.app().link.remembered_port != 0);
    }
  }

  void HeldPortsStayClosedWhenTheMonitorStarts() {
    // A batch (or a command) that holds a port before the monitor starts
    // keeps it until it lets go.
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    const auto held = m.HoldPorts({sim.device()});
    QVERIFY(m.Start({sim.device()}).ok);
    QTest::qWait(1500);
    QCOMPARE(sim.ReceivedFrames().size(), std::size_t{0});
    QCOMPARE(m.samples_seen(sim.device()), std::uint64_t{0});
    m.ReleasePorts(held);
    QVERIFY(WaitForSamples(m, sim.device(), 1));
  }

  void RecordingWritesAFileThatExports() {
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.sqlite");
    QVERIFY(m.RecordTo(path).ok);
    QVERIFY(m.recording());
    QCOMPARE(m.record_button()->text(), QString::fromUtf8("停止记录"));
    QVERIFY(m.Start({sim.device()}).ok);
    QVERIFY(WaitForSamples(m, sim.device(), 2));
    m.StopRecording();
    QVERIFY(!m.recording());
    std::ostringstream csv;
    std::uint64_t count = 0;
    const brantel::Status exported = brantel::ExportRecording(
        path.toStdString(), brantel::ExportFormat::kCsv, csv, &count);
    QVERIFY2(exported.ok, exported.message.c_str());
    QVERIFY(count >= 2);
    QVERIFY(csv.str().find(sim.device()) != std::string::npos);
    // A place that cannot hold a file says why.
    QVERIFY(!m.RecordTo(dir.filePath("no/such/dir/watch.sqlite")).ok);
    QVERIFY(!m.recording());
  }

  void ExportsThePictureAsPng() {
    brantel::testing::TestController sim(FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    QVERIFY(m.Start({sim.device()}).ok);
    QVERIFY(WaitForSamples(m, sim.device(), 2));
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.png");
    QVERIFY(m.ExportImage(path).ok);
    QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 300 && image.height() > 300);
    // Not a blank page: the charts drew their lines.
    QVERIFY(image.convertToFormat(QImage::Format_RGB32) != QImage(image.size(), QImage::Format_RGB32));
    QVERIFY(!m.ExportImage(dir.filePath("no/such/dir/watch.png")).ok);
    m.grab().save(brantel::testing::ArtifactPath("monitor_window_zh.png"));
  }

  void StartWithoutAPortSaysWhatToDo() {
    Window w;
    w.main_window->OpenMonitor();
    MonitorWindow& m = *w.main_window->monitor_window();
    const brantel::Status started = m.Start();
    QVERIFY(!started.ok);
    QVERIFY(QString::fromStdString(started.message).contains(QString::fromUtf8("串口")));
    QVERIFY(!m.running());
  }

  void EnglishWindowHasNoChineseText() {
    brantel::SetLanguage(brantel::Language::kEnglish);
    {
      brantel::testing::TestController sim(FastSimOptions(7));
      QVERIFY(sim.Start().ok);
      Window w(sim);
      w.main_window->OpenMonitor();
      MonitorWindow& m = *w.main_window->monitor_window();
      QCOMPARE(m.windowTitle(), QString("Live monitor"));
      QVERIFY(m.Start({sim.device()}).ok);
      QVERIFY(WaitForSamples(m, sim.device(), 2));
      m.span_box()->setCurrentIndex(m.span_box()->count() - 1);
      for (QLabel* label : m.findChildren<QLabel*>()) {
        QVERIFY2(!HasChinese(label->text()), qPrintable(label->text()));
      }
      for (QPushButton* button : m.findChildren<QPushButton*>()) {
        QVERIFY2(!HasChinese(button->text()), qPrintable(button->text()));
      }
      for (int i = 0; i < m.span_box()->count(); ++i) QVERIFY(!HasChinese(m.span_box()->itemText(i)));
      for (ChartWidget* chart : m.charts()) {
        QVERIFY(!HasChinese(chart->title()));
        for (const auto& s : chart->series()) QVERIFY2(!HasChinese(s.name), qPrintable(s.name));
      }
      QCOMPARE(m.charts()[0]->title(), QString("Voltage"));
      m.grab().save(brantel::testing::ArtifactPath("monitor_window_en.png"));
    }
    brantel::SetLanguage(brantel::Language::kChinese);
  }

  // ---- the chart's view --------------------------------------------------
  void ChartZoomsPansAndFollows() {
    brantel::SampleStore store;
    brantel::SampleSeries& s = store.Series("p", "battery_voltage");
    for (int i = 0; i <= 7200; ++i) s.Append(std::int64_t{i} * 1000, 12.0f + (i % 60) / 100.0f);
    ChartWidget chart(store);
    chart.resize(640, 240);
    chart.SetSeries({{"p", "battery_voltage", "battery", Qt::blue, Qt::SolidLine}});
    QVERIFY(chart.following());
    QCOMPARE(chart.view_end(), std::int64_t{7'200'000});
    // Keys: + halves the span about the right edge and keeps following.
    const std::int64_t span = chart.span_ms();
    QTest::keyClick(&chart, Qt::Key_Plus);
    QCOMPARE(chart.span_ms(), span / 2);
    QVERIFY(chart.following());
    QTest::keyClick(&chart, Qt::Key_Minus);
    QCOMPARE(chart.span_ms(), span);
    // Panning to the past stops following; new data leaves the view alone.
    QTest::keyClick(&chart, Qt::Key_Left);
    QVERIFY(!chart.following());
    const std::int64_t end = chart.view_end();
    QCOMPARE(end, 7'200'000 - span / 10);
    s.Append(7'201'000, 12.0f);
    chart.DataChanged();
    QCOMPARE(chart.view_end(), end);
    // Panning back to the newest point follows again.
    QTest::keyClick(&chart, Qt::Key_Right);
    QTest::keyClick(&chart, Qt::Key_Right);
    QVERIFY(chart.following());
    QCOMPARE(chart.view_end(), std::int64_t{7'201'000});
    // Dragging to the right shows the past.
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(300, 120));
    QTest::mouseMove(&chart, QPoint(400, 120));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(400, 120));
    QVERIFY(!chart.following());
    QVERIFY(chart.view_end() < 7'201'000);
    // The wheel zooms; spans stay between their limits.
    for (int i = 0; i < 40; ++i) chart.ZoomBy(0.5);
    QCOMPARE(chart.span_ms(), ChartWidget::kMinSpanMs);
    // Panning to the past stops with the oldest point still in view.
    for (int i = 0; i < 1000; ++i) chart.PanBy(-1.0);
    QCOMPARE(chart.view_end(), ChartWidget::kMinSpanMs / 10);
    for (int i = 0; i < 40; ++i) chart.ZoomBy(2.0);
    QCOMPARE(chart.span_ms(), ChartWidget::kMaxSpanMs);
  }

  void ChartTicksSuitTheSpan() {
    const struct {
      std::int64_t span_ms;
      int pixels;
      std::int64_t step;
    } kCases[] = {
        {60'000, 600, 10'000},            // a minute: every 10 s
        {5 * 60'000, 600, 60'000},        // five minutes: every minute
        {3600'000, 600, 600'000},         // an hour: every 10 min
        {24 * 3600'000LL, 600, 6 * 3600'000LL},  // a day: every 6 h
        {24 * 3600'000LL, 100, 24 * 3600'000LL},  // too narrow: the longest step
        {20'000, 2000, 1000},
    };
    for (const auto& c : kCases) {
      QCOMPARE(brantel::TimeTickStep(c.span_ms, c.pixels, 90), c.step);
    }
    QCOMPARE(brantel::ValueTickStep(10.0, 5), 2.0);
    QCOMPARE(brantel::ValueTickStep(0.9, 4), 0.5);
    QCOMPARE(brantel::ValueTickStep(3000.0, 6), 500.0);
  }

  void ChartBreaksLinesAtGapsAndPauses() {
    brantel::SampleStore store;
    brantel::SampleSeries& s = store.Series("p", "v");
    // 0..59 s, a gap, 61..119 s, then a 60 s pause without points, 180..239 s.
    for (int i = 0; i < 60; ++i) s.Append(std::int64_t{i} * 1000, 1.0f);
    s.AppendGap(60'000);
    for (int i = 61; i < 120; ++i) s.Append(std::int64_t{i} * 1000, 2.0f);
    for (int i = 180; i < 240; ++i) s.Append(std::int64_t{i} * 1000, 3.0f);
    ChartWidget chart(store);
    chart.SetSeries({{"p", "v", "v", Qt::red, Qt::SolidLine}});
    chart.SetSpan(240'000);
    QImage image(800, 300, QImage::Format_RGB32);
    auto lines_drawn = [&] {
      QPainter painter(&image);
      chart.Render(painter, image.rect());
      return chart.last_stats().lines;
    };
    // Three stretches: broken at the gap and at the pause.
    QCOMPARE(lines_drawn(), 3);
    QVERIFY(chart.last_stats().gap_columns > 0);
    // A chart told to join points a minute apart bridges the pause only.
    chart.SetMaxJoin(61'000);
    QCOMPARE(lines_drawn(), 2);
    // Seen from inside the second stretch, the line enters and leaves the
    // window without a break.
    chart.SetMaxJoin(5000);
    chart.SetSpan(ChartWidget::kMinSpanMs);
    chart.PanBy((90'000.0 - 239'000.0) / ChartWidget::kMinSpanMs);
    QCOMPARE(chart.view_end(), std::int64_t{90'000});
    QCOMPARE(lines_drawn(), 1);
  }
};

QTEST_MAIN(MonitorWindowTest)
#include "monitor_window_test.moc"

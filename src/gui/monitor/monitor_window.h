// The monitor window: polls one or more ports through the core monitor and
// shows each port's current values in large figures with their age, charts
// of voltages, currents and temperature over time, and offers start/pause,
// a recording to a file and a picture of the charts. The main window pauses
// it on the ports its commands take.
#ifndef BRANTEL_GUI_MONITOR_MONITOR_WINDOW_H_
#define BRANTEL_GUI_MONITOR_MONITOR_WINDOW_H_

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commissioning/monitor.h"
#include "commissioning/sample_series.h"
#include "i18n/tr.h"
#include "base/status.h"

class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QThread;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace brantel {

class AppState;
class ChartWidget;
class MonitorRecording;

inline constexpr const char* kMonitorCommand = N_("实时监测");

// The label of a measurement in the current language ("蓄电池电压" for
// "battery_voltage"); the name itself when it has none.
QString MeasurementLabel(const std::string& name);

class MonitorWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MonitorWindow(AppState& app, QWidget* parent = nullptr);
  ~MonitorWindow() override;  // stops polling and closes the recording

  // Starts polling `devices`, or the ports ticked in the port menu, or the
  // port the main window last used. With none of them it says so. A
  // monitor that runs already is stopped first.
  Status Start(std::vector<std::string> devices = {});
  void Stop();
  bool running() const;
  // The user's pause: every port.
  void SetPaused(bool paused);
  bool paused() const { return user_paused_; }
  // Another command (a write or read of the main window, a batch) takes
  // these ports, or every port for none: they are closed until released,
  // also when the monitor starts in between. Returns what to release.
  std::vector<std::string> HoldPorts(const std::vector<std::string>& devices);
  void ReleasePorts(const std::vector<std::string>& held);
  bool held(const std::string& device) const;
  std::vector<std::string> devices() const;

  // Records the samples from now on into `path` (a recording file of its
  // own; an existing one is continued). Stops an earlier recording.
  Status RecordTo(const QString& path);
  void StopRecording();
  bool recording() const;
  // The figures and the charts as a PNG picture.
  Status ExportImage(const QString& path);

  const SampleStore& store() const { return store_; }
  // Shows a sample as if the monitor had polled it, and the store to load
  // many points at once (the benchmark fills a day this way).
  void ShowSample(const MonitorSample& sample) { OnSample(sample); }
  SampleStore& store() { return store_; }
  const std::vector<ChartWidget*>& charts() const { return charts_; }
  // What the figure of a port's measurement shows now ("" when none).
  QString FigureText(const std::string& device, const std::string& measurement) const;
  // The state line under a port's figures: its age, or a gap and why.
  QString PortStateText(const std::string& device) const;
  QLabel* status() const { return status_; }
  QPushButton* start_button() const { return start_; }
  QPushButton* pause_button() const { return pause_; }
  QPushButton* record_button() const { return record_; }
  QPushButton* export_button() const { return export_; }
  QComboBox* span_box() const { return span_; }
  QToolButton* port_button() const { return ports_; }
  // Samples shown so far, by port.
  std::uint64_t samples_seen(const std::string& device) const;
  std::uint64_t gaps_seen(const std::string& device) const;

 signals:
  void SampleShown(const QString& device);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Figure {
    QFrame* frame = nullptr;
    QLabel* value = nullptr;
  };
  struct PortRow {
    QFrame* frame = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* state = nullptr;
    std::map<std::string, Figure> figures;
    std::vector<std::string> order;  // measurements in report order
    std::chrono::steady_clock::time_point last_reply{};
    bool have_reply = false;
    bool in_gap = false;
    bool shown_in_gap = false;  // how the state line is coloured now
    QString gap_text;
    std::uint64_t samples = 0;
    std::uint64_t gaps = 0;
  };

  void BuildControls();
  void FillPortMenu();
  void OnSample(const MonitorSample& sample);
  PortRow& Row(const MonitorSample& sample);
  Figure& FigureFor(PortRow& row, const std::string& device, const Measurement& m);
  void AddChartSeries(const std::string& device, int port_number, const Measurement& m);
  void Tick();
  void UpdateButtons();
  void ChooseRecordFile();
  void ChooseImageFile();
  // Pauses or resumes each polled port as the user and the holds ask.
  void ApplyPauses();

  AppState& app_;
  SampleStore store_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<MonitorRecording> recording_;
  std::map<std::string, PortRow> rows_;
  std::set<std::pair<std::string, std::string>> charted_;
  bool user_paused_ = false;
  std::map<std::string, int> held_;  // ports other commands hold, and how often
  int hold_all_ = 0;                 // holds of every port
  std::int64_t wall_offset_ms_ = 0;

  QPushButton* start_ = nullptr;
  QPushButton* pause_ = nullptr;
  QToolButton* ports_ = nullptr;
  QMenu* port_menu_ = nullptr;
  QComboBox* span_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* export_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* figures_ = nullptr;
  QVBoxLayout* figure_rows_ = nullptr;
  QWidget* picture_area_ = nullptr;  // what an exported picture shows
  std::vector<ChartWidget*> charts_;
  QTimer* tick_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_MONITOR_MONITOR_WINDOW_H_

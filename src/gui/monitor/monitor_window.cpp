/*
 * Builds a window that polls serial ports through a Monitor and presents the replies as large
 * figures, charts and an optional recording. The monitor's callback posts each sample to the
 * window's event queue; OnSample then feeds the recording, the figures and store_, and the charts
 * draw from that same store_. A one-second timer runs Tick, which moves the charts' present
 * forward and rewrites each port's state line. The user's pause and the holds of other commands
 * are kept apart and meet in ApplyPauses, so lifting one never cancels the other. Rows, figures
 * and stored points outlive Stop, so a later Start adds to them.
 */
#include "gui/monitor/monitor_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_state.h"
#include "gui/monitor/chart_widget.h"
#include "gui/timed_message_box.h"
#include "i18n/tr.h"
#include "link/exchange.h"
#include "commissioning/log/monitor_recording.h"

namespace brantel {
namespace {

// The tables below hold the Chinese source text marked with N_; the lookup happens here, at each
// call, so they can be constants and still appear translated.
QString Q(const char* zh) { return QString::fromUtf8(Tr(zh)); }

// The labels of the measurements a reply carries, by their names.
struct MeasurementName {
  const char* name;
  const char* label;
};
// The position in this table also picks the curve colour in AddChartSeries, so inserting or
// reordering entries recolours the charts. Names are compared exactly with Measurement::name.
constexpr MeasurementName kMeasurementNames[] = {
    {"version", N_("程序版本")},
    {"mains_dc_input_voltage", N_("市电直流输入电压")},
    {"panel_voltage", N_("太阳能板电压")},
    {"battery_voltage", N_("蓄电池电压")},
    {"charge_current", N_("充电电流")},
    {"output1_current", N_("第一路电流")},
    {"output2_current", N_("第二路电流")},
    {"output1_voltage", N_("第一路电压")},
    {"mains_voltage", N_("市电电压")},
    {"temperature", N_("温度")},
    {"temperature_compensation", N_("温度补偿")},
};

// The charts, each for one unit.
struct ChartKind {
  const char* unit;
  const char* title;
};
// BuildControls creates one chart per entry in this order and AddChartSeries uses the same index
// into charts_. Units must match a measurement's unit exactly; one with any other unit gets a
// figure but no curve.
constexpr ChartKind kCharts[] = {
    {"V", N_("电压")},
    {"mA", N_("电流")},
    {"°C", N_("温度")},
};

// The time ranges offered, from the last minutes to the last day.
struct SpanChoice {
  std::int64_t ms;
  const char* label;
};
// The first entry is the initial choice of the combo box and the initial span of the charts.
constexpr SpanChoice kSpans[] = {
    {5LL * 60 * 1000, N_("最近 5 分钟")},  {30LL * 60 * 1000, N_("最近 30 分钟")},
    {3600LL * 1000, N_("最近 1 小时")},    {6LL * 3600 * 1000, N_("最近 6 小时")},
    {24LL * 3600 * 1000, N_("最近 24 小时")},
};

const QColor kPalette[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                           QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
                           QColor(23, 190, 207), QColor(188, 189, 34)};
// Picked by port number and repeating after four: COM1 is solid, COM2 dashed, COM5 solid again.
const Qt::PenStyle kPortStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

// The steady clock's epoch is arbitrary, so this number means something only against other steady
// times, or once wall_offset_ms_ is added.
std::int64_t Millis(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
std::int64_t Millis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Whole units, rounded down: 59 s stays in seconds, 119 s reads as 1 minute, 7199 s as 1 hour. A
// negative age shows as 0 seconds.
QString AgeText(std::chrono::steady_clock::duration age) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  if (s < 60) return Q(N_("%1 秒前")).arg(std::max<long long>(s, 0));
  if (s < 3600) return Q(N_("%1 分钟前")).arg(s / 60);
  return Q(N_("%1 小时前")).arg(s / 3600);
}

QString PortName(int number, const std::string& device) {
  return QStringLiteral("COM%1  %2").arg(number).arg(QString::fromStdString(device));
}

// A missing value gives a dash, which keeps it apart from a measured zero. With two decimals and
// the unit V, 12.5 becomes "12.50 V".
QString ValueText(const Measurement& m) {
  if (!m.value) return QStringLiteral("—");
  QString text = QString::number(*m.value, 'f', m.decimals);
  if (!m.unit.empty()) text += QChar(' ') + QString::fromStdString(m.unit);
  return text;
}

}  // namespace

QString MeasurementLabel(const std::string& name) {
  for (const MeasurementName& m : kMeasurementNames) {
    if (name == m.name) return Q(m.label);
  }
  return QString::fromStdString(name);
}

// Qt::Window makes this a top-level window even when it has a parent. Closing only hides it,
// because WA_DeleteOnClose is off, and the timer keeps running while it is hidden.
MonitorWindow::MonitorWindow(AppState& app, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app) {
  setObjectName("monitor_window");
  setWindowTitle(Q(kMonitorCommand));
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildControls();
  tick_ = new QTimer(this);
  tick_->setInterval(1000);
  connect(tick_, &QTimer::timeout, this, &MonitorWindow::Tick);
  tick_->start();
  resize(1000, 760);
}

// The monitor goes first because its callback captures this window. The destructor is defined
// here, where MonitorRecording is a complete type, as its unique_ptr needs; the header only
// declares that class.
MonitorWindow::~MonitorWindow() {
  Stop();
  StopRecording();
}

void MonitorWindow::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  top->addLayout(bar);

  start_ = new QPushButton(Q(N_("开始")), this);
  start_->setObjectName("monitor_start");
  connect(start_, &QPushButton::clicked, this, [this] {
    if (running()) {
      Stop();
      return;
    }
    if (const Status started = Start(); !started) ShowPlainMessage(this, QString::fromStdString(started.message));
  });
  pause_ = new QPushButton(Q(N_("暂停")), this);
  pause_->setObjectName("monitor_pause");
  connect(pause_, &QPushButton::clicked, this, [this] { SetPaused(!user_paused_); });

  ports_ = new QToolButton(this);
  ports_->setObjectName("monitor_ports");
  ports_->setText(Q(N_("串口")));
  ports_->setPopupMode(QToolButton::InstantPopup);
  port_menu_ = new QMenu(ports_);
  ports_->setMenu(port_menu_);
  // The menu is filled only when it is about to open, so until the user has opened it once Start
  // finds no ticks in it and falls back to the remembered device.
  connect(port_menu_, &QMenu::aboutToShow, this, &MonitorWindow::FillPortMenu);

  span_ = new QComboBox(this);
  span_->setObjectName("monitor_span");
  for (const SpanChoice& s : kSpans) span_->addItem(Q(s.label), QVariant::fromValue<qlonglong>(s.ms));
  span_->setCurrentIndex(0);
  // Connected after the box is filled, so filling it does not run this handler. The charts do not
  // exist yet at this point; they get their first span when they are created below. A new span
  // also returns each chart to the newest data, undoing any panning.
  connect(span_, &QComboBox::currentIndexChanged, this, [this](int i) {
    const std::int64_t ms = span_->itemData(i).toLongLong();
    for (ChartWidget* chart : charts_) {
      chart->SetSpan(ms);
      chart->Follow();
    }
  });

  record_ = new QPushButton(Q(N_("记录到文件…")), this);
  record_->setObjectName("monitor_record");
  connect(record_, &QPushButton::clicked, this, [this] {
    if (recording()) {
      StopRecording();
    } else {
      ChooseRecordFile();
    }
  });
  export_ = new QPushButton(Q(N_("导出图片…")), this);
  export_->setObjectName("monitor_export");
  connect(export_, &QPushButton::clicked, this, &MonitorWindow::ChooseImageFile);

  for (QWidget* w : std::initializer_list<QWidget*>{start_, pause_, ports_, span_, record_, export_}) {
    bar->addWidget(w);
  }
  bar->addStretch(1);

  picture_area_ = new QWidget(this);
  auto* picture = new QVBoxLayout(picture_area_);
  picture->setContentsMargins(0, 0, 0, 0);
  // The figures sit inside picture_area_ together with the charts, so that ExportImage catches
  // both with one render.
  figures_ = new QWidget(picture_area_);
  figure_rows_ = new QVBoxLayout(figures_);
  figure_rows_->setContentsMargins(0, 0, 0, 0);
  picture->addWidget(figures_);
  for (const ChartKind& kind : kCharts) {
    auto* chart = new ChartWidget(store_, picture_area_);
    chart->setObjectName(QStringLiteral("monitor_chart_%1").arg(charts_.size()));
    chart->SetTitle(Q(kind.title), QString::fromUtf8(kind.unit));
    chart->SetSpan(kSpans[0].ms);
    // Equal stretch shares the spare height among the charts, while the figures above take only
    // what they need.
    picture->addWidget(chart, 1);
    charts_.push_back(chart);
  }
  top->addWidget(picture_area_, 1);

  status_ = new QLabel(this);
  status_->setObjectName("monitor_status");
  top->addWidget(status_);
  // Runs last because it writes to the buttons and to status_, which must all exist by then.
  UpdateButtons();
}

void MonitorWindow::FillPortMenu() {
  // The scan list as it is now; ticks survive a refill.
  std::set<std::string> ticked;
  // Ticks are collected before clear(), which deletes the menu's actions. They are matched by
  // device name, so a port that has left the scan list loses its tick.
  for (QAction* a : port_menu_->actions()) {
    if (a->isChecked()) ticked.insert(a->data().toString().toStdString());
  }
  port_menu_->clear();
  Port& port = app_.port();
  // Port numbers start at 1. A nameless entry is skipped without renumbering those after it.
  for (int n = 1; n <= port.PortCount(); ++n) {
    const std::string device = port.DeviceName(n);
    if (device.empty()) continue;
    QAction* a = port_menu_->addAction(PortName(n, device));
    a->setCheckable(true);
    a->setData(QString::fromStdString(device));
    a->setChecked(ticked.count(device) > 0);
  }
  // The placeholder is disabled and not checkable, so Start never takes it for a chosen port.
  if (port_menu_->isEmpty()) port_menu_->addAction(Q(N_("没有可用的串口")))->setEnabled(false);
}

// The old monitor is stopped before the devices are settled, so a start that fails leaves nothing
// running. Each source is asked only when the one before gave nothing: the argument, the ticked
// ports, then the remembered device.
Status MonitorWindow::Start(std::vector<std::string> devices) {
  Stop();
  if (devices.empty()) {
    for (QAction* a : port_menu_->actions()) {
      if (a->isChecked()) devices.push_back(a->data().toString().toStdString());
    }
  }
  if (devices.empty()) {
    if (std::string device = app_.RememberedDevice(); !device.empty()) devices.push_back(device);
  }
  if (devices.empty()) {
    return Status::Fail(Tr("请在“串口”菜单中选择要监测的串口，或先在主窗口读取一次参数"));
  }
  MonitorOptions options;
  options.devices = devices;
  options.current_code = app_.current_code;
  options.baud = app_.link.baud;
  options.make_port = app_.device_port;
  options.reply_timeout_ms = app_.link.reply_timeout_ms;
  // Ports another command holds stay closed until it ends, from the start.
  for (const std::string& device : devices) {
    if (user_paused_ || held(device)) options.paused.insert(device);
  }
  // Samples reach this window through its event queue; one that arrives
  // after the window is gone is dropped with it.
  options.on_sample = [this](const MonitorSample& sample) {
    // The sample is captured by value because the lambda runs later from the event loop, when the
    // callback's reference may no longer be valid.
    QMetaObject::invokeMethod(this, [this, sample] { OnSample(sample); }, Qt::QueuedConnection);
  };
  monitor_ = std::make_unique<Monitor>(std::move(options));
  // A monitor that did not start is dropped at once, since ApplyPauses and devices() take a
  // non-null monitor_ as the one in use.
  if (Status started = monitor_->Start(); !started) {
    monitor_.reset();
    UpdateButtons();
    return started;
  }
  ApplyPauses();
  // Points further apart than a few polls (a pause, an unplugged adapter
  // being retried) are not joined.
  for (ChartWidget* chart : charts_) chart->SetMaxJoin(3 * kMonitorDefaultInterval.count() + 2000);
  UpdateButtons();
  return Status::Ok();
}

// The order matters: the monitor is stopped and destroyed before the queue is emptied, so that
// samples it posted up to then are dropped as well. Dropped samples miss the recording too,
// because OnSample is what writes it. The recording itself stays open and goes on with the next
// Start. A second call does nothing.
void MonitorWindow::Stop() {
  if (!monitor_) return;
  monitor_->Stop();
  monitor_.reset();
  // What the stopped monitor had queued is no longer shown.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  UpdateButtons();
}

bool MonitorWindow::running() const { return monitor_ != nullptr && monitor_->running(); }

std::vector<std::string> MonitorWindow::devices() const {
  return monitor_ ? monitor_->options().devices : std::vector<std::string>{};
}

// The flag is kept even when nothing runs; the next Start passes it on and opens with every port
// paused.
void MonitorWindow::SetPaused(bool paused) {
  user_paused_ = paused;
  ApplyPauses();
}

bool MonitorWindow::held(const std::string& device) const {
  if (hold_all_ > 0) return true;
  const auto it = held_.find(device);
  return it != held_.end() && it->second > 0;
}

// A port resumes only when neither reason is left: releasing a hold during the user's pause keeps
// it closed, and so does ending the pause while a command still holds it. Call this after every
// change to user_paused_, held_ or hold_all_.
void MonitorWindow::ApplyPauses() {
  if (monitor_) {
    for (const std::string& device : monitor_->options().devices) {
      // Pause returns once the port is closed, so a command finds it free.
      if (user_paused_ || held(device)) {
        monitor_->Pause(device);
      } else {
        monitor_->Resume(device);
      }
    }
  }
  UpdateButtons();
  Tick();
}

// Holds are counted so that commands may overlap: two holds on one device make 2, the first
// release leaves 1 and the port closed, the second erases the entry and lets it resume. Give the
// returned list to ReleasePorts unchanged, as an empty one stands for the hold on every port.
std::vector<std::string> MonitorWindow::HoldPorts(const std::vector<std::string>& devices) {
  if (devices.empty()) {
    ++hold_all_;
  } else {
    for (const std::string& device : devices) ++held_[device];
  }
  ApplyPauses();
  return devices;
}

void MonitorWindow::ReleasePorts(const std::vector<std::string>& held) {
  if (held.empty()) {
    // Kept at zero or above, so a surplus release cannot cancel a later hold.
    hold_all_ = std::max(hold_all_ - 1, 0);
  } else {
    for (const std::string& device : held) {
      auto it = held_.find(device);
      // A device without an entry is ignored; the count is lowered only when the entry exists.
      if (it != held_.end() && --it->second <= 0) held_.erase(it);
    }
  }
  ApplyPauses();
}

// Created by a port's first sample, gap or reply, and kept for the window's life. The returned
// reference stays good while other rows are added, because std::map does not move its elements.
// Name and label are taken from that first sample only.
MonitorWindow::PortRow& MonitorWindow::Row(const MonitorSample& sample) {
  auto it = rows_.find(sample.device);
  if (it != rows_.end()) return it->second;
  PortRow& row = rows_[sample.device];
  row.frame = new QFrame(figures_);
  row.frame->setFrameShape(QFrame::StyledPanel);
  row.grid = new QGridLayout(row.frame);
  auto* name = new QLabel(PortName(sample.port_number, sample.device), row.frame);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  if (!sample.label.empty()) name->setText(name->text() + "  " + QString::fromStdString(sample.label));
  row.state = new QLabel(row.frame);
  row.state->setObjectName(QString::fromStdString("state:" + sample.device));
  row.state->setMinimumWidth(140);
  row.grid->addWidget(name, 0, 0);
  row.grid->addWidget(row.state, 1, 0);
  // An otherwise empty column far to the right takes the spare width, so the figures stay packed
  // to the left.
  row.grid->setColumnStretch(99, 1);
  figure_rows_->addWidget(row.frame);
  return row;
}

MonitorWindow::Figure& MonitorWindow::FigureFor(PortRow& row, const std::string& device,
                                                const Measurement& m) {
  auto it = row.figures.find(m.name);
  if (it != row.figures.end()) return it->second;
  Figure& f = row.figures[m.name];
  f.frame = new QFrame(row.frame);
  f.frame->setFrameShape(QFrame::Panel);
  f.frame->setFrameShadow(QFrame::Sunken);
  auto* layout = new QVBoxLayout(f.frame);
  layout->setContentsMargins(6, 2, 6, 2);
  auto* label = new QLabel(MeasurementLabel(m.name), f.frame);
  f.value = new QLabel(f.frame);
  f.value->setObjectName(QString::fromStdString("figure:" + device + ":" + m.name));
  QFont big = f.value->font();
  big.setPixelSize(26);
  big.setBold(true);
  f.value->setFont(big);
  // Room for a long reading is reserved up front, so the figures do not shift as their digits
  // change.
  f.value->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("0000.00 mA")));
  layout->addWidget(label);
  layout->addWidget(f.value);
  // Column 0 holds the port's name and state, so the first figure goes to column 1 and the third
  // to column 3, each spanning both rows. The size must be read before the name is appended below.
  const int column = static_cast<int>(row.order.size()) + 1;
  row.grid->addWidget(f.frame, 0, column, 2, 1);
  row.order.push_back(m.name);
  return f;
}

void MonitorWindow::AddChartSeries(const std::string& device, int port_number, const Measurement& m) {
  // Called for every charted value, but only the first of each device and measurement gets past
  // this line. The pair is remembered even when no chart has its unit.
  if (!charted_.insert({device, m.name}).second) return;
  for (std::size_t k = 0; k < std::size(kCharts); ++k) {
    if (m.unit != kCharts[k].unit) continue;
    ChartWidget* chart = charts_[k];
    std::vector<ChartSeries> series = chart->series();
    // Colours by measurement, line styles by port.
    std::size_t kind = 0;
    while (kind < std::size(kMeasurementNames) && m.name != kMeasurementNames[kind].name) ++kind;
    ChartSeries s;
    s.port = device;
    s.measurement = m.name;
    s.name = MeasurementLabel(m.name);
    // Decided once, when the series is added: a lone COM1 gets the bare label, and that stays so
    // if a second port appears later. Ports above 1 always carry their number.
    if (rows_.size() > 1 || port_number > 1) s.name = QStringLiteral("COM%1 ").arg(port_number) + s.name;
    // battery_voltage is entry 3 and takes colour 3; mains_voltage is entry 8 and wraps to colour
    // 0. A name not in the table leaves kind at 11, which gives colour 3 as well.
    s.color = kPalette[kind % std::size(kPalette)];
    s.style = kPortStyles[static_cast<std::size_t>(std::max(port_number - 1, 0)) % std::size(kPortStyles)];
    series.push_back(s);
    chart->SetSeries(std::move(series));
  }
}

// Runs in the window's thread for each sample, whether it came from the monitor or through
// ShowSample. The store is updated before the charts are told, since they draw from it.
void MonitorWindow::OnSample(const MonitorSample& sample) {
  if (recording_) recording_->Add(sample);
  const std::int64_t t = Millis(sample.monotonic);
  // The offset turns monotonic into wall time: a sample at 5,000 ms monotonic and 1,000,005,000 ms
  // UTC gives 1,000,000,000. Taking it anew from each sample lets the time axis follow changes of
  // the system clock.
  wall_offset_ms_ = Millis(sample.utc) - t;
  PortRow& row = Row(sample);
  if (sample.gap) {
    ++row.gaps;
    row.in_gap = true;
    row.gap_text = QString::fromStdString(sample.gap_text);
    // Every series of the port breaks here.
    for (const std::string& name : row.order) store_.Series(sample.device, name).AppendGap(t);
  } else {
    ++row.samples;
    row.in_gap = false;
    row.have_reply = true;
    row.last_reply = sample.monotonic;
    for (const Measurement& m : sample.values) {
      Figure& f = FigureFor(row, sample.device, m);
      f.value->setText(ValueText(m));
      // A temperature without a sensor has no value: no point, and no gap.
      if (m.value && !m.unit.empty()) {
        store_.Series(sample.device, m.name).Append(t, static_cast<float>(*m.value));
        AddChartSeries(sample.device, sample.port_number, m);
      }
    }
  }
  for (ChartWidget* chart : charts_) {
    chart->SetWallOffset(wall_offset_ms_);
    chart->DataChanged();
  }
  // Refreshes the state line now instead of at the next timer tick. The signal comes last, so its
  // receivers find figures and state already updated.
  Tick();
  emit SampleShown(QString::fromStdString(sample.device));
}

// One reason is shown at a time: a hold comes before the user's pause, and the pause before a gap.
// The age of the last reply follows in brackets, or stands alone when there is no reason. It is
// measured on the steady clock, so setting the system time does not distort it.
void MonitorWindow::Tick() {
  const auto now = std::chrono::steady_clock::now();
  for (ChartWidget* chart : charts_) chart->SetNow(Millis(now));
  for (auto& [device, row] : rows_) {
    QString text;
    if (held(device)) {
      text = Q(N_("另一个命令正在使用此串口"));
    } else if (user_paused_) {
      text = Q(N_("已暂停"));
    } else if (row.in_gap) {
      text = Q(N_("无应答：")) + row.gap_text;
    }
    if (row.have_reply) {
      const QString age = AgeText(now - row.last_reply);
      text = text.isEmpty() ? age : text + "  (" + age + ")";
    }
    row.state->setText(text);
    // Style and enabled state are touched only when the gap state flips, as applying a style sheet
    // every second would restyle the label for nothing. During a gap the figures keep their last
    // values but are greyed.
    if (row.shown_in_gap != row.in_gap) {
      row.shown_in_gap = row.in_gap;
      row.state->setStyleSheet(row.in_gap ? QStringLiteral("color: #b22222") : QString());
      for (auto& [name, f] : row.figures) f.value->setEnabled(!row.in_gap);
    }
  }
}

// Derives every label from the current state, so it has to run after each change to monitor_,
// user_paused_ or recording_. Recording does not depend on polling: its button stays enabled while
// the monitor is stopped.
void MonitorWindow::UpdateButtons() {
  const bool on = running();
  start_->setText(on ? Q(N_("停止")) : Q(N_("开始")));
  pause_->setEnabled(on);
  pause_->setText(user_paused_ ? Q(N_("继续")) : Q(N_("暂停")));
  record_->setText(recording() ? Q(N_("停止记录")) : Q(N_("记录到文件…")));
  QString text;
  if (!on) {
    text = Q(N_("未在监测"));
  } else {
    QStringList names;
    for (const std::string& d : devices()) names << QString::fromStdString(d);
    text = Q(N_("正在监测：")) + names.join(QStringLiteral(", "));
    if (user_paused_) text += "  " + Q(N_("已暂停"));
  }
  if (recording_) {
    text += "  " + Q(N_("记录到：")) + QString::fromStdString(recording_->path().string());
  }
  status_->setText(text);
}

Status MonitorWindow::RecordTo(const QString& path) {
  // The earlier recording is closed first and is not reopened if the new path fails.
  StopRecording();
  RecordingOptions options;
  // Without loaded settings the default of RecordingOptions stays in force.
  if (app_.settings()) options.keep_days = app_.settings()->monitor_keep_days;
  Status opened;
  recording_ = MonitorRecording::Open(std::filesystem::path(path.toStdString()), options, &opened);
  if (!recording_) {
    UpdateButtons();
    // Should Open return nothing while its status still says ok, a general message takes its
    // place, so the caller never sees success without a recording.
    return opened.ok ? Status::Fail(Tr("无法打开记录文件")) : opened;
  }
  UpdateButtons();
  return Status::Ok();
}

void MonitorWindow::StopRecording() {
  if (!recording_) return;
  const Status closed = recording_->Close();
  // Cleared before the message is shown, so that a sample handled while the box is open cannot be
  // added to the closed recording.
  recording_.reset();
  UpdateButtons();
  if (!closed) ShowPlainMessage(this, QString::fromStdString(closed.message));
}

bool MonitorWindow::recording() const { return recording_ != nullptr; }

Status MonitorWindow::ExportImage(const QString& path) {
  // The figures and charts as they are on screen, at their own size.
  QImage image(picture_area_->size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so the background is painted before the widgets are drawn
  // over it.
  image.fill(Qt::white);
  picture_area_->render(&image);
  if (!image.save(path, "PNG")) {
    return Status::Fail(Format(Tr("无法保存图片 %s"), {path.toStdString()}));
  }
  return Status::Ok();
}

void MonitorWindow::ChooseRecordFile() {
  // No overwrite question is asked, because an existing recording is continued and not replaced.
  const QString path = QFileDialog::getSaveFileName(
      this, Q(N_("记录到文件…")), QDir::homePath() + "/monitor.sqlite", Q(N_("监测记录 (*.sqlite)")),
      nullptr, QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return;
  if (const Status s = RecordTo(path); !s) ShowPlainMessage(this, QString::fromStdString(s.message));
}

void MonitorWindow::ChooseImageFile() {
  QString path = QFileDialog::getSaveFileName(this, Q(N_("导出图片…")), QDir::homePath() + "/monitor.png",
                                              Q(N_("PNG 图片 (*.png)")));
  if (path.isEmpty()) return;
  // "chart" becomes "chart.png", while "chart.jpg" keeps its name and still receives PNG data,
  // since ExportImage names the format explicitly.
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  if (const Status s = ExportImage(path); !s) ShowPlainMessage(this, QString::fromStdString(s.message));
}

// Counts replies only; gaps are counted separately. Neither count is reset by Stop, and a port
// that was never seen gives 0.
std::uint64_t MonitorWindow::samples_seen(const std::string& device) const {
  const auto it = rows_.find(device);
  return it == rows_.end() ? 0 : it->second.samples;
}

std::uint64_t MonitorWindow::gaps_seen(const std::string& device) const {
  const auto it = rows_.find(device);
  return it == rows_.end() ? 0 : it->second.gaps;
}

QString MonitorWindow::FigureText(const std::string& device, const std::string& measurement) const {
  const auto row = rows_.find(device);
  if (row == rows_.end()) return {};
  const auto f = row->second.figures.find(measurement);
  return f == row->second.figures.end() ? QString() : f->second.value->text();
}

QString MonitorWindow::PortStateText(const std::string& device) const {
  const auto row = rows_.find(device);
  return row == rows_.end() ? QString() : row->second.state->text();
}

// Brings the ages and the charts' right edge up to date at once, not only at the next timer tick.
void MonitorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Tick();
}

// The window object survives with its rows, stored points and charts, and shows them again when it
// is reopened. Polling stays off until Start is called.
void MonitorWindow::closeEvent(QCloseEvent* event) {
  // Closing the window ends the watch; the recording is closed with it.
  Stop();
  StopRecording();
  QWidget::closeEvent(event);
}

}  // namespace brantel

/*
 * Writes one parameter profile to controllers on several serial ports at once and shows each port
 * as a table row. Start() checks its inputs, takes the ports over, and creates a BatchStation
 * whose workers report through an event sink. The sink queues each event to the GUI thread, where
 * OnEvent() updates the row and the counts and CheckFinished() looks for the end of the run. The
 * end is noticed there rather than in Stop(), which only asks for it; then the ports are given
 * back and the buttons switch over.
 */
#include "gui/commissioning/batch_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "commissioning/batch_job.h"
#include "i18n/tr.h"
#include <QFileInfo>

#include "commissioning/log/commission_log.h"
#include "commissioning/profile.h"
#include "platform/files.h"

namespace brantel {

namespace {

// The order must match the header labels set in the constructor; kColumnCount stays last because
// it serves as the number of columns.
enum Column { kPort, kState, kLabel, kType, kResult, kSeconds, kColumnCount };

QColor StateColour(BatchState state) {
  switch (state) {
    case BatchState::kPassed:
      return QColor(0x8f, 0xd9, 0x8f);  // green
    case BatchState::kFailed:
      return QColor(0xf0, 0x80, 0x80);  // red
    case BatchState::kMismatch:
      return QColor(0xf5, 0xb8, 0x5c);  // orange
    case BatchState::kWorking:
      return QColor(0xa8, 0xc8, 0xf0);  // blue
    default:
      return QColor(Qt::white);
  }
}

}  // namespace

BatchDialog::BatchDialog(AppState& app, CommissionLog* log, QWidget* parent)
    : QDialog(parent), app_(app), log_(log) {
  setWindowTitle(QString::fromUtf8(Tr(kBatchTitle)));
  setObjectName("batch_dialog");
  resize(820, 420);
  profile_ = new QLineEdit(this);
  profile_->setObjectName("batch_profile");
  labels_ = new QLineEdit(this);
  labels_->setObjectName("batch_labels");
  auto* pick_profile = new QPushButton(QString::fromUtf8(Tr("选择…")), this);
  auto* pick_labels = new QPushButton(QString::fromUtf8(Tr("选择…")), this);
  connect(pick_profile, &QPushButton::clicked, this,
          [this] { Browse(profile_, N_("参数方案"), N_("参数方案 (*.json);;所有文件 (*)")); });
  connect(pick_labels, &QPushButton::clicked, this,
          [this] { Browse(labels_, N_("标签文件"), N_("文本文件 (*.txt);;所有文件 (*)")); });
  verify_ = new QCheckBox(QString::fromUtf8(Tr("写入后校验")), this);
  verify_->setChecked(true);
  start_ = new QPushButton(QString::fromUtf8(Tr("开始")), this);
  start_->setObjectName("batch_start");
  stop_ = new QPushButton(QString::fromUtf8(Tr("停止")), this);
  stop_->setObjectName("batch_stop");
  stop_->setEnabled(false);
  connect(start_, &QPushButton::clicked, this,
          [this] { Start(profile_->text(), labels_->text(), verify_->isChecked()); });
  connect(stop_, &QPushButton::clicked, this, &BatchDialog::Stop);

  table_ = new QTableWidget(this);
  table_->setObjectName("batch_table");
  table_->setColumnCount(kColumnCount);
  table_->setHorizontalHeaderLabels({QString::fromUtf8(Tr("串口")), QString::fromUtf8(Tr("状态")),
                                     QString::fromUtf8(Tr("标签")),
                                     QString::fromUtf8(Tr("型号代码")),
                                     QString::fromUtf8(Tr("结果")), QString::fromUtf8(Tr("用时"))});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every column as wide as its text; the result takes the room left and
  // wraps, its rows growing to show it whole.
  table_->setWordWrap(true);
  for (int column = 0; column < kColumnCount; ++column) {
    table_->horizontalHeader()->setSectionResizeMode(
        column, column == kResult ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  counts_label_ = new QLabel(this);
  counts_label_->setObjectName("batch_counts");
  // Larger than the text around it, whether the face is sized in points or
  // (as with some styles and settings) in pixels.
  QFont big = counts_label_->font();
  // pointSizeF() is -1 for a font sized in pixels, which would make the scaled point size invalid.
  // The other branch scales the pixel size in whole numbers: 13 becomes 19.
  if (big.pointSizeF() > 0) {
    big.setPointSizeF(big.pointSizeF() * 1.5);
  } else {
    big.setPixelSize(big.pixelSize() * 3 / 2);
  }
  big.setBold(true);
  counts_label_->setFont(big);
  // The step and time of each busy port, updated while it works.
  clock_ = new QTimer(this);
  clock_->setInterval(250);
  // The seconds cell keeps its start time in milliseconds under Qt::UserRole, and 0 means idle. A
  // start 2300 ms ago shows as "2.3 s". The items need no null test because Start() fills every
  // cell of the rows it creates.
  connect(clock_, &QTimer::timeout, this, [this] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int row = 0; row < table_->rowCount(); ++row) {
      QTableWidgetItem* item = table_->item(row, kSeconds);
      const qint64 since = item->data(Qt::UserRole).toLongLong();
      if (since > 0) item->setText(QString::number((now - since) / 1000.0, 'f', 1) + " s");
    }
  });
  status_ = new QLabel(this);
  status_->setObjectName("batch_status");
  status_->setWordWrap(true);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QString::fromUtf8(Tr("参数方案")), this), 0, 0);
  form->addWidget(profile_, 0, 1);
  form->addWidget(pick_profile, 0, 2);
  form->addWidget(new QLabel(QString::fromUtf8(Tr("标签文件")), this), 1, 0);
  form->addWidget(labels_, 1, 1);
  form->addWidget(pick_labels, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(verify_);
  buttons->addStretch();
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(counts_label_);
  layout->addWidget(table_);
  layout->addWidget(status_);
  ShowCounts();
}

BatchDialog::~BatchDialog() {
  // Workers must be gone before the widgets their events refer to.
  station_.reset();
  // Comes after the station is destroyed, so the ports are not handed back while its workers still
  // exist.
  GiveBackPorts();
}

// Does nothing unless ports are held. taken_ports_ is cleared before the callback runs, so a
// nested or repeated call cannot give the same ports back twice.
void BatchDialog::GiveBackPorts() {
  if (!taken_ports_) return;
  const std::vector<std::string> ports = std::move(*taken_ports_);
  taken_ports_.reset();
  if (give_back_ports_) give_back_ports_(ports);
}

// The title and filter arrive untranslated, marked with N_, and are translated here. Cancelling
// the file dialog yields an empty path and leaves the field as it was.
void BatchDialog::Browse(QLineEdit* edit, const char* title, const char* filter) {
  const QString path = QFileDialog::getOpenFileName(this, QString::fromUtf8(Tr(title)),
                                                    edit->text(), QString::fromUtf8(Tr(filter)));
  if (!path.isEmpty()) edit->setText(path);
}

// Asks the station itself, so this can turn false before CheckFinished() has handled the end and
// enabled the start button again.
bool BatchDialog::running() const { return station_ && !station_->finished(); }

void BatchDialog::SetStartAllowed(bool allowed) {
  start_allowed_ = allowed;
  start_->setEnabled(allowed && !running());
}

// Emits only on a change from the last reported value, so it can be called after any step that
// might have started or ended a run.
void BatchDialog::ReportRunning() {
  const bool now = running();
  if (now == reported_running_) return;
  reported_running_ = now;
  emit runningChanged(now);
}

// Returns false without a message when a run is active or starting is not allowed; the other
// refusals put their reason in status_. The ports are taken only after all these checks, so a
// refused start has nothing to give back.
bool BatchDialog::Start(const QString& profile, const QString& labels, bool verify) {
  if (running() || !start_allowed_) return false;
  // The finished station was built on *queue_, so it is destroyed before queue_ is replaced
  // further down.
  station_.reset();
  std::vector<std::string> label_list;
  std::string problem;
  if (!labels.isEmpty() &&
      LoadLabels(labels.toStdString(), &label_list, &problem) != LabelsProblem::kNone) {
    status_->setText(QString::fromStdString(problem));
    return false;
  }
  BatchJob job;
  if (const Status prepared = PrepareBatchJob(app_, profile.toStdString(), verify, &job);
      !prepared) {
    status_->setText(QString::fromStdString(prepared.message));
    return false;
  }
  const std::vector<std::string> ports = ScanListDevices(app_);
  if (ports.empty()) {
    status_->setText(QString::fromUtf8(Tr("扫描列表为空（用 --port DEV 指定串口）")));
    return false;
  }
  if (const Status distinct = CheckDistinctPorts(ports); !distinct) {
    status_->setText(QString::fromStdString(distinct.message));
    return false;
  }
  // Labels a write was sent under are spent: a restarted station goes on.
  if (!labels.isEmpty() && log_ != nullptr) {
    const Result<std::set<std::string>> spent = log_->WrittenLabels();
    // An unreadable log refuses the start, since without it labels that were already written could
    // be handed out again.
    if (!spent) {
      status_->setText(QString::fromStdString(spent.message()));
      return false;
    }
    label_list = UnspentLabels(label_list, *spent);
  }
  // Catches a label file that was empty from the start as well as one whose labels are all spent.
  // Without a label file an empty list is fine.
  if (!labels.isEmpty() && label_list.empty()) {
    status_->setText(QString::fromStdString(
        Format(Tr("标签文件 %s 中没有未用过的标签（--reuse-labels 可重新分配）"),
               {labels.toStdString()})));
    return false;
  }
  queue_ = labels.isEmpty() ? std::make_unique<LabelQueue>()
                            : std::make_unique<LabelQueue>(label_list);
  counts_ = {};
  table_->setRowCount(static_cast<int>(ports.size()));
  for (int row = 0; row < static_cast<int>(ports.size()); ++row) {
    for (int column = 0; column < kColumnCount; ++column) {
      // setItem() deletes the item it replaces, so fresh items also clear the colours, texts and
      // start times of the previous run.
      table_->setItem(row, column, new QTableWidgetItem);
    }
    table_->item(row, kPort)->setText(QString::fromStdString(ports[row]));
  }
  station_ = std::make_unique<BatchStation>(job, ports, *queue_);
  if (log_ != nullptr) {
    CommissionLog* log = log_;
    LogContext base;
    base.profile_name = QFileInfo(profile).fileName().toStdString();
    base.simulated = app_.simulated_controller;
    std::string text;
    // The profile is read again just for its hash; if that fails the run still goes ahead and
    // profile_hash keeps its default.
    if (ReadSmallFile(profile.toStdString(), kMaxProfileBytes, &text)) {
      base.profile_hash = Sha256Hex(text);
    }
    // Called with a label to make the observer for it. `base` is captured by value and copied
    // again for each observer, so one label never overwrites another's context.
    station_->set_observer_for([log, base](const std::string& label) {
      LogContext context = base;
      context.label = label;
      return std::make_unique<LogObserver>(*log, context);
    });
  }
  // Events come from the workers' threads; the table is changed in ours.
  QPointer<BatchDialog> self(this);
  // The worker only copies the QPointer and the event into a queued call. The pointer is tested on
  // the GUI thread, where the dialog is destroyed, so an event that arrives after the dialog has
  // gone is dropped. qApp is the context because the worker must not touch the dialog itself.
  station_->set_event_sink([self](const BatchEvent& event) {
    QMetaObject::invokeMethod(
        qApp, [self, event] { if (self) self->OnEvent(event); }, Qt::QueuedConnection);
  });
  // The previous run may have finished without CheckFinished() having handled it yet, so its ports
  // can still be held here. They are returned before the new set is taken, and the new set is
  // taken before any worker starts.
  GiveBackPorts();
  if (take_ports_) take_ports_(ports);
  taken_ports_ = ports;
  station_->Start();
  clock_->start();
  start_->setEnabled(false);
  stop_->setEnabled(true);
  ReportRunning();
  status_->setText(QString::fromUtf8(Tr("批量写入 %1（%2），%3 个串口"))
                       .arg(QString::fromUtf8(Tr(job.model)))
                       .arg(QString::fromStdString(job.page_class))
                       .arg(ports.size()));
  ShowCounts();
  return true;
}

// Returns at once while workers may still be busy. The buttons and ports change only when
// CheckFinished() sees the station finished.
void BatchDialog::Stop() {
  if (!station_) return;
  station_->Stop();
  status_->setText(QString::fromUtf8(Tr("正在结束…")));
}

void BatchDialog::OnEvent(const BatchEvent& event) {
  // The worker number is used as the table row, which fits because rows and workers are both made
  // from the same `ports` list.
  if (event.worker < 0 || event.worker >= table_->rowCount()) return;
  const int row = event.worker;
  const bool result = event.state == BatchState::kPassed ||
                      event.state == BatchState::kFailed ||
                      event.state == BatchState::kMismatch;
  // A result keeps its colour until the next controller comes.
  table_->item(row, kState)->setText(QString::fromUtf8(BatchStateName(event.state)));
  // States outside this list change the text but leave the row's colour alone.
  if (event.state == BatchState::kWaiting || event.state == BatchState::kWorking || result) {
    for (int column = 0; column < kColumnCount; ++column) {
      table_->item(row, column)->setBackground(StateColour(event.state));
    }
  }
  // A port at work shows how long it has been at it.
  QTableWidgetItem* seconds = table_->item(row, kSeconds);
  if (event.state == BatchState::kWorking) {
    seconds->setData(Qt::UserRole, QDateTime::currentMSecsSinceEpoch());
    seconds->setText("0.0 s");
  } else {
    // Zero tells the clock to leave this cell alone; otherwise its next tick would overwrite the
    // final time written below.
    seconds->setData(Qt::UserRole, qint64{0});
  }
  if (result) {
    table_->item(row, kLabel)->setText(QString::fromStdString(event.label));
    table_->item(row, kType)->setText(QString::number(event.type_code));
    QString text = QString::fromStdString(event.result);
    // Each difference goes on a line of its own, and the row grows to show them.
    for (const std::string& line : event.differences) text += "\n" + QString::fromStdString(line);
    table_->item(row, kResult)->setText(text);
    table_->item(row, kSeconds)->setText(QString::number(event.seconds, 'f', 2) + " s");
    if (event.state == BatchState::kPassed) ++counts_.passed;
    if (event.state == BatchState::kFailed) ++counts_.failed;
    if (event.state == BatchState::kMismatch) ++counts_.mismatched;
    QApplication::beep();
    ShowCounts();
  }
  // Runs after every accepted event, since any of them may be the last one of the run.
  CheckFinished();
}

void BatchDialog::CheckFinished() {
  if (!station_) return;
  if (station_->finished()) {
    // The end is handled once: ReportRunning() below clears this flag, so later events and
    // leftover timer calls return here.
    if (!reported_running_) return;
    GiveBackPorts();
    clock_->stop();
    start_->setEnabled(start_allowed_);
    stop_->setEnabled(false);
    status_->setText(QString::fromUtf8(Tr("已停止")));
    ReportRunning();
  } else if (station_->stopping()) {
    // The last worker says it stopped just before it ends: look again.
    QTimer::singleShot(20, this, &BatchDialog::CheckFinished);
  }
}

void BatchDialog::ShowCounts() {
  counts_label_->setText(QString::fromUtf8(Tr("成功 %1    失败 %2    不一致 %3"))
                             .arg(counts_.passed)
                             .arg(counts_.failed)
                             .arg(counts_.mismatched));
}

}  // namespace brantel

#include "gui/commissioning/log_actions.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>

#include "app/app_state.h"
#include "commissioning/log/commission_log.h"
#include "commissioning/log/deferred_log.h"
#include "gui/commissioning/batch_dialog.h"
#include "i18n/tr.h"
#include "gui/commissioning/log_view.h"

namespace brantel {

LogActions::LogActions(AppState& app, QWidget* window)
    : QObject(window), app_(app), window_(window) {
  // The log is opened when first needed (the first command, the log view or
  // the batch station), not while the window starts. Its problems may come
  // from a command's thread: they are shown in the window's.
  QPointer<LogActions> self(this);
  auto show = [self](const std::string& message, bool opening) {
    const QString text = QString::fromStdString(message);
    QMetaObject::invokeMethod(
        self,
        [self, text, opening] {
          if (!self) return;
          if (opening) self->view_action_->setEnabled(false);
          // (An unusable data root is already in the window's start-up notes.)
          if (!opening || self->app_.load_errors().empty()) self->ShowLogProblem(text);
        },
        Qt::QueuedConnection);
  };
  log_ = std::make_unique<DeferredLog>(
      app_.store().root(), [show](const std::string& message) { show(message, true); },
      [show](const std::string& message) { show(message, false); });
  log_->set_simulated(app_.simulated_controller);
  view_action_ = new QAction(QString::fromUtf8(Tr(kLogViewCommand)), this);
  view_action_->setObjectName("log_view_action");
  connect(view_action_, &QAction::triggered, this, &LogActions::OpenLogView);
  batch_action_ = new QAction(QString::fromUtf8(Tr(kBatchCommand)), this);
  batch_action_->setObjectName("batch_action");
  connect(batch_action_, &QAction::triggered, this, &LogActions::OpenBatch);
}

LogActions::~LogActions() {
  delete batch_;     // its workers stop before the log goes
  delete log_view_;  // and the view's reading threads
}

CommandObserver* LogActions::observer() {
  return log_.get();
}

CommissionLog* LogActions::log() {
  return log_ ? log_->Get() : nullptr;
}

QList<QAction*> LogActions::actions() const {
  QList<QAction*> list;
  if (view_action_ != nullptr) list << view_action_;
  list << batch_action_;
  return list;
}

void LogActions::ShowLogProblem(const QString& message) {
  QMessageBox::warning(window_, QString::fromUtf8(Tr("配置记录")), message);
}

void LogActions::OpenLogView() {
  CommissionLog* log = this->log();
  if (log == nullptr) return;
  if (log_view_ == nullptr) log_view_ = new LogView(*log, window_);
  static_cast<LogView*>(log_view_)->Refresh();
  log_view_->show();
  log_view_->raise();
}

void LogActions::SetBatchStartable(bool startable) {
  batch_startable_ = startable;
  if (auto* dialog = static_cast<BatchDialog*>(batch_)) dialog->SetStartAllowed(startable);
}

void LogActions::OpenBatch() {
  if (batch_ == nullptr) {
    auto* dialog = new BatchDialog(app_, log(), window_);
    dialog->set_port_hooks(take_ports_, give_back_ports_);
    dialog->SetStartAllowed(batch_startable_);
    connect(dialog, &BatchDialog::runningChanged, this, &LogActions::batchRunningChanged);
    batch_ = dialog;
  }
  batch_->show();
  batch_->raise();
}

}  // namespace brantel

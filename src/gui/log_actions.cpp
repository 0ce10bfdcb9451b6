/*
 * Opens the commissioning log under the store's root, installs its observer in the shared
 * AppState, and supplies the actions that open the log view and the batch window. Both windows are
 * made on first use and then reused. Without an open log the view action stays disabled, while the
 * batch window is still made, with a null log.
 */
#include "gui/log_actions.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>

#include "app/app_state.h"
#include "gui/batch_dialog.h"
#include "i18n/tr.h"
#ifdef BRANTEL_HAVE_COMMISSION_LOG
#include "app/commission_log.h"
#include "gui/log_view.h"
#endif

namespace brantel {

LogActions::LogActions(AppState& app, QWidget* window)
    : QObject(window), app_(app), window_(window) {
#ifdef BRANTEL_HAVE_COMMISSION_LOG
  Status status;
  log_ = CommissionLog::Open(app_.store().root(), &status);
  if (log_) {
    QPointer<LogActions> self(this);
    // Failures may come from a command's thread: shown in the window's.
    log_->set_error_sink([self](const std::string& message) {
      const QString text = QString::fromStdString(message);
      // Queued even when the failure arises on the window's own thread, so the message box never
      // runs inside the failing log call.
      QMetaObject::invokeMethod(
          self, [self, text] { if (self) self->ShowLogProblem(text); }, Qt::QueuedConnection);
    });
    observer_ = std::make_unique<LogObserver>(*log_, LogContext{});
    app_.observer = observer_.get();
  } else if (app_.load_errors().empty()) {
    // (An unusable data root is already in the window's start-up notes.)
    const QString text = QString::fromStdString(status.message);
    // Queued, so the modal box waits for the event loop instead of blocking this constructor.
    QMetaObject::invokeMethod(this, [this, text] { ShowLogProblem(text); },
                              Qt::QueuedConnection);
  }
  view_action_ = new QAction(QString::fromUtf8(Tr(kLogViewCommand)), this);
  view_action_->setObjectName("log_view_action");
  view_action_->setEnabled(log_ != nullptr);
  connect(view_action_, &QAction::triggered, this, &LogActions::OpenLogView);
#endif
  batch_action_ = new QAction(QString::fromUtf8(Tr(kBatchCommand)), this);
  batch_action_->setObjectName("batch_action");
  connect(batch_action_, &QAction::triggered, this, &LogActions::OpenBatch);
}

LogActions::~LogActions() {
  // Clears only its own observer; another one installed since then stays.
  if (app_.observer == observer_.get()) app_.observer = nullptr;
  delete batch_;  // its workers stop before the log goes
}

QList<QAction*> LogActions::actions() const {
  QList<QAction*> list;
  // Not created in builds without the commissioning log; the list then holds the batch action
  // alone.
  if (view_action_ != nullptr) list << view_action_;
  list << batch_action_;
  return list;
}

void LogActions::ShowLogProblem(const QString& message) {
  QMessageBox::warning(window_, QString::fromUtf8(Tr("配置记录")), message);
}

void LogActions::OpenLogView() {
#ifdef BRANTEL_HAVE_COMMISSION_LOG
  if (!log_) return;
  if (log_view_ == nullptr) log_view_ = new LogView(*log_, window_);
  // Brings a view kept from an earlier opening up to date.
  static_cast<LogView*>(log_view_)->Refresh();
  log_view_->show();
  log_view_->raise();
#endif
}

void LogActions::OpenBatch() {
  if (batch_ == nullptr) batch_ = new BatchDialog(app_, log_.get(), window_);
  batch_->show();
  batch_->raise();
}

}  // namespace brantel

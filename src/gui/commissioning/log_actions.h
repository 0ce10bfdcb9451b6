// The window's commissioning log: kept below the data root and opened when
// first needed (the first command, the log view or the batch station), it
// records every request the window's commands send; the banner menu gets
// "配置记录…" (the log view) and "批量写入…" (the batch station). A log that
// cannot be opened or written is shown to the user as soon as that happens.
#ifndef BRANTEL_GUI_COMMISSIONING_LOG_ACTIONS_H_
#define BRANTEL_GUI_COMMISSIONING_LOG_ACTIONS_H_

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "i18n/tr.h"

class QAction;
class QWidget;

namespace brantel {

class AppState;
class CommissionLog;
class DeferredLog;

inline constexpr const char* kLogViewCommand = N_("配置记录…");
inline constexpr const char* kBatchCommand = N_("批量写入…");

class LogActions : public QObject {
  Q_OBJECT

 public:
  LogActions(AppState& app, QWidget* window);
  ~LogActions() override;

  QList<QAction*> actions() const;
  // The log, opened on the first call; nullptr when it cannot be (the
  // reason is shown) or the build has none.
  CommissionLog* log();
  // The dialogs (also for tests); each is made on first use.
  void OpenLogView();
  void OpenBatch();
  QWidget* log_view() const { return log_view_; }
  QWidget* batch() const { return batch_; }

 private:
  void ShowLogProblem(const QString& message);

  AppState& app_;
  QWidget* window_;
#ifdef BRANTEL_HAVE_COMMISSION_LOG
  std::unique_ptr<DeferredLog> log_;
#endif
  QAction* view_action_ = nullptr;
  QAction* batch_action_ = nullptr;
  QWidget* log_view_ = nullptr;
  QWidget* batch_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_LOG_ACTIONS_H_

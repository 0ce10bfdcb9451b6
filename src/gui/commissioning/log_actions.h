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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "i18n/tr.h"

class QAction;
class QWidget;

namespace brantel {

class AppState;
class CommissionLog;
class DeferredLog;
class CommandObserver;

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
  // What records a window command's requests (nullptr without a log).
  CommandObserver* observer();
  // The dialogs (also for tests); each is made on first use.
  void OpenLogView();
  void OpenBatch();
  QWidget* log_view() const { return log_view_; }
  QWidget* batch() const { return batch_; }
  // Passed on to the batch dialog (see BatchDialog::set_port_hooks).
  using PortHook = std::function<void(const std::vector<std::string>& ports)>;
  void set_batch_port_hooks(PortHook take, PortHook give_back) {
    take_ports_ = std::move(take);
    give_back_ports_ = std::move(give_back);
  }

  // Whether a batch may be started now (not while a window command runs).
  void SetBatchStartable(bool startable);

 signals:
  // The batch station has started or ended.
  void batchRunningChanged(bool running);

 private:
  void ShowLogProblem(const QString& message);

  AppState& app_;
  QWidget* window_;
  std::unique_ptr<DeferredLog> log_;
  QAction* view_action_ = nullptr;
  QAction* batch_action_ = nullptr;
  QWidget* log_view_ = nullptr;
  QWidget* batch_ = nullptr;
  PortHook take_ports_;
  PortHook give_back_ports_;
  bool batch_startable_ = true;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_LOG_ACTIONS_H_

// The lifecycle of the window's device commands: one at a time on a worker
// thread, a busy state others can follow, a cancel that cuts the running
// exchange short, and an end reported on the owner's thread. Knows nothing
// of the window, so it can be driven on its own.
#ifndef BRANTEL_GUI_COMMAND_RUNNER_H_
#define BRANTEL_GUI_COMMAND_RUNNER_H_

#include <QObject>
#include <functional>
#include <optional>

#include "app/commands.h"

class QThread;

namespace brantel {

class CancellablePort;

class CommandRunner : public QObject {
  Q_OBJECT

 public:
  // `port` (may be null) is cancelled by Cancel(). `abandon` is called when
  // the runner goes while a command still runs: it must release a worker
  // that waits for the owner's thread (see QtCommandUi::Abandon).
  CommandRunner(CancellablePort* port, std::function<void()> abandon, QObject* parent = nullptr);
  // Cuts a running command short and joins its worker without running the
  // event loop.
  ~CommandRunner() override;

  bool busy() const { return worker_ != nullptr; }
  // Runs `work` on a worker; false (nothing started) while busy.
  bool Start(std::function<CommandResult()> work);
  // Cuts the running command short (its port fails from now on); the
  // command still ends through finished().
  void Cancel();
  // How the last command ended.
  std::optional<CommandResult> last_result() const { return last_result_; }

 signals:
  void busyChanged(bool busy);
  // The worker has ended (on the owner's thread).
  void finished(CommandResult result);

 private:
  void OnWorkerDone();

  CancellablePort* port_;
  std::function<void()> abandon_;
  QThread* worker_ = nullptr;
  CommandResult result_ = CommandResult::kSuccess;  // written by the worker
  std::optional<CommandResult> last_result_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMAND_RUNNER_H_

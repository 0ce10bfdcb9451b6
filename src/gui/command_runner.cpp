#include "gui/command_runner.h"

#include <QThread>
#include <utility>

#include "link/cancellable_port.h"

namespace brantel {

CommandRunner::CommandRunner(CancellablePort* port, std::function<void()> abandon,
                             QObject* parent)
    : QObject(parent), port_(port), abandon_(std::move(abandon)) {}

CommandRunner::~CommandRunner() {
  if (worker_ == nullptr) return;
  // The worker may be waiting for the owner's thread to show something:
  // release it, cut its exchange short, and wait for it to end.
  if (abandon_) abandon_();
  if (port_ != nullptr) port_->Cancel();
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
}

bool CommandRunner::Start(std::function<CommandResult()> work) {
  if (busy()) return false;
  worker_ = QThread::create([this, work = std::move(work)] { result_ = work(); });
  connect(worker_, &QThread::finished, this, &CommandRunner::OnWorkerDone, Qt::QueuedConnection);
  worker_->start();
  emit busyChanged(true);
  return true;
}

void CommandRunner::Cancel() {
  if (busy() && port_ != nullptr) port_->Cancel();
}

void CommandRunner::OnWorkerDone() {
  if (worker_ == nullptr) return;
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  last_result_ = result_;
  emit busyChanged(false);
  emit finished(result_);
}

}  // namespace brantel

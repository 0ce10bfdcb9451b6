/*
 * Carries a command's messages from its worker thread to the window. Most of the work is in
 * OnGuiThread(), which queues a call on the window's thread and blocks the worker until that call
 * has run or Abandon() releases it. The Show functions copy their text into the call and convert
 * it to QString there.
 */
#include "gui/command_ui.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "gui/window_host.h"
#include "i18n/tr.h"

namespace brantel {

void QtCommandUi::OnGuiThread(std::function<void()> call) {
  // On the window's own thread the call runs directly; queuing it and waiting would block the very
  // thread that has to run it.
  if (QThread::currentThread() == window_.widget()->thread()) {
    call();
    return;
  }
  std::unique_lock lock(mutex_);
  if (abandoned_) return;
  const std::uint64_t ticket = ++posted_;
  // The call runs only while the window lives: a queued call for a window
  // that is destroyed is dropped with it.
  QMetaObject::invokeMethod(
      window_.widget(),
      [this, call = std::move(call)] {
        call();
        std::lock_guard done(mutex_);
        ++finished_;
        done_.notify_all();
      },
      Qt::QueuedConnection);
  // Waiting releases mutex_, so the queued call can lock it to count itself.
  done_.wait(lock, [&] { return abandoned_ || finished_ >= ticket; });
}

void QtCommandUi::Abandon() {
  quiet_ = true;
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  done_.notify_all();
}

void QtCommandUi::ShowOutcome(const std::string& text) {
  if (quiet_) return;
  OnGuiThread([this, text] {
    // Tested again because the window may have become quiet while the call was queued.
    if (!quiet_) window_.ShowOutcome(QString::fromStdString(text));
  });
}

void QtCommandUi::ShowPageError(const std::string& text) {
  if (quiet_) return;
  OnGuiThread([this, text] {
    if (!quiet_) window_.ShowPageError(QString::fromStdString(text));
  });
}

void QtCommandUi::ShowReport(const std::string& text) {
  OnGuiThread([this, text] { window_.ShowReport(QString::fromStdString(text)); });
}

void QtCommandUi::ShowReason(const std::string& text) {
  OnGuiThread([this, text] { window_.SetReason(QString::fromStdString(text)); });
}

void QtCommandUi::ShowProgress(int port_number, const std::string& device) {
  const std::string line = ProgressText(port_number, device);
  OnGuiThread([this, line] { window_.ShowStatus(QString::fromStdString(line)); });
}

void QtCommandUi::ShowNote(const std::string& text) {
  OnGuiThread([this, text] { window_.AddNote(QString::fromStdString(text)); });
}

}  // namespace brantel

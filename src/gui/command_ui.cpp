#include "gui/command_ui.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "gui/main_window.h"
#include "i18n/tr.h"

namespace brantel {

std::string ProgressText(int port_number, const std::string& device) {
  const std::string com = "COM" + std::to_string(port_number);
  return device.empty() ? Format(Tr("正在连接 %s…"), {com})
                        : Format(Tr("正在连接 %s (%s)…"), {com, device});
}

void QtCommandUi::OnGuiThread(const std::function<void()>& call) {
  if (QThread::currentThread() == dlg_.thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(&dlg_, call, Qt::BlockingQueuedConnection);
}

void QtCommandUi::ShowOutcome(const std::string& text) {
  if (quiet_) return;
  OnGuiThread([this, &text] {
    if (!quiet_) dlg_.ShowOutcome(QString::fromStdString(text));
  });
}

void QtCommandUi::ShowPageError(const std::string& text) {
  if (quiet_) return;
  OnGuiThread([this, &text] {
    if (!quiet_) dlg_.ShowPageError(QString::fromStdString(text));
  });
}

void QtCommandUi::ShowReport(const std::string& text) {
  OnGuiThread([this, &text] { dlg_.ShowReport(QString::fromStdString(text)); });
}

void QtCommandUi::ShowReason(const std::string& text) {
  OnGuiThread([this, &text] { dlg_.SetReason(QString::fromStdString(text)); });
}

void QtCommandUi::ShowProgress(int port_number, const std::string& device) {
  const std::string line = ProgressText(port_number, device);
  OnGuiThread([this, &line] { dlg_.ShowStatus(QString::fromStdString(line)); });
}

CancellablePort::CancellablePort(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {
  inner_wakes_ = wake_.ok() && inner_->SetWakeSignal(&wake_);
}

CancellablePort::~CancellablePort() {
  if (inner_wakes_) inner_->SetWakeSignal(nullptr);
}

void CancellablePort::Cancel() {
  cancelled_ = true;
  wake_.Raise();
}

void CancellablePort::Resume() {
  cancelled_ = false;
  wake_.Clear();
}

bool CancellablePort::Open(int port_number, int baud) {
  if (cancelled_) return false;
  return inner_->Open(port_number, baud);
}

std::uint32_t CancellablePort::Write(const std::uint8_t* data, std::uint32_t count) {
  if (cancelled_) return 0;
  return inner_->Write(data, count);
}

int CancellablePort::Waiting() {
  if (cancelled_) return -1;
  return inner_->Waiting();
}

int CancellablePort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  if (cancelled_) return -1;
  return inner_->ReadSome(buffer, limit);
}

void CancellablePort::WaitForInput(std::uint32_t max_ms) {
  if (cancelled_) return;
  if (inner_wakes_) {
    inner_->WaitForInput(max_ms);
    return;
  }
  // Short slices, so a cancel is noticed within one of them.
  constexpr std::uint32_t kSliceMs = 50;
  while (!cancelled_) {
    const std::uint32_t slice = std::min(max_ms, kSliceMs);
    inner_->WaitForInput(slice);
    if (inner_->Waiting() != 0 || max_ms <= slice) return;
    max_ms -= slice;
  }
}

}  // namespace brantel

// The window's side of the device commands: a CommandUi whose calls, made on
// the command's worker thread, run on the window's thread while the worker
// waits; and a port wrapper that lets a closing window cut a command short.
#ifndef BRANTEL_GUI_COMMAND_UI_H_
#define BRANTEL_GUI_COMMAND_UI_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/commands.h"
#include "link/serial_port.h"
#include "link/wake_signal.h"

namespace brantel {

class CBrantelDlg;

class QtCommandUi : public CommandUi {
 public:
  explicit QtCommandUi(CBrantelDlg& dlg) : dlg_(dlg) {}

  void ShowOutcome(const std::string& text) override;
  void ShowPageError(const std::string& text) override;
  void ShowReport(const std::string& text) override;
  void ShowReason(const std::string& text) override;
  void ShowProgress(int port_number, const std::string& device) override;

  // While quiet, outcomes and page errors are not shown (the window is
  // closing); reports and progress still are.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

 private:
  // Runs `call` on the window's thread and returns when it is done.
  void OnGuiThread(const std::function<void()>& call);

  CBrantelDlg& dlg_;
  std::atomic<bool> quiet_{false};
};

// Text of the progress line, e.g. "正在连接 COM3 (/dev/ttyUSB2)…".
std::string ProgressText(int port_number, const std::string& device);

// Passes everything to the real port until Cancel(); from then on no port
// opens and an open port reports a failed status query, so a running
// exchange ends at once instead of waiting for its reply time-out. Cancel
// raises a wake signal the real port waits on together with its input, so a
// waiting command costs no wake-ups; a port that cannot wait on it is
// waited for in short slices instead.
class CancellablePort : public Port {
 public:
  explicit CancellablePort(std::unique_ptr<Port> inner);
  ~CancellablePort() override;

  void Cancel();
  void Resume();
  bool cancelled() const { return cancelled_; }
  Port& inner() { return *inner_; }

  bool Open(int port_number, int baud) override;
  bool Close() override { return inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  int Waiting() override;
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override;
  void WaitForInput(std::uint32_t max_ms) override;
  std::string DeviceName(int port_number) const override { return inner_->DeviceName(port_number); }
  int PortCount() const override { return inner_->PortCount(); }
  std::string LastError() const override { return inner_->LastError(); }
  OpenFailure LastOpenFailure() const override { return inner_->LastOpenFailure(); }
  std::string Adapter(int port_number) const override { return inner_->Adapter(port_number); }
  // A cancelled exchange ends on a failed status query; that is no lost device.
  bool Disconnected() const override { return !cancelled_ && inner_->Disconnected(); }

 private:
  WakeSignal wake_;  // declared before inner_, which refers to it until destroyed
  std::unique_ptr<Port> inner_;
  bool inner_wakes_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMAND_UI_H_

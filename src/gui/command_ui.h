// The window's side of the device commands: a CommandUi whose calls, made on
// the command's worker thread, run on the window's thread while the worker
// waits.
#ifndef BRANTEL_GUI_COMMAND_UI_H_
#define BRANTEL_GUI_COMMAND_UI_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>

#include "app/commands.h"
#include "link/cancellable_port.h"

namespace brantel {

class WindowHost;

class QtCommandUi : public CommandUi {
 public:
  explicit QtCommandUi(WindowHost& window) : window_(window) {}

  void ShowOutcome(const std::string& text) override;
  void ShowPageError(const std::string& text) override;
  void ShowReport(const std::string& text) override;
  void ShowReason(const std::string& text) override;
  void ShowProgress(int port_number, const std::string& device) override;
  void ShowNote(const std::string& text) override;

  // While quiet, outcomes and page errors are not shown (the window is
  // closing); reports and progress still are.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // The window is going: from now on nothing is shown, and a worker waiting
  // for the window's thread is released at once (the window's thread then
  // waits for the worker without running its event loop).
  void Abandon();

 private:
  // Runs `call` on the window's thread and returns when it is done (or the
  // window has abandoned its command).
  void OnGuiThread(std::function<void()> call);

  WindowHost& window_;
  std::atomic<bool> quiet_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool abandoned_ = false;  // guarded by mutex_
  std::uint64_t posted_ = 0, finished_ = 0;  // calls posted / run, guarded by mutex_
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMAND_UI_H_

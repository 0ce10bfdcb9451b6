// What the main window's parts (following the controller, the profile
// commands, the commands' CommandUi) need of the window they serve. They
// reach the window only through this, so none of them includes it.
#ifndef BRANTEL_GUI_WINDOW_HOST_H_
#define BRANTEL_GUI_WINDOW_HOST_H_

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "app/command_observer.h"
#include "app/commands.h"

class QLabel;
class QPushButton;
class QWidget;

namespace brantel {

class AppState;
class QtPageView;

class WindowHost {
 public:
  // The parent of the part's controls and message boxes.
  virtual QWidget* widget() = 0;
  virtual AppState& app() = 0;
  virtual QLabel* status_line() const = 0;
  // Whether a command runs.
  virtual bool busy() const = 0;
  // Selects the tree entry with this label; false when there is none.
  virtual bool SelectLabel(const QString& label) = 0;
  // The view of a page class (built on first use), or nullptr.
  virtual QtPageView* page(const std::string& class_name) = 0;

  // What the commands show (window thread only): a device outcome in the
  // auto-closing box, a refused page in a plain box, the report, the status
  // line; the reason and notes of the running command, shown after it.
  virtual void ShowOutcome(const QString& text) = 0;
  virtual void ShowPageError(const QString& text) = 0;
  virtual void ShowReport(const QString& text) = 0;
  virtual void ShowStatus(const QString& text) = 0;
  virtual void SetReason(const QString& text) = 0;
  virtual void AddNote(const QString& text) = 0;

  // Runs `work` on the window's command runner, as a command started by
  // `button`; it reports through `ui` and `sinks`.
  using DeviceWork = std::function<CommandResult(CommandUi& ui, const CommandSinks& sinks)>;
  virtual void StartDeviceCommand(QPushButton* button, DeviceWork work) = 0;
  // How the last command ended; a step run after it may change that.
  virtual std::optional<CommandResult> last_result() const = 0;
  virtual void SetLastResult(CommandResult result) = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_WINDOW_HOST_H_

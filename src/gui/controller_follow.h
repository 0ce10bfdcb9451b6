// The window follows the controller it talks to: after a read of a
// controller whose page is not the one shown it offers that page in one
// click; before a write of a page that does not fit the controller last read
// on the port it asks; and "读取到页面" copies a working pole into its page.
// The logic is the core's (app/copy_read, app/controller_sightings); the
// window is reached only through WindowHost.
#ifndef BRANTEL_GUI_CONTROLLER_FOLLOW_H_
#define BRANTEL_GUI_CONTROLLER_FOLLOW_H_

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/controller_sightings.h"
#include "gui/window_host.h"
#include "i18n/tr.h"
#include "link/frame.h"

class QAction;
class QPushButton;
class QToolButton;

namespace brantel {

inline constexpr const char* kReadToPageCommand = N_("读取到页面");
inline constexpr const char* kSwitchPageCommand = N_("切换到该控制器的页面");

class ControllerFollow : public QObject {
  Q_OBJECT

 public:
  // Its controls are made on `window`'s widget; call CommandFinished after
  // every command and PageChanged when another page is shown.
  ControllerFollow(WindowHost& window);

  // The observer for one command: it notes each controller that answers and
  // hands every record on to `log` (may be null).
  CommandObserver* Observe(CommandObserver* log) {
    sightings_.set_next(log);
    return &sightings_;
  }

  QAction* read_to_page_action() const { return read_to_page_; }
  QPushButton* read_to_page_button() const { return read_to_page_button_; }
  // Shown beside the status line while the last controller read is of
  // another page than the one shown.
  QToolButton* switch_button() const { return switch_button_; }
  const ControllerSightings& sightings() const { return sightings_; }

  // "读取到页面": reads the connected controller and fills its page.
  void ReadToPage();
  // Selects the page of the controller the switch button offers.
  void SwitchToOffered();
  // Before a write of the current page: true to go on. Asks when the page
  // does not fit the controller last read on the port the write goes to.
  bool ConfirmWrite();
  // While a command runs, "读取到页面" takes no clicks.
  void SetBusy(bool busy);
  // A command has ended: fills the page of a copy, updates the offer.
  void CommandFinished();
  // Another page is shown: the offer follows.
  void PageChanged() { UpdateOffer(); }

 private:
  void FinishCopy();
  void UpdateOffer();
  // The controller last read on the port a command goes to first.
  std::optional<DetectedController> ControllerOnPort() const;

  WindowHost& window_;
  AppState& app_;
  ControllerSightings sightings_;
  QAction* read_to_page_ = nullptr;
  QPushButton* read_to_page_button_ = nullptr;
  QToolButton* switch_button_ = nullptr;
  std::optional<DetectedController> offered_;
  std::uint64_t seen_serial_ = 0;
  bool copy_pending_ = false;
  FrameBuffer copy_reply_{};
};

}  // namespace brantel

#endif  // BRANTEL_GUI_CONTROLLER_FOLLOW_H_

// The main window: banner, product tree, the page of the selected product
// type under its title, the report box and the two command buttons.
#ifndef BRANTEL_GUI_MAIN_WINDOW_H_
#define BRANTEL_GUI_MAIN_WINDOW_H_

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/write_flow.h"
#include "gui/controller_follow.h"
#include "gui/look.h"
#include "gui/window_host.h"
#include "i18n/tr.h"

class QAction;
class QPixmap;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QToolButton;
class QTreeWidget;

namespace brantel {

class CancellablePort;
class CommandRunner;
class CommissioningActions;
class LogActions;
class FrameTrace;
class MonitorWindow;
class PlanWindow;
class QtCommandUi;
class QtPageView;
class TraceView;

inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 650;
inline constexpr const char* kWindowCaption = "Brantel user v2018.7";
inline constexpr const char* kTraceCommand = N_("通信记录");
inline constexpr const char* kDetailsButton = N_("详情…");

class MainWindow : public QDialog, public WindowHost {
  Q_OBJECT

 public:
  // `port` is the port inside `app` when it can be cancelled (or nullptr):
  // closing the window during a command then cuts the command short.
  explicit MainWindow(AppState& app, CancellablePort* port = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  AppState& app() override { return *app_; }
  LogActions* log_actions() const { return log_actions_; }
  QTreeWidget* tree() const { return tree_; }
  QLabel* title() const { return title_; }
  QLabel* banner() const { return banner_; }
  QPlainTextEdit* report() const { return report_; }
  QPushButton* write_button() const { return write_; }
  QPushButton* read_button() const { return read_; }
  QLabel* status() const { return status_; }
  QAction* factory_code_action() const { return factory_action_; }
  QAction* about_action() const { return about_action_; }
  QAction* trace_action() const { return trace_action_; }
  QAction* monitor_action() const { return monitor_action_; }
  // The monitor window, made on first use (nullptr before).
  MonitorWindow* monitor_window() const { return monitor_; }
  // "夜间计划" (Ctrl+P, the banner menu, the button under the page) and its
  // window, made on first use (nullptr before).
  QAction* plan_action() const { return plan_action_; }
  QPushButton* plan_button() const { return plan_button_; }
  PlanWindow* plan_window() const { return plan_; }
  // The menu behind the button at the right of the banner (also on a
  // right-click on the banner or the page title).
  QMenu* banner_menu() const { return banner_menu_; }
  QToolButton* banner_menu_button() const { return menu_button_; }
  // The trace view, made on first use with every line of the run so far.
  TraceView* trace_view();
  QToolButton* details_button() const { return details_button_; }
  // One line per port the last command tried, with its reason.
  QStringList attempt_details() const { return attempt_details_; }
  // Profiles and the verify option (in the banner's menu).
  CommissioningActions* commissioning() const { return commissioning_; }
  // Following the connected controller: the offer to switch pages, the
  // question before a write and "读取到页面".
  ControllerFollow* follow() const { return follow_.get(); }
  // The banner menu's language entry; its submenu offers 中文 and English.
  QAction* language_action() const { return language_action_; }
  // Stores the language for the next start ("zh" or "en") in the settings
  // file and says so.
  void ChooseLanguage(const std::string& code);
  QWidget* page_host() const { return page_host_; }
  // The page view of a page class (built on first use), or nullptr.
  QtPageView* page(const std::string& class_name) override;
  QtPageView* shown_page() const { return shown_; }

  // Selects the tree entry with this label; false when there is none.
  bool SelectLabel(const QString& label) override;
  // Whether a command runs on its worker thread.
  bool busy() const override;
  // Whether the batch station runs (the window then takes no command).
  bool batch_running() const { return batch_running_; }
  // How the last command that got past its page ended.
  std::optional<CommandResult> last_result() const override { return last_result_; }
  // The read-back of the last write made with "写入后校验" on.
  const std::optional<WriteResult>& last_verify() const { return last_verify_; }
  CommandRunner* runner() const { return runner_; }

  // The handlers of the window's commands.
  void OnWrite();
  void OnRead();
  void OpenFactoryCodeDialog();
  void OpenTraceView();
  void OpenAttemptDetails();
  void OpenMonitor();
  void OpenPlan();

  // What the commands show (window thread only).
  void ShowOutcome(const QString& text) override;
  void ShowPageError(const QString& text) override;
  void ShowReport(const QString& text) override;
  void ShowStatus(const QString& text) override;
  // Why the running command did not do what was asked; stays in the status
  // line after the command until the next one starts.
  void SetReason(const QString& text) override { reason_ = text; }
  // A side note of the running command; shown in the status line after it.
  void AddNote(const QString& text) override { notes_ << text; }
  // The state's load errors and settings warnings, and `extra` ones, in one
  // message box; nothing when there are none.
  void ShowStartupNotes(const std::vector<std::string>& extra = {});

 signals:
  void CommandFinished();

 private:
  // What following the controller uses of the window.
  QWidget* widget() override { return this; }
  QLabel* status_line() const override { return status_; }
  void StartDeviceCommand(QPushButton* button, DeviceWork work) override;
  void SetLastResult(CommandResult result) override { last_result_ = result; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls();
  QtPageView* BuildPage(PageState& state);
  void BuildBannerMenu();
  void ShowBannerMenu(QWidget* source, const QPoint& pos);
  // The status line after a command: its outcome and, on failure, why.
  void ShowCommandSummary();
  void BuildLanguageMenu();
  void FillTree();
  void OnTreeSelectionChanged();
  // One line of the frame trace (window thread only).
  void AddTraceLine(const QString& line);
  // Runs `work` on a worker thread; `button` gets the focus when it ends.
  // Runs `work` on the command runner with this command's log and trace.
  void StartCommand(QPushButton* button, std::function<CommandResult(const CommandSinks&)> work);
  // The log and trace a command started now reports to.
  CommandSinks CommandSinksNow();
  void OnCommandDone(CommandResult result);
  // Enables what may be used now: nothing that starts a command or changes
  // the page while a command or the batch station runs.
  void UpdateEnabled();
  void OnBatchRunning(bool running);
  // The ports the next command may take: the remembered port's device, or
  // every port (empty) when the command may scan.
  std::vector<std::string> CommandDevices() const;
  void RestoreGeometry();

  AppState* app_;
  CancellablePort* port_;
  std::unique_ptr<QtCommandUi> ui_;

  QLabel* banner_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* page_host_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  QPushButton* write_ = nullptr;
  QPushButton* read_ = nullptr;
  QLabel* status_ = nullptr;
  QString reason_;
  QStringList notes_;
  QAction* factory_action_ = nullptr;
  QAction* about_action_ = nullptr;
  CommissioningActions* commissioning_ = nullptr;
  LogActions* log_actions_ = nullptr;
  QAction* trace_action_ = nullptr;
  QAction* monitor_action_ = nullptr;
  MonitorWindow* monitor_ = nullptr;
  QAction* plan_action_ = nullptr;
  QPushButton* plan_button_ = nullptr;
  PlanWindow* plan_ = nullptr;
  // The ports the running command holds from the monitor.
  std::optional<std::vector<std::string>> command_hold_;
  // The ports a running batch holds; the monitor stays off them.
  std::optional<std::vector<std::string>> batch_ports_;
  QMenu* banner_menu_ = nullptr;
  QToolButton* menu_button_ = nullptr;
  QToolButton* details_button_ = nullptr;
  TraceView* trace_view_ = nullptr;
  QStringList trace_lines_;  // kept until the trace view is first made
  std::unique_ptr<FrameTrace> trace_;
  QStringList attempt_details_;
  QString last_outcome_;
  QAction* language_action_ = nullptr;
  std::filesystem::path settings_file_;

  std::map<std::string, QtPageView*> pages_;  // the views built so far
  QtPageView* shown_ = nullptr;

  CommandRunner* runner_ = nullptr;
  QPushButton* command_button_ = nullptr;
  std::optional<CommandResult> last_result_;
  std::optional<WriteResult> last_verify_;
  QString done_status_;  // shown when the running command has ended
  QString verdict_status_;  // shown instead of the outcome (a failed verify)
  bool close_pending_ = false;
  bool batch_running_ = false;
  std::unique_ptr<ControllerFollow> follow_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_MAIN_WINDOW_H_

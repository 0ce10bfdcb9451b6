// The application object of the window program: reads the options, owns the
// shared state (and the built-in simulated controller of --demo) and runs
// the main window until it closes.
#ifndef BRANTEL_GUI_BRANTEL_APP_H_
#define BRANTEL_GUI_BRANTEL_APP_H_

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/settings.h"
#include "i18n/tr.h"

namespace brantel {

class CBrantelDlg;
class CancellablePort;
class ControllerSim;
class SerialPort;

struct GuiOptions {
  AppOptions app;
  bool demo = false;
  int demo_type = 1;
  std::string screenshot;  // hidden: grab the window into this PNG and exit
  bool help = false;
  std::optional<Language> language;  // --lang zh|en
};

// The window's language: --lang, else the settings' lang, else the locale.
Language ChooseGuiLanguage(const GuiOptions& options, const Settings& settings);

// Parses the program's arguments (without the program name). Returns an
// error message for the user, or an empty string.
std::string ParseGuiOptions(const std::vector<std::string>& args, GuiOptions* options);
std::string GuiUsage();

// In Chinese mode, installs Qt's own Chinese texts (standard buttons, the
// edit boxes' context menu) from Qt's translations folder; English is Qt's
// own language. Returns whether they were found and installed.
bool InstallQtTranslations(QCoreApplication* app);

// Whether a window can be opened here; otherwise `why` says what is missing.
// Judged from QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY.
bool HaveDisplay(std::string* why);

class CBrantelApp : public QApplication {
  Q_OBJECT

 public:
  CBrantelApp(int& argc, char** argv, GuiOptions options);
  ~CBrantelApp() override;

  // Builds the state and the window, runs it, and returns the exit code.
  int Run();

 private:
  bool StartDemo(std::string* error);

  GuiOptions options_;
  SerialPort* serial_ = nullptr;     // owned by port_
  CancellablePort* port_ = nullptr;  // owned by state_
  std::unique_ptr<AppState> state_;
  std::unique_ptr<ControllerSim> sim_;
  std::unique_ptr<CBrantelDlg> dlg_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_BRANTEL_APP_H_

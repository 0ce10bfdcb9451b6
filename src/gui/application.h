// The application object of the window program: reads the options, owns the
// shared state (with the in-process simulated controller of --demo) and runs
// the main window until it closes.
#ifndef BRANTEL_GUI_APPLICATION_H_
#define BRANTEL_GUI_APPLICATION_H_

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "gui/gui_options.h"
#include "i18n/tr.h"

namespace brantel {

class MainWindow;
class CancellablePort;

// In Chinese mode, installs Qt's own Chinese texts (standard buttons, the
// edit boxes' context menu) from Qt's translations folder; English is Qt's
// own language. Returns whether they were found and installed.
bool InstallQtTranslations(QCoreApplication* app);

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv, GuiOptions options);
  ~Application() override;

  // Builds the state and the window, runs it, and returns the exit code.
  int Run();

 private:
  GuiOptions options_;
  CancellablePort* port_ = nullptr;  // owned by state_
  std::unique_ptr<AppState> state_;
  std::unique_ptr<MainWindow> main_window_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_APPLICATION_H_

/*
 * Turns the command line into GuiOptions, picks the window's language, checks that a display is
 * set, and runs the main window. Run() builds in a fixed order: the AppState, whose port factory
 * wraps a SerialPort in a CancellablePort and notes raw pointers to both, then with --demo the
 * simulated controller, then the dialog, which gets the state and the cancellable port.
 * StartDemo() relies on the state and on the noted serial pointer, so it cannot come earlier. The
 * destructor takes the same objects down explicitly, starting with the dialog.
 */
#include "gui/brantel_app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>
#include <QTimer>
#include <cstdlib>

#include "app/catalogue.h"
#include "app/last_port.h"
#include "gui/brantel_dlg.h"
#include "gui/command_ui.h"
#include "app/settings.h"
#include "link/factory_code.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "sim/controller_sim.h"
#include "gui/my_msg.h"

namespace brantel {
namespace {

// An unset variable and one set to nothing both come back empty, so callers treat DISPLAY="" like
// no DISPLAY at all.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// "--name VALUE" or "--name=VALUE"; advances `i` past a separate value.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string* value, std::string* error) {
  const std::string& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      // True means "this option was recognised", even when its value is missing; the caller's
      // else-if chain then stops here instead of reporting an unknown argument. Failure is told
      // only through `error`, so each caller tests that before using `value`.
      return true;
    }
    *value = args[++i];
    return true;
  }
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  // "--port=" matches and yields an empty value, which the caller has to reject; "--ports" matches
  // neither form.
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::string GuiUsage() {
  return "usage: brantel [--port DEV]... [--data-dir DIR] [--factory-code DDDDDD]\n"
         "               [--demo [--demo-type N]]\n"
         "  --port DEV           a serial device to scan (repeatable; port n is the n-th)\n"
         "  --data-dir DIR       where the pages keep their last values\n"
         "  --factory-code CODE  the six-digit factory code presented to the controller\n"
         "  --demo               talk to a built-in simulated controller\n"
         "  --demo-type N        the simulated controller's type code, 1 to 10 (default 1)\n"
         "  --lang zh|en         the window's language (default: the lang setting, else\n"
         "                       LC_ALL, LC_MESSAGES, LANG)\n";
}

std::string ParseGuiOptions(const std::vector<std::string>& args, GuiOptions* options) {
  std::string error;
  // The first error ends the loop, but options parsed before it have already been written to
  // `options`.
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--demo") {
      options->demo = true;
    } else if (TakeValue(args, i, "--port", &value, &error)) {
      if (error.empty() && value.empty()) error = "--port needs a device path";
      if (error.empty()) options->app.ports.push_back(value);
    } else if (TakeValue(args, i, "--data-dir", &value, &error)) {
      if (error.empty() && value.empty()) error = "--data-dir needs a directory";
      if (error.empty()) options->app.data_root = value;
    } else if (TakeValue(args, i, "--factory-code", &value, &error)) {
      if (error.empty() && !PackFactoryCode(value)) {
        error = "--factory-code must be six decimal digits, not \"" + value + "\"";
      }
      if (error.empty()) options->app.factory_code = value;
    } else if (TakeValue(args, i, "--demo-type", &value, &error)) {
      // Leaves the loop with the missing-value message intact; going on would overwrite it with
      // the range message below.
      if (!error.empty()) break;
      char* end = nullptr;
      const long type = std::strtol(value.c_str(), &end, 10);
      // `end` must reach the terminator, so "3x" is refused although strtol reads 3 from it. A
      // number too large for long is clamped by strtol and then fails the upper bound.
      if (value.empty() || *end != '\0' || type < 1 || type > 10) {
        error = "--demo-type must be a type code from 1 to 10, not \"" + value + "\"";
      } else {
        options->demo_type = static_cast<int>(type);
      }
    } else if (TakeValue(args, i, "--lang", &value, &error)) {
      if (!error.empty()) break;
      options->language = ParseLanguage(value);
      if (!options->language) error = "--lang must be zh or en, not \"" + value + "\"";
    } else if (TakeValue(args, i, "--screenshot", &value, &error)) {
      if (error.empty() && value.empty()) error = "--screenshot needs a file name";
      if (error.empty()) options->screenshot = value;
    } else {
      error = "unknown argument \"" + arg + "\"";
    }
  }
  // Checked after the loop, so the conflict is found whichever of --demo and --port came first.
  if (error.empty() && options->demo && !options->app.ports.empty()) {
    error = "--demo brings its own port; leave out --port";
  }
  return error;
}

// The first source that names a language wins; the environment is consulted only when both
// optionals are empty.
Language ChooseGuiLanguage(const GuiOptions& options, const Settings& settings) {
  if (options.language) return *options.language;
  if (settings.language) return *settings.language;
  return LanguageFromEnvironment();
}

// The application owns the translator once it is created, so only a failed load deletes it here.
// The current language is read at the time of the call: it has to be set before the application
// object is constructed, because the constructor calls this.
bool InstallQtTranslations(QCoreApplication* app) {
  if (CurrentLanguage() != Language::kChinese) return false;
  auto* translator = new QTranslator(app);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

// A non-empty QT_QPA_PLATFORM decides alone. With "xcb" or "wayland" as its prefix (so
// "wayland-egl" too) the matching display variable must be set; another value, such as
// "offscreen", is accepted without a display. `why` is written only when the result is false.
bool HaveDisplay(std::string* why) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  const bool x11 = !Env("DISPLAY").empty();
  const bool wayland = !Env("WAYLAND_DISPLAY").empty();
  if (!platform.empty()) {
    if (platform.rfind("xcb", 0) == 0 && !x11) {
      *why = "QT_QPA_PLATFORM asks for X11 (xcb) but DISPLAY is unset";
      return false;
    }
    if (platform.rfind("wayland", 0) == 0 && !wayland) {
      *why = "QT_QPA_PLATFORM asks for Wayland but WAYLAND_DISPLAY is unset";
      return false;
    }
    return true;
  }
  if (x11 || wayland) return true;
  *why = "no display found (DISPLAY and WAYLAND_DISPLAY are unset)";
  return false;
}

CBrantelApp::CBrantelApp(int& argc, char** argv, GuiOptions options)
    : QApplication(argc, argv), options_(std::move(options)) {
  setApplicationName("Brantel");
  // No display name: Qt would append it to every dialog caption ("信息提示 — …").
  setWindowIcon(QIcon(":/brantel/icon.png"));
  ApplyBrantelLook();
  InstallQtTranslations(this);
}

CBrantelApp::~CBrantelApp() {
  // The window first (it waits for a running command), then the simulated
  // controller, then the state the command used.
  dlg_.reset();
  sim_.reset();
  state_.reset();
}

// Uses state_ for the factory code and serial_ for the scan list, so the port factory in Run()
// must have run. The simulator has to be started before its path is handed to the serial port as
// the only device to scan.
bool CBrantelApp::StartDemo(std::string* error) {
  ControllerSimOptions sim_options;
  sim_options.type_code = options_.demo_type;
  // The simulated controller holds the code this run presents, so writes pass.
  sim_options.factory_code = UnpackFactoryCode(state_->current_code);
  sim_ = std::make_unique<ControllerSim>(sim_options);
  const Status started = sim_->Start();
  if (!started) {
    *error = started.message;
    return false;
  }
  serial_->SetScanList({sim_->slave_path()});
  return true;
}

int CBrantelApp::Run() {
  options_.app.roots = SystemRootsFromEnvironment();
  // The answering port is tried first by the next run; the demo's own
  // terminal is not worth keeping.
  if (!options_.demo) options_.app.last_port_file = DefaultLastPortFile();
  // The serial port is wrapped so that closing the window can cut a command
  // short. The demo replaces the scan list with its simulated controller.
  state_ = std::make_unique<AppState>(options_.app, [this](std::vector<std::string> scan_list) {
    // Starts the demo with an empty list, so no real device can be scanned before StartDemo()
    // supplies the simulator's path.
    if (options_.demo) scan_list.clear();
    auto serial = std::make_unique<SerialPort>(std::move(scan_list));
    serial->set_procfs_root(options_.app.roots.procfs);
    // Both raw pointers are taken before the unique_ptr is moved or returned; afterwards the local
    // owner no longer holds the object.
    serial_ = serial.get();
    auto port = std::make_unique<CancellablePort>(std::move(serial));
    port_ = port.get();
    return port;
  });

  std::string demo_error;
  if (options_.demo && !StartDemo(&demo_error)) {
    ShowPlainMessage(nullptr, QString::fromStdString("--demo: " + demo_error));
    return 1;
  }

  dlg_ = std::make_unique<CBrantelDlg>(*state_, port_);
  if (options_.demo) {
    // Open on the product type the simulated controller plays, so a first
    // write is accepted.
    for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
      // Entries with children are passed over, and the first remaining entry with the demo's type
      // code is selected.
      if (!entry.has_children && entry.type_code == options_.demo_type) {
        dlg_->SelectLabel(QString::fromStdString(entry.label));
        break;
      }
    }
  }
  dlg_->show();

  if (!options_.screenshot.empty()) {
    // Grab once the window has been laid out and painted, then leave.
    const QString file = QString::fromStdString(options_.screenshot);
    // Stays 1 if the event loop ends before the grab. The timer's lambda writes to this local by
    // reference, which works because exec() keeps this frame alive until the loop ends.
    int code = 1;
    QTimer::singleShot(500, this, [this, file, &code] {
      code = dlg_->grab().save(file, "PNG") ? 0 : 1;
      dlg_->close();
      quit();
    });
    exec();
    return code;
  }

  // A zero delay queues the notes until dlg_->exec() runs its event loop. With the dialog as
  // context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, dlg_.get(), [this] { dlg_->ShowStartupNotes(); });
  return dlg_->exec();
}

}  // namespace brantel

#include "gui/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include "pages/catalogue.h"
#include "app/last_port.h"
#include "app/settings.h"
#include "app/version.h"
#include "gui/main_window.h"
#include "gui/command_ui.h"
#include "gui/control_dump.h"
#include "gui/timed_message_box.h"
#include "link/factory_code.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "platform/text.h"
#include "sim/sim_port.h"

namespace brantel {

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

Application::Application(int& argc, char** argv, GuiOptions options)
    : QApplication(argc, argv), options_(std::move(options)) {
  setApplicationName("Brantel");
  setApplicationVersion(kVersion);
  // No display name: Qt would append it to every dialog caption ("信息提示 — …").
  ApplyBrantelLook(!options_.style_given);
  setWindowIcon(ProgramIcon());
  InstallQtTranslations(this);
}

Application::~Application() {
  // The window first (it waits for a running command), then the state the
  // command used (with the port and its simulated controller).
  main_window_.reset();
  state_.reset();
}

int Application::Run() {
  options_.app.roots = SystemRootsFromEnvironment();
  // The answering port is tried first by the next run; the demo's
  // in-process port is no device worth keeping.
  if (!options_.demo) options_.app.last_port_file = DefaultLastPortFile();
  // The serial port is wrapped so that closing the window can cut a command
  // short. The demo puts a simulated controller in-process in its place, as
  // port 1 ("demo").
  std::string demo_error;
  SimPort* demo_port = nullptr;
  state_ = std::make_unique<AppState>(options_.app, [&](ScanListSource scan_list) {
    std::unique_ptr<Port> inner;
    if (options_.demo) {
      ControllerSimOptions sim_options;
      sim_options.type_code = options_.demo_type;
      // Its measurements change like a street light's, for the monitor to show.
      sim_options.living = true;
      if (const Status valid = ValidateSimOptions(sim_options); !valid) {
        demo_error = valid.message;
      }
      auto sim = std::make_unique<SimPort>(std::move(sim_options));
      demo_port = sim.get();
      inner = std::move(sim);
    } else {
      auto serial = std::make_unique<SerialPort>(std::move(scan_list));
      serial->set_roots(options_.app.roots);
      inner = std::move(serial);
    }
    auto port = std::make_unique<CancellablePort>(std::move(inner));
    port_ = port.get();
    return port;
  });
  if (!demo_error.empty()) {
    ShowPlainMessage(nullptr, QString::fromStdString("--demo: " + demo_error));
    return 1;
  }
  // The simulated controller holds the code this run presents, so writes pass.
  if (demo_port != nullptr) {
    demo_port->engine().SetCurrentCode(state_->current_code);
    // The monitor reaches the same controller on a line of its own.
    state_->device_port = [demo_port](const std::string&) -> std::unique_ptr<Port> {
      return demo_port->SecondLine();
    };
  }
  state_->simulated_controller = options_.demo;

  main_window_ = std::make_unique<MainWindow>(*state_, port_);
  if (options_.demo) {
    // Open on the product type the simulated controller plays, so a first
    // write is accepted.
    for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
      if (!entry.has_children && entry.type_code == options_.demo_type) {
        main_window_->SelectLabel(QString::fromStdString(entry.label));
        break;
      }
    }
  }
  main_window_->show();
  if (!options_.control_dump.isEmpty()) new ControlDumper(options_.control_dump, this);

  if (!options_.screenshot.empty()) {
    // Grab once the window has been laid out and painted, then leave.
    const QString file = QString::fromStdString(options_.screenshot);
    int code = 1;
    QTimer::singleShot(500, this, [this, file, &code] {
      code = main_window_->grab().save(file, "PNG") ? 0 : 1;
      main_window_->close();
      quit();
    });
    exec();
    return code;
  }

  QTimer::singleShot(0, main_window_.get(), [this] { main_window_->ShowStartupNotes(); });
  return main_window_->exec();
}

}  // namespace brantel

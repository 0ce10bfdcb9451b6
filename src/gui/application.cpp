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
#include "gui/timed_message_box.h"
#include "link/factory_code.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "platform/text.h"
#include "sim/controller_sim.h"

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

CBrantelApp::CBrantelApp(int& argc, char** argv, GuiOptions options)
    : QApplication(argc, argv), options_(std::move(options)) {
  setApplicationName("Brantel");
  setApplicationVersion(kVersion);
  // No display name: Qt would append it to every dialog caption ("信息提示 — …").
  ApplyBrantelLook(!options_.style_given);
  setWindowIcon(ProgramIcon());
  InstallQtTranslations(this);
}

CBrantelApp::~CBrantelApp() {
  // The window first (it waits for a running command), then the simulated
  // controller, then the state the command used.
  dlg_.reset();
  sim_.reset();
  state_.reset();
}

bool CBrantelApp::StartDemo(std::string* error) {
  ControllerSimOptions sim_options;
  sim_options.type_code = options_.demo_type;
  // The simulated controller holds the code this run presents, so writes pass.
  sim_options.factory_code = UnpackFactoryCode(state_->current_code);
  // Its measurements change like a street light's, for the monitor to show.
  sim_options.living = true;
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
  state_ = std::make_unique<AppState>(options_.app, [this](ScanListSource scan_list) {
    if (options_.demo) scan_list = nullptr;
    auto serial = std::make_unique<SerialPort>(std::move(scan_list));
    serial->set_roots(options_.app.roots);
    serial_ = serial.get();
    auto port = std::make_unique<CancellablePort>(std::move(serial));
    port_ = port.get();
    return port;
  });

  state_->simulated_controller = options_.demo;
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
    int code = 1;
    QTimer::singleShot(500, this, [this, file, &code] {
      code = dlg_->grab().save(file, "PNG") ? 0 : 1;
      dlg_->close();
      quit();
    });
    exec();
    return code;
  }

  QTimer::singleShot(0, dlg_.get(), [this] { dlg_->ShowStartupNotes(); });
  return dlg_->exec();
}

}  // namespace brantel

// Helpers shared by the window tests: a main window on a fresh data
// directory, a closer for modal boxes and the artefact directory for
// screenshots. Portable: the Windows build's window tests use it too (the
// scripted controller on a pseudo-terminal is in pty_responder.h).
#ifndef BRANTEL_TESTS_GUI_GUI_SUPPORT_H_
#define BRANTEL_TESTS_GUI_GUI_SUPPORT_H_

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "gui/main_window.h"
#include "gui/page_view.h"
#include "sim/sim_engine.h"
#include "test_controller.h"

namespace brantel::testing {

// A port path that never exists, so no test ever reaches a real device.
inline const char* kNoSuchPort = "/nonexistent/brantel-test-port";
inline const char* kStartCode = "582906";

// Application state on a fresh temporary data directory with an explicit
// port list and factory code, so no user settings or devices are involved.
struct Session {
  QTemporaryDir dir;
  std::unique_ptr<AppState> app;

  explicit Session(std::vector<std::string> ports = {kNoSuchPort}, PortFactory make_port = {},
                   DevicePortFactory device_port = {}) {
    AppOptions options;
    options.data_root = dir.path().toStdString();
    options.ports = std::move(ports);
    options.factory_code = kStartCode;
    app = std::make_unique<AppState>(options, make_port);
    app->link.reply_timeout_ms = 400;
    app->device_port = std::move(device_port);
  }
};

// A simulated controller of `type_code` that knows the tests' factory code
// and answers without pacing.
inline ControllerSimOptions FastSimOptions(int type_code) {
  ControllerSimOptions options;
  options.type_code = type_code;
  options.factory_code = kStartCode;
  options.byte_time = std::chrono::microseconds(0);
  return options;
}

// A shown main window over a Session.
struct Window {
  Session session;
  std::unique_ptr<MainWindow> main_window;

  explicit Window(std::vector<std::string> ports = {kNoSuchPort}) : session(std::move(ports)) {
    Show();
  }
  // A window that reaches `controller`.
  explicit Window(const TestController& controller)
      : session(controller.ports(), controller.port_factory(), controller.device_port_factory()) {
    Show();
  }
  void Show() {
    main_window = std::make_unique<MainWindow>(*session.app);
    main_window->show();
    QApplication::setActiveWindow(main_window.get());
    (void)QTest::qWaitForWindowExposed(main_window.get());
  }
  AppState& app() { return *session.app; }
  QtPageView* Page(const char* class_name) { return main_window->page(class_name); }
};

// What a modal box showed: its class, caption and message text.
struct SeenModal {
  QString class_name;
  QString caption;
  QString text;
};

inline QString ModalText(QWidget* w) {
  if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
  if (auto* label = w->findChild<QLabel*>("1039")) return label->text();
  return QString();
}

// Polls for modal boxes and hands each new one to `handle` (default: record
// and close it). Lives as long as the test needs it.
class ModalCloser : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;
  explicit ModalCloser(Handler handle = {}) : handle_(std::move(handle)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  const std::vector<SeenModal>& seen() const { return seen_; }

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible() || handled_.contains(w)) return;
    handled_.append(QPointer<QWidget>(w));
    seen_.push_back({w->metaObject()->className(), w->windowTitle(), ModalText(w)});
    if (handle_) {
      handle_(w);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->accept();
    } else {
      w->close();
    }
  }

  Handler handle_;
  QTimer timer_;
  QList<QPointer<QWidget>> handled_;
  std::vector<SeenModal> seen_;
};

inline QString ArtifactPath(const QString& name) {
  QDir().mkpath(BRANTEL_ARTIFACT_DIR);
  return QString(BRANTEL_ARTIFACT_DIR) + "/" + name;
}

}  // namespace brantel::testing

#endif  // BRANTEL_TESTS_GUI_GUI_SUPPORT_H_

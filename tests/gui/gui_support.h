// Helpers shared by the window tests: a main window on a fresh data
// directory, a closer for modal boxes, a scripted controller on a
// pseudo-terminal, and the artefact directory for screenshots.
#ifndef BRANTEL_TESTS_GUI_GUI_SUPPORT_H_
#define BRANTEL_TESTS_GUI_GUI_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
#include "sim/controller_sim.h"

namespace brantel::testing {

// A port path that never exists, so no test ever reaches a real device.
inline const char* kNoSuchPort = "/nonexistent/brantel-test-port";
inline const char* kStartCode = "582906";

// Application state on a fresh temporary data directory with an explicit
// port list and factory code, so no user settings or devices are involved.
struct Session {
  QTemporaryDir dir;
  std::unique_ptr<AppState> app;

  explicit Session(std::vector<std::string> ports = {kNoSuchPort}) {
    AppOptions options;
    options.data_root = dir.path().toStdString();
    options.ports = std::move(ports);
    options.factory_code = kStartCode;
    app = std::make_unique<AppState>(options);
    app->link.reply_timeout_ms = 400;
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
  std::unique_ptr<CBrantelDlg> dlg;

  explicit Window(std::vector<std::string> ports = {kNoSuchPort}) : session(std::move(ports)) {
    dlg = std::make_unique<CBrantelDlg>(*session.app);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    (void)QTest::qWaitForWindowExposed(dlg.get());
  }
  AppState& app() { return *session.app; }
  QtPageView* Page(const char* class_name) { return dlg->page(class_name); }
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

// A scripted controller on the master side of a pseudo-terminal: collects
// every complete frame the program sends and answers it with `reply`.
class PtyResponder {
 public:
  using Reply = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;

  explicit PtyResponder(Reply reply, int delay_ms = 0)
      : reply_(std::move(reply)), delay_ms_(delay_ms) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    struct termios raw {};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    path_ = name;
    thread_ = std::thread([this] { Serve(); });
  }
  ~PtyResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyResponder(const PtyResponder&) = delete;
  PtyResponder& operator=(const PtyResponder&) = delete;

  const std::string& path() const { return path_; }
  std::vector<std::vector<std::uint8_t>> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  void Serve() {
    std::vector<std::uint8_t> pending;
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
      std::uint8_t chunk[256];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) continue;
      pending.insert(pending.end(), chunk, chunk + n);
      // Drop bytes until a header; answer every complete frame.
      while (pending.size() >= 2 && !(pending[0] == 0xFF && pending[1] == 0x55)) {
        pending.erase(pending.begin());
      }
      if (pending.size() < 4) continue;
      const std::size_t length = pending[2] * 256u + pending[3] + 4u;
      if (pending.size() < length) continue;
      std::vector<std::uint8_t> frame(pending.begin(), pending.begin() + length);
      pending.erase(pending.begin(), pending.begin() + length);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
      }
      const std::vector<std::uint8_t> answer = reply_(frame);
      if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
      if (!answer.empty()) (void)!write(master_, answer.data(), answer.size());
    }
  }

  Reply reply_;
  int delay_ms_;
  int master_ = -1;
  int slave_ = -1;  // held open so the line never hangs up between opens
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::thread thread_;
};

}  // namespace brantel::testing

#endif  // BRANTEL_TESTS_GUI_GUI_SUPPORT_H_

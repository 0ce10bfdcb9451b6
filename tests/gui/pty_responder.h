// A scripted controller on a pseudo-terminal for the window tests (POSIX).
#ifndef BRANTEL_TESTS_GUI_PTY_RESPONDER_H_
#define BRANTEL_TESTS_GUI_PTY_RESPONDER_H_

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brantel::testing {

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

#endif  // BRANTEL_TESTS_GUI_PTY_RESPONDER_H_

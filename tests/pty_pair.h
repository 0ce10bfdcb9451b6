// Pseudo-terminal pairs for tests. The code under test opens the device path
// (the slave side); the test plays the controller on the master side, by
// writing scripted chunks with delays or by answering from a thread.
// Never use a real serial device in a test: only these.
#ifndef BRANTEL_TESTS_PTY_PAIR_H_
#define BRANTEL_TESTS_PTY_PAIR_H_

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brantel::testing {

using Bytes = std::vector<std::uint8_t>;

// Writes all of `bytes` to `fd`, waiting while the pty buffer is full.
inline bool WriteAllTo(int fd, const std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

// One pty pair, both ends raw and close-on-exec; both are closed on
// destruction. The slave stays open here for the pair's lifetime, so the
// master never sees a hang-up while the code under test opens and closes
// the device path.
class PtyPair {
 public:
  PtyPair() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      error_ = std::string("openpty: ") + std::strerror(errno);
      master_ = slave_ = -1;
      return;
    }
    device_ = name;
    for (int fd : {master_, slave_}) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      termios tio{};
      if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
      }
    }
    // Non-blocking master: reads in helpers never hang a test.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    CloseMaster();
    CloseSlave();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& error() const { return error_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // The path the code under test opens, e.g. "/dev/pts/3".
  const std::string& device() const { return device_; }

  // Closing the master makes the device vanish, like an unplugged adapter.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void CloseSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }

  // As if the controller sent `bytes`.
  bool Send(const Bytes& bytes) const { return WriteAllTo(master_, bytes.data(), bytes.size()); }

  // What the code under test sent, collected until `count` bytes are in or
  // `timeout_ms` has passed.
  Bytes Receive(std::size_t count, int timeout_ms) const {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{master_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::string error_;
};

// One piece of a scripted transmission: wait `delay_ms`, then send `bytes`.
struct Chunk {
  int delay_ms = 0;
  Bytes bytes;
};

// Sends chunks to `fd` from a thread, each after its delay (counted from the
// previous chunk). Joins on destruction.
class ScriptedWriter {
 public:
  ScriptedWriter(int fd, std::vector<Chunk> chunks)
      : thread_([fd, chunks = std::move(chunks)] {
          for (const Chunk& chunk : chunks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delay_ms));
            WriteAllTo(fd, chunk.bytes.data(), chunk.bytes.size());
          }
        }) {}
  ~ScriptedWriter() { Join(); }
  ScriptedWriter(const ScriptedWriter&) = delete;
  ScriptedWriter& operator=(const ScriptedWriter&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Plays a device on the master side from a thread: every time bytes arrive
// they are appended to `pending` and the handler is called; it may consume
// from `pending` and returns the bytes to send back (possibly none).
class PtyResponder {
 public:
  using Handler = std::function<Bytes(Bytes& pending)>;

  PtyResponder(int master_fd, Handler handler)
      : thread_([this, master_fd, handler = std::move(handler)] {
          Bytes pending;
          while (!stop_) {
            pollfd pfd{master_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            if ((pfd.revents & POLLIN) == 0) {
              // Hang-up or a closed master: nothing more to answer.
              if ((pfd.revents & (POLLNVAL | POLLERR)) != 0) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              continue;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_fd, buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.insert(pending.end(), buffer, buffer + n);
            const Bytes reply = handler(pending);
            if (!reply.empty()) WriteAllTo(master_fd, reply.data(), reply.size());
          }
        }) {}
  ~PtyResponder() { Stop(); }
  PtyResponder(const PtyResponder&) = delete;
  PtyResponder& operator=(const PtyResponder&) = delete;

  // Stops the thread; call before closing the master it serves.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brantel::testing

#endif  // BRANTEL_TESTS_PTY_PAIR_H_

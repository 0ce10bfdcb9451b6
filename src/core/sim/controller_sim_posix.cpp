#include "sim/controller_sim.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "i18n/tr.h"

namespace brantel {

namespace {

// Replies go out in chunks of this many bytes, each after the time the line
// takes for it.
constexpr std::size_t kChunkBytes = 8;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void MakeRaw(int fd) {
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  tcsetattr(fd, TCSANOW, &tio);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ControllerSim::ControllerSim(ControllerSimOptions options)
    : options_(options), engine_(std::move(options)) {}

ControllerSim::~ControllerSim() {
  Stop();
  if (thread_.joinable()) thread_.join();
  CloseAll();
}

Status ControllerSim::Start() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (started_) return Status::Fail(Tr("模拟控制器已启动"));
  Status valid = ValidateSimOptions(options_);
  if (!valid) return valid;

  auto fail = [this](std::string message) {
    CloseAll();
    slave_path_.clear();
    return Status::Fail(std::move(message));
  };

  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) return fail(Errno("posix_openpt"));
  if (grantpt(master_fd_) != 0) return fail(Errno("grantpt"));
  if (unlockpt(master_fd_) != 0) return fail(Errno("unlockpt"));
  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) != 0) return fail(Errno("ptsname"));
  slave_path_ = name;

  // Holding the slave side open keeps the master from seeing a hang-up each
  // time a client closes the line, and lets us put the line in raw mode once.
  slave_hold_fd_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_hold_fd_ < 0) return fail(Errno(name));
  MakeRaw(slave_hold_fd_);
  const int flags = fcntl(master_fd_, F_GETFL);
  if (flags < 0 || fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(Errno("fcntl"));
  }
  if (pipe2(wake_fd_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(Errno("pipe2"));
  // A client that set the terminal's exclusive flag and went away would leave
  // everybody but root locked out; the flag is cleared once no client has the
  // terminal open. Without the watch the simulator still serves.
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ < 0 || inotify_add_watch(watch_fd_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    Log(Errno("inotify"));
    CloseFd(watch_fd_);
  }

  started_ = true;
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return Status::Ok();
}

void ControllerSim::Stop() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (!started_ || stopped_) return;
  stopped_ = true;
  const char wake = 'x';
  while (write(wake_fd_[1], &wake, 1) < 0 && errno == EINTR) {
  }
  // Called from the serving thread itself (a log callback): the loop ends on
  // its own and the destructor joins it.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  if (thread_.joinable()) thread_.join();
  running_ = false;
  CloseAll();
}

void ControllerSim::CloseAll() {
  CloseFd(slave_hold_fd_);
  CloseFd(master_fd_);
  CloseFd(wake_fd_[0]);
  CloseFd(wake_fd_[1]);
  CloseFd(watch_fd_);
}

bool ControllerSim::OthersHoldTerminal() const {
  const pid_t self = getpid();
  // Whether process `pid` has the terminal open (ours: other than through
  // our own hold on it).
  auto holds = [&](long pid) {
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) return false;
    bool found = false;
    while (const dirent* fd_entry = readdir(fds)) {
      if (fd_entry->d_name[0] == '.') continue;
      if (pid == self && std::atoi(fd_entry->d_name) == slave_hold_fd_) continue;
      char target[256];
      const ssize_t n = readlinkat(dirfd(fds), fd_entry->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (slave_path_ == target) {
        found = true;
        break;
      }
    }
    closedir(fds);
    return found;
  };
  // A client in this process (a test's or a benchmark's) is found without
  // reading every other process's descriptors, which costs milliseconds of
  // CPU on a busy machine each time a client closes.
  if (holds(self)) return true;
  // Every process's open descriptors, as far as we may see them: those of our
  // own user are always visible, and a client of another user could not
  // have opened our terminal in the first place unless privileged.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;  // unknown: leave the flag alone
  bool held = false;
  while (!held) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    held = holds(pid);
  }
  closedir(proc);
  return held;
}

void ControllerSim::OnTerminalEvents() {
  // inotify merges identical events that follow each other, so the events
  // only say that something happened; who still holds the terminal is
  // looked up afresh after every close.
  alignas(inotify_event) char events[4096];
  bool closed = false;
  for (;;) {
    const ssize_t got = read(watch_fd_, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW)) closed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (!closed) return;
  // Cleared through our own descriptor of the terminal: the flag belongs to
  // the terminal, not to the descriptor that set it.
  int exclusive = 0;
  if (ioctl(slave_hold_fd_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
  if (OthersHoldTerminal()) return;
  if (ioctl(slave_hold_fd_, TIOCNXCL) == 0) {
    Log("cleared the exclusive flag left by the last client");
  } else {
    Log(Errno("TIOCNXCL"));
  }
}

std::vector<std::vector<std::uint8_t>> ControllerSim::ReceivedFrames() const {
  return engine_.ReceivedFrames();
}

ParamBlock ControllerSim::StoredBlock() const { return engine_.StoredBlock(); }

FactoryCode ControllerSim::CurrentCode() const { return engine_.CurrentCode(); }

void ControllerSim::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void ControllerSim::Serve() {
  std::uint8_t buffer[256];
  for (;;) {
    struct pollfd fds[3] = {
        {master_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}, {watch_fd_, POLLIN, 0}};
    // With a partial frame waiting, wake up now and then to drop it if stale.
    const int timeout_ms = engine_.HasPartialFrame() ? 100 : -1;
    const int ready = poll(fds, watch_fd_ >= 0 ? 3 : 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log(Errno("poll"));
      break;
    }
    if (fds[1].revents != 0) break;  // Stop()
    if (watch_fd_ >= 0 && (fds[2].revents & POLLIN)) OnTerminalEvents();
    engine_.DropStale(SimEngine::Clock::now());
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(master_fd_, buffer, sizeof buffer);
      if (got > 0) {
        const auto now = SimEngine::Clock::now();
        if (!engine_.HasPartialFrame()) frame_start_ = now;
        const std::vector<std::uint8_t> reply =
            engine_.Receive(buffer, static_cast<std::size_t>(got), now);
        if (!reply.empty() && options_.pace_requests && options_.byte_time.count() > 0) {
          // The request's own time on the line.
          std::this_thread::sleep_until(
              frame_start_ + options_.byte_time * static_cast<int>(engine_.LastFrameLength()));
        }
        if (!reply.empty()) SendPaced(reply.data(), reply.size());
      } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        // Not expected while we hold the slave open; avoid a busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void ControllerSim::SendPaced(const std::uint8_t* data, std::size_t count) {
  const bool adapter = options_.latency_timer.count() > 0;
  const std::size_t step = adapter ? kUsbPacketBytes : kChunkBytes;
  // The line keeps its own clock: each chunk is due when its last byte would
  // have crossed, counted from the reply's start, so a late wake-up of this
  // thread does not slow the bytes after it (a UART sends at its baud rate
  // whatever the CPU is doing).
  const auto start = SimEngine::Clock::now();
  std::size_t sent = 0;
  while (sent < count) {
    const std::size_t chunk =
        options_.byte_time.count() > 0 || adapter ? std::min(step, count - sent) : count - sent;
    auto due = start + options_.byte_time * static_cast<int>(sent + chunk);
    // A partial packet waits in the adapter for its latency timer.
    if (adapter && chunk < kUsbPacketBytes) due += options_.latency_timer;
    if (options_.byte_time.count() > 0 || adapter) std::this_thread::sleep_until(due);
    std::size_t done = 0;
    while (done < chunk) {
      const ssize_t wrote = write(master_fd_, data + sent + done, chunk - done);
      if (wrote > 0) {
        done += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && errno == EAGAIN) {
        struct pollfd out = {master_fd_, POLLOUT, 0};
        if (poll(&out, 1, 200) > 0) continue;
      }
      Log("reply cut short: " + Errno("write"));
      return;
    }
    sent += chunk;
  }
}

}  // namespace brantel

#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "link/port_list.h"
#include "link/wake_signal.h"

namespace brantel {
namespace {

constexpr int kWriteLimitMs = 1000;

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Waits for `events` on `fd` until `deadline_ms` (NowMs() scale), retrying
// on EINTR. Returns the revents seen, 0 on time-out, -1 on failure.
int PollUntil(int fd, short events, std::uint64_t deadline_ms) {
  for (;;) {
    const std::uint64_t now = NowMs();
    const int wait_ms = now >= deadline_ms ? 0 : static_cast<int>(deadline_ms - now);
    pollfd pfd{fd, events, 0};
    const int rc = poll(&pfd, 1, wait_ms);
    if (rc > 0) return pfd.revents;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// The errors a tty gives once its device is gone: a hung-up tty (an unplugged
// USB adapter, a pty whose master was closed) answers EIO; a device removed
// under an open descriptor may answer ENXIO or ENODEV.
bool GoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

bool BaudToSpeed(int baud, speed_t* speed) {
  static constexpr std::pair<int, speed_t> kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},         {134, B134},
      {150, B150},       {200, B200},       {300, B300},         {600, B600},
      {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000},
  };
  for (const auto& [rate, value] : kSpeeds) {
    if (rate == baud) {
      *speed = value;
      return true;
    }
  }
  return false;
}

}  // namespace

TickSource MonotonicTicks() {
  // Truncated to 32 bits: the counter wraps like a platform tick count.
  return [] { return static_cast<std::uint32_t>(NowMs()); };
}

struct SerialPort::Native {
  int fd = -1;
  bool have_saved = false;
  termios saved{};  // restored on close
};

SerialPort::SerialPort(std::vector<std::string> scan_list)
    : scan_list_(std::move(scan_list)), native_(std::make_unique<Native>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return native_->fd >= 0; }

int SerialPort::PortCount() const {
  return static_cast<int>(std::min<std::size_t>(scan_list().size(), kMaxPorts));
}

std::string SerialPort::DeviceName(int port_number) const {
  if (port_number < 1 || port_number > PortCount()) return "";
  return scan_list()[static_cast<std::size_t>(port_number - 1)];
}

Status SerialPort::Open(int port_number, int baud) {
  if (IsOpen()) return Status::Ok();  // the earlier settings stay
  disconnected_ = false;
  const std::string path = DeviceName(port_number);
  if (path.empty()) {
    return OpenRefused("port " + std::to_string(port_number), StatusCode::kMissing,
                       "no such device in the port list");
  }
  speed_t speed = B0;
  if (!BaudToSpeed(baud, &speed)) {
    return OpenRefused(path, StatusCode::kFailed, "unsupported baud rate " + std::to_string(baud));
  }
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    StatusCode code = StatusCode::kFailed;
    if (error == ENOENT || error == ENODEV || error == ENXIO) code = StatusCode::kMissing;
    if (error == EACCES || error == EPERM) code = StatusCode::kDenied;
    // TIOCEXCL set by another program refuses later opens with EBUSY.
    if (error == EBUSY) code = StatusCode::kBusy;
    return OpenRefused(path, code, std::strerror(error));
  }
  bool exclusive = false;
  // Gives the descriptor up (and the exclusive flag it set) on a refusal.
  auto refuse = [&](StatusCode code, const std::string& reason) {
    if (exclusive) ioctl(fd, TIOCNXCL);
    close(fd);
    return OpenRefused(path, code, reason);
  };
  auto fail = [&](const std::string& reason) { return refuse(StatusCode::kFailed, reason); };
  // Exclusive use: the lock keeps out any other program that locks the
  // device the same way, TIOCEXCL keeps out later opens by ordinary users.
  // The lock comes first so a refused open never clears the holder's flag.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return refuse(StatusCode::kBusy, "in use by another program");
    return fail(std::strerror(errno));
  }
  if (ioctl(fd, TIOCEXCL) != 0) return fail(std::strerror(errno));
  exclusive = true;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return fail(std::strerror(errno));
  termios settings = saved;
  cfmakeraw(&settings);  // 8 data bits, no parity, no translation
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~CSTOPB;
  settings.c_cc[VMIN] = 0;  // reads return at once with what has arrived
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    return fail(std::strerror(errno));
  }
  // tcsetattr succeeds when any part was taken; check the parts that matter.
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) return fail(std::strerror(errno));
  if (cfgetospeed(&applied) != speed || (applied.c_cflag & CSIZE) != CS8 ||
      (applied.c_cflag & (PARENB | CSTOPB)) != 0) {
    return fail("line settings not accepted");
  }
  tcflush(fd, TCIOFLUSH);
  native_->fd = fd;
  native_->saved = saved;
  native_->have_saved = true;
  return Status::Ok();
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  const int fd = native_->fd;
  native_->fd = -1;
  if (native_->have_saved) tcsetattr(fd, TCSANOW, &native_->saved);
  native_->have_saved = false;
  // The exclusive flag belongs to the tty, not to this descriptor: clear it
  // so the device can be opened again while others still hold it.
  ioctl(fd, TIOCNXCL);
  // On Linux the descriptor is released even when close reports EINTR.
  close(fd);
}

std::uint32_t SerialPort::Write(const std::uint8_t* data, std::uint32_t count) {
  if (!IsOpen()) return 0;
  // Every request starts with empty queues: no old byte can join the reply.
  tcflush(native_->fd, TCIOFLUSH);
  const std::uint64_t deadline = NowMs() + kWriteLimitMs;
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(native_->fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (GoneError(errno)) disconnected_ = true;
      break;
    }
    const int revents = PollUntil(native_->fd, POLLOUT, deadline);
    if (revents > 0 && (revents & POLLHUP) != 0) disconnected_ = true;
    if (revents <= 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  return done;
}

int SerialPort::Waiting() {
  if (!IsOpen()) return -1;
  int waiting = 0;
  if (ioctl(native_->fd, FIONREAD, &waiting) != 0) {
    if (GoneError(errno)) disconnected_ = true;
    return -1;
  }
  if (waiting < 0) return -1;
  if (waiting == 0) {
    // A vanished device (unplugged adapter, closed pty master) may report a
    // hang-up rather than a failing query: count it as a failure, and a
    // hang-up as the device gone (CLOCAL is set, so a carrier drop is none).
    pollfd pfd{native_->fd, POLLIN, 0};
    int rc;
    do {
      rc = poll(&pfd, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0 && (pfd.revents & POLLHUP) != 0) disconnected_ = true;
    if (rc < 0 || (rc > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)) return -1;
  }
  return waiting;
}

int SerialPort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  if (!IsOpen()) return -1;
  if (limit == 0) return 0;
  for (;;) {
    const ssize_t n = read(native_->fd, buffer, limit);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (GoneError(errno)) disconnected_ = true;
    return -1;
  }
}

void SerialPort::WaitForInput(std::uint32_t max_ms) {
  if (!IsOpen()) return;
  if (wake_ == nullptr || wake_->fd() < 0) {
    PollUntil(native_->fd, POLLIN, NowMs() + max_ms);
    return;
  }
  const std::uint64_t deadline = NowMs() + max_ms;
  for (;;) {
    const std::uint64_t now = NowMs();
    const int wait_ms = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pollfd pfds[2] = {{native_->fd, POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
    const int rc = poll(pfds, 2, wait_ms);
    if (rc >= 0 || errno != EINTR) return;
  }
}

bool SerialPort::SetWakeSignal(const WakeSignal* signal) {
  wake_ = signal;
  return signal == nullptr || signal->ok();
}

}  // namespace brantel

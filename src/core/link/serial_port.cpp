#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "link/frame.h"
#include "link/lock_holder.h"
#include "link/port_list.h"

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

int ReceiveFrame(ByteSource& source, std::uint8_t* buffer, std::uint32_t capacity,
                 std::uint32_t timeout_ms, int* frame_length, const TickSource& ticks,
                 ReceiveDetail* detail) {
  ReceiveDetail unused;
  ReceiveDetail& d = detail != nullptr ? *detail : unused;
  d = ReceiveDetail{};
  auto end = [&d](ReceiveFault fault, int result) {
    d.fault = fault;
    return result;
  };
  const TickSource now = ticks ? ticks : MonotonicTicks();
  std::uint32_t start = now();
  std::uint32_t received = 0;
  bool header_seen = false;
  std::uint32_t total = 0;  // L + 4, once the length field is in
  for (;;) {
    const int waiting = source.Waiting();
    if (waiting < 0) return end(ReceiveFault::kStatusFailed, kFrameError);
    // Unsigned difference: a wrap of the counter does not look like a time-out.
    const std::uint32_t elapsed = now() - start;
    if (elapsed > timeout_ms) return end(ReceiveFault::kTimeout, kFrameTimeout);
    // Sleep until input or until just past the time-out, never spin.
    const std::uint32_t left = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{timeout_ms} - elapsed + 1, UINT32_MAX));
    if (waiting == 0) {
      source.WaitForInput(left);
      continue;
    }
    const std::uint32_t space = capacity - received;
    // Nothing more fits, and no frame completed.
    if (space == 0) return end(ReceiveFault::kTooLong, kFrameError);
    const int got =
        source.ReadSome(buffer + received, std::min(static_cast<std::uint32_t>(waiting), space));
    if (got < 0) return end(ReceiveFault::kReadFailed, kFrameError);
    if (got == 0) {
      source.WaitForInput(left);
      continue;
    }
    received += std::min(static_cast<std::uint32_t>(got), space);
    d.received = received;

    // One wrong header byte ends the reception; there is no resynchronisation.
    if (!header_seen && received >= 3) {
      if (buffer[0] != 0xFF || buffer[1] != 0x55) {
        return end(ReceiveFault::kBadHeader, kFrameError);
      }
      header_seen = true;
    }
    if (total == 0 && header_seen && received >= 4) {
      total = ((std::uint32_t{buffer[2]} << 8) | buffer[3]) + 4;
      d.announced = total;
      // A frame that would not fit the buffer.
      if (total > capacity) return end(ReceiveFault::kTooLong, kFrameError);
    }
    if (total != 0 && received >= total) {
      // Bytes after the frame that came in the same chunk are ignored.
      if (Checksum(buffer, total) != 0) {
        d.expected_sum = Checksum(buffer, total - 1);
        d.found_sum = buffer[total - 1];
        return end(ReceiveFault::kBadChecksum, kFrameError);
      }
      if (frame_length != nullptr) *frame_length = static_cast<int>(total);
      return kFrameOk;
    }
    // The silence timer restarts with every chunk, so a slow reply is not cut off.
    start = now();
  }
}

SerialPort::SerialPort(std::vector<std::string> scan_list) : scan_list_(std::move(scan_list)) {}

SerialPort::~SerialPort() { Close(); }

void SerialPort::SetScanList(std::vector<std::string> scan_list) {
  scan_list_ = std::move(scan_list);
}

int SerialPort::PortCount() const {
  return static_cast<int>(std::min<std::size_t>(scan_list_.size(), kMaxPorts));
}

std::string SerialPort::DeviceName(int port_number) const {
  if (port_number < 1 || port_number > PortCount()) return "";
  return scan_list_[static_cast<std::size_t>(port_number - 1)];
}

bool SerialPort::Fail(int fd, bool exclusive, const std::string& path, AttemptKind kind,
                      const std::string& reason) {
  if (fd >= 0) {
    if (exclusive) ioctl(fd, TIOCNXCL);
    close(fd);
  }
  last_error_ = path + ": " + reason;
  last_failure_ = OpenFailure{kind, reason};
  if (kind == AttemptKind::kBusy) {
    const DeviceHolder holder = FindDeviceHolder(path, procfs_root_);
    last_failure_.holder_pid = holder.pid;
    last_failure_.holder_name = holder.name;
  }
  return false;
}

bool SerialPort::Open(int port_number, int baud) {
  if (IsOpen()) return true;  // the earlier settings stay
  const std::string path = DeviceName(port_number);
  if (path.empty()) {
    const std::string name = "port " + std::to_string(port_number);
    return Fail(-1, false, name, AttemptKind::kNoSuchDevice, "no such device in the port list");
  }
  speed_t speed = B0;
  if (!BaudToSpeed(baud, &speed)) {
    return Fail(-1, false, path, AttemptKind::kOpenFailed,
                "unsupported baud rate " + std::to_string(baud));
  }
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    AttemptKind kind = AttemptKind::kOpenFailed;
    if (error == ENOENT || error == ENODEV || error == ENXIO) kind = AttemptKind::kNoSuchDevice;
    if (error == EACCES || error == EPERM) kind = AttemptKind::kPermissionDenied;
    // TIOCEXCL set by another program refuses later opens with EBUSY.
    if (error == EBUSY) kind = AttemptKind::kBusy;
    return Fail(-1, false, path, kind, std::strerror(error));
  }
  bool exclusive = false;
  auto fail = [&](const std::string& reason) {
    return Fail(fd, exclusive, path, AttemptKind::kOpenFailed, reason);
  };
  // Exclusive use: the lock keeps out any other program that locks the
  // device the same way, TIOCEXCL keeps out later opens by ordinary users.
  // The lock comes first so a refused open never clears the holder's flag.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return Fail(fd, false, path, AttemptKind::kBusy, "in use by another program");
    }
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
  fd_ = fd;
  saved_ = saved;
  have_saved_ = true;
  last_error_.clear();
  last_failure_ = OpenFailure{};
  return true;
}

bool SerialPort::Close() {
  if (!IsOpen()) return true;
  const int fd = fd_;
  fd_ = -1;
  if (have_saved_) tcsetattr(fd, TCSANOW, &saved_);
  have_saved_ = false;
  // The exclusive flag belongs to the tty, not to this descriptor: clear it
  // so the device can be opened again while others still hold it.
  ioctl(fd, TIOCNXCL);
  // On Linux the descriptor is released even when close reports EINTR.
  return close(fd) == 0 || errno == EINTR;
}

std::uint32_t SerialPort::Write(const std::uint8_t* data, std::uint32_t count) {
  if (!IsOpen()) return 0;
  // Every request starts with empty queues: no old byte can join the reply.
  tcflush(fd_, TCIOFLUSH);
  const std::uint64_t deadline = NowMs() + kWriteLimitMs;
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    const int revents = PollUntil(fd_, POLLOUT, deadline);
    if (revents <= 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  return done;
}

int SerialPort::Waiting() {
  if (!IsOpen()) return -1;
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return -1;
  if (waiting == 0) {
    // A vanished device (unplugged adapter, closed pty master) reports a
    // hang-up or an error rather than a failing query: count it as a failure.
    pollfd pfd{fd_, POLLIN, 0};
    int rc;
    do {
      rc = poll(&pfd, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || (rc > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)) return -1;
  }
  return waiting;
}

int SerialPort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  if (!IsOpen()) return -1;
  if (limit == 0) return 0;
  for (;;) {
    const ssize_t n = read(fd_, buffer, limit);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void SerialPort::WaitForInput(std::uint32_t max_ms) {
  if (!IsOpen()) return;
  PollUntil(fd_, POLLIN, NowMs() + max_ms);
}

std::uint32_t SerialPort::Read(std::uint8_t* buffer, std::uint32_t limit) {
  const int waiting = Waiting();
  if (waiting <= 0) return 0;
  const int got = ReadSome(buffer, std::min(limit, static_cast<std::uint32_t>(waiting)));
  return got > 0 ? static_cast<std::uint32_t>(got) : 0;
}

std::uint32_t SerialPort::BytesWaiting() {
  const int waiting = Waiting();
  return waiting > 0 ? static_cast<std::uint32_t>(waiting) : 0;
}

int SerialPort::ReceiveFrame(std::uint8_t* buffer, std::uint32_t timeout_ms, int* frame_length) {
  return brantel::ReceiveFrame(*this, buffer, kFrameBufferSize, timeout_ms, frame_length,
                               MonotonicTicks());
}

}  // namespace brantel

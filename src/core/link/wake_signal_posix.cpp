/*
 * Builds the wake-up on an eventfd counter: Raise adds one, Clear reads it back to zero, and
 * raised() polls without consuming anything.
 */
#include "link/wake_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace brantel {

WakeSignal::WakeSignal() {
  // Non-blocking, so Clear on a counter already at zero returns instead of waiting.
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) error_ = std::string("eventfd: ") + std::strerror(errno);
}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) close(fd_);
}

void WakeSignal::Raise() {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter (EAGAIN) is still raised; nothing else can fail here.
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeSignal::Clear() {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  // One read takes the whole count, so a single Clear undoes several Raise calls.
  while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool WakeSignal::raised() const {
  if (fd_ < 0) return false;
  pollfd pfd{fd_, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, 0);
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (pfd.revents & POLLIN) != 0;
}

}  // namespace brantel

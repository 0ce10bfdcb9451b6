// A POSIX file descriptor that is closed when its owner goes out of scope.
#ifndef BRANTEL_PLATFORM_UNIQUE_FD_H_
#define BRANTEL_PLATFORM_UNIQUE_FD_H_

#include <unistd.h>

namespace brantel {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_UNIQUE_FD_H_

// A signal that wakes a thread blocked in poll(): an eventfd that becomes
// readable when raised, so a waiting exchange can be cut short without
// waking up periodically to look at a flag.
#ifndef BRANTEL_LINK_WAKE_SIGNAL_H_
#define BRANTEL_LINK_WAKE_SIGNAL_H_

#include <string>

namespace brantel {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // False when the eventfd could not be made; error() says why.
  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  // The descriptor to poll for POLLIN; -1 when not ok().
  int fd() const { return fd_; }

  // Makes fd() readable until Clear(). Safe from any thread.
  void Raise();
  // Makes fd() quiet again.
  void Clear();
  bool raised() const;

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace brantel

#endif  // BRANTEL_LINK_WAKE_SIGNAL_H_

// What happened on one port during a command: the record both front ends and
// the frame trace use to say why a port gave no answer.
#ifndef BRANTEL_LINK_ATTEMPT_H_
#define BRANTEL_LINK_ATTEMPT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace brantel {

enum class AttemptKind {
  kAnswer,            // the command took the reply
  kNotAnswer,         // a good frame the command does not take (e.g. wrong length)
  kEcho,              // the line sent the request back unchanged
  kNoSuchDevice,      // the device path does not exist
  kPermissionDenied,  // the user may not open the device
  kBusy,              // another program holds the device
  kOpenFailed,        // any other reason the device did not open
  kSilent,            // no byte within the reply time-out
  kIncomplete,        // some bytes, then silence
  kBadHeader,         // the reply does not begin with FF 55
  kBadLength,         // the announced length does not fit the reply buffer
  kBadChecksum,       // all bytes in, but the sum is wrong
  kLineError,         // the device failed during the exchange
  kDisconnected,      // the device went away during the exchange (adapter pulled)
};

struct PortAttempt {
  int port_number = 0;
  std::string device;
  // The adapter behind the device ("0403:6001 FTDI FT232R USB UART"), read
  // before the port was opened, so that a pulled adapter is still named.
  std::string adapter;
  AttemptKind kind = AttemptKind::kOpenFailed;
  std::string detail;  // OS reason, byte counts, checksums, lock holder
  int holder_pid = 0;  // kBusy: the holding process when it could be found
  std::string holder_name;
  std::uint32_t received = 0;     // bytes of the reply that arrived
  std::uint32_t announced = 0;    // L + 4 once the length field was in
  std::uint8_t expected_sum = 0;  // kBadChecksum
  std::uint8_t found_sum = 0;     // kBadChecksum
  std::uint32_t reply_timeout_ms = 0;
};

// A short stable key for scripts ("answer", "permission-denied", ...).
const char* AttemptKey(AttemptKind kind);
// The reason in plain words, with the fix where there is one.
std::string AttemptReason(const PortAttempt& attempt);
// "COM3 /dev/ttyUSB2 [0403:6001 FTDI FT232R USB UART]: <reason>", one line
// for the user; the adapter is the attempt's own.
std::string AttemptLine(const PortAttempt& attempt);

}  // namespace brantel

#endif  // BRANTEL_LINK_ATTEMPT_H_

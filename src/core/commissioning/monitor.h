// Watching controllers work: a monitor polls one or more ports with the read
// request at an interval and hands out one sample per poll and port: the
// decoded measurements, or a gap with its reason. Each port is served by a
// thread of its own that sleeps in poll() on its port and a wake signal, so
// an idle monitor costs nothing between polls. The monitor writes nothing to
// the commissioning log and never changes the remembered port; its frames
// reach a trace only when one is given.
#ifndef BRANTEL_COMMISSIONING_MONITOR_H_
#define BRANTEL_COMMISSIONING_MONITOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/controller_record.h"
#include "link/exchange.h"
#include "link/factory_code.h"
#include "link/serial_port.h"
#include "base/status.h"
#include "link/trace.h"

namespace brantel {

class AppState;

// The default spacing of polls, and the shortest: one read exchange takes
// about 30 ms of wire time at 38400 baud.
inline constexpr std::chrono::milliseconds kMonitorDefaultInterval{1000};
inline constexpr std::chrono::milliseconds kMonitorMinInterval{30};

// One poll of one port.
struct MonitorSample {
  int port_number = 0;  // 1-based position of the device in MonitorOptions::devices
  std::string device;   // the device path polled
  std::string label;   // the user's label for it ("" when none)
  int type_code = -1;  // the answering controller's type code, -1 in a gap
  // When the reply came (or the poll ended without one): monotonic, for
  // spacing, and UTC, for records.
  std::chrono::steady_clock::time_point monotonic{};
  std::chrono::system_clock::time_point utc{};
  // The measurements with the names, units and decimals of `read --format
  // json`, in report order; empty in a gap.
  std::vector<Measurement> values;
  // A gap: no usable reply. `gap_key` is a short stable key (the link's
  // attempt keys such as "timeout", "no-such-device", "checksum-error", or
  // "unknown-type"); `gap_text` the reason for the user, translated.
  bool gap = false;
  std::string gap_key;
  std::string gap_text;
  // Counts the polls of this port from 1.
  std::uint64_t sequence = 0;
};

using MonitorSampleCallback = std::function<void(const MonitorSample& sample)>;

// Makes the port a monitor polls for one device (the window wraps the serial
// port; none: a SerialPort over that one device).
using MonitorPortFactory = std::function<std::unique_ptr<Port>(const std::string& device)>;

struct MonitorOptions {
  std::vector<std::string> devices;            // polled in this order; none: ResolveMonitorDevices
  std::map<std::string, std::string> labels;   // device path -> label
  std::chrono::milliseconds interval = kMonitorDefaultInterval;  // start to start
  // Devices that begin paused (a port another command holds): their ports
  // stay closed from the start until Resume.
  std::set<std::string> paused;
  FactoryCode current_code{};                  // request bytes 28..30; 31..33 stay FF FF FF
  int baud = kBaudRate;
  std::uint32_t reply_timeout_ms = kReplyTimeoutMs;
  // Where trace lines go when the trace is asked for (empty: no trace).
  // Called under a lock shared by all ports, from their threads.
  FrameTrace::Writer trace;
  // Re-opening a port that vanished: the first wait, doubled up to the last.
  std::chrono::milliseconds reopen_first{250};
  std::chrono::milliseconds reopen_max{8000};
  MonitorPortFactory make_port;
  // Told about every sample on the polling port's thread: keep it short.
  // Without one, samples wait in a queue for TakeSamples.
  MonitorSampleCallback on_sample;
};

// How one port fares so far.
struct MonitorPortStatus {
  std::string device;
  std::string label;
  std::uint64_t samples = 0;  // polls with values
  std::uint64_t gaps = 0;
  bool paused = false;
  bool open = false;  // the port is open now (not paused, not unplugged)
  bool ever_answered = false;
};

// Rejects an interval below kMonitorMinInterval, an empty device, a label
// for a device that is not polled.
Status ValidateMonitorOptions(const MonitorOptions& options);

// The devices a monitor without --port polls: the remembered port's device,
// else the first port of the scan list that answers a read (tried in scan
// order, the device that answered in an earlier run first). Nothing is
// logged and the remembered port stays as it is. Empty when none answers.
std::vector<std::string> ResolveMonitorDevices(AppState& app, const FrameTrace::Writer& trace = {});

class Monitor {
 public:
  explicit Monitor(MonitorOptions options);
  ~Monitor();  // stops
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Validates the options and starts one polling thread per device.
  Status Start();
  // Ends every poll (a reply being waited for is cut short), closes the
  // ports and joins the threads. Safe more than once and from any thread
  // but a sample callback's.
  void Stop();
  bool running() const;

  // Pauses one port (its device path), or every port for "": returns once
  // the port is closed so that another command can open it; polls wait
  // until Resume. False when the device is not polled.
  bool Pause(const std::string& device = "");
  bool Resume(const std::string& device = "");

  // Samples queued so far when no callback was given, oldest first; waits up
  // to `wait` for the first one.
  std::vector<MonitorSample> TakeSamples(std::chrono::milliseconds wait = std::chrono::milliseconds{0});

  std::vector<MonitorPortStatus> PortStatus() const;
  const MonitorOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Pauses a port of a monitor (may be null) for the life of this object, so
// that a write or read can take it.
class MonitorPause {
 public:
  MonitorPause(Monitor* monitor, std::string device);
  ~MonitorPause();
  MonitorPause(const MonitorPause&) = delete;
  MonitorPause& operator=(const MonitorPause&) = delete;

 private:
  Monitor* monitor_;
  std::string device_;
  bool paused_ = false;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_MONITOR_H_

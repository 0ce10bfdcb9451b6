// One serial port for short request/reply exchanges: POSIX termios, or the
// Windows communications API (serial_port_win.cpp, where port n is COMn).
// Ports are numbered 1..256 onto a scan list of device paths (port_list.h).
#ifndef BRANTEL_LINK_SERIAL_PORT_H_
#define BRANTEL_LINK_SERIAL_PORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "link/lock_holder.h"
#include "link/port_list.h"
#include "link/receiver.h"

namespace brantel {

class WakeSignal;

// The port interface the exchange uses; SerialPort is the real one, tests
// may script their own.
class Port : public ByteSource {
 public:
  // Opens the device behind `port_number`. A refusal names the device and
  // the system's reason ("/dev/ttyUSB0: Permission denied"); its code sorts
  // it into a kind the user can act on: kMissing (no such device), kDenied,
  // kBusy (another program holds it) or kFailed; `reason` is the system's
  // words alone.
  virtual Status Open(int port_number, int baud) = 0;
  // Closes the port (nothing when it is not open); the device is free
  // afterwards whatever the system answers.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Discards both queues, then writes; bounded by 1000 ms. Bytes written.
  virtual std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) = 0;
  // Device path behind a port number ("" when the number has none).
  virtual std::string DeviceName(int port_number) const = 0;
  // How many port numbers a scan tries (1..PortCount(), at most 256).
  virtual int PortCount() const { return 256; }
  // Lets `signal` (or nullptr) end WaitForInput early, in the same poll as
  // the input. False when this port cannot wait on it.
  virtual bool SetWakeSignal(const WakeSignal* /*signal*/) { return false; }
  // The adapter behind a port number as the system describes it, without
  // opening it ("0403:6001 FTDI FT232R USB UART"; "" when nothing is known).
  virtual std::string Adapter(int /*port_number*/) const { return ""; }
  // The process holding the device behind a port number, for a port that
  // did not open because it is busy (pid 0 when none can be found).
  virtual DeviceHolder Holder(int /*port_number*/) const { return {}; }
  // Whether the last failed status query, read or write found the device
  // gone (an adapter pulled during the exchange), rather than failing.
  virtual bool Disconnected() const { return false; }
};

// A refused open: "<device>: <reason>", with `code` for its kind.
Status OpenRefused(const std::string& device, StatusCode code, const std::string& reason);

// Makes a scan list when it is first needed.
using ScanListSource = std::function<std::vector<std::string>()>;

class SerialPort : public Port {
 public:
  // `scan_list`: device paths; port n is scan_list[n-1].
  explicit SerialPort(std::vector<std::string> scan_list = {});
  // The scan list is made by `source` when a port is first named, counted or
  // opened (once, from any thread): a run that never opens a port never
  // scans the system's devices, and an adapter plugged in before the first
  // command is found.
  explicit SerialPort(ScanListSource source);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  Status Open(int port_number, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;

  int Waiting() override;
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override;
  // Returns when input may be waiting, `max_ms` have passed, or the wake
  // signal is raised; one poll on both, no periodic wake-ups.
  void WaitForInput(std::uint32_t max_ms) override;
  std::string DeviceName(int port_number) const override;
  int PortCount() const override;
  bool SetWakeSignal(const WakeSignal* signal) override;
  std::string Adapter(int port_number) const override;
  DeviceHolder Holder(int port_number) const override;
  bool Disconnected() const override { return disconnected_; }
  // Where to look for the adapter's description and for the process that
  // holds a busy device.
  void set_roots(SystemRoots roots) { roots_ = std::move(roots); }

 private:
  // The scan list, made by the source on the first call.
  const std::vector<std::string>& scan_list() const;

  struct Native;  // the OS handle and the line settings to restore on close
  mutable std::vector<std::string> scan_list_;
  mutable ScanListSource scan_source_;  // until it has made scan_list_
  mutable std::once_flag scan_once_;
  std::unique_ptr<Native> native_;
  const WakeSignal* wake_ = nullptr;
  bool disconnected_ = false;
  SystemRoots roots_;
};

}  // namespace brantel

#endif  // BRANTEL_LINK_SERIAL_PORT_H_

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

#include "link/attempt.h"
#include "link/receiver.h"

namespace brantel {

class WakeSignal;

// Why the last open failed: the kind (no such device, permission denied,
// in use, other), the OS reason and, for a device in use, who holds it.
struct OpenFailure {
  AttemptKind kind = AttemptKind::kOpenFailed;
  std::string detail;
  int holder_pid = 0;
  std::string holder_name;
};

// The port interface the exchange uses; SerialPort is the real one, tests
// may script their own.
class Port : public ByteSource {
 public:
  virtual bool Open(int port_number, int baud) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Discards both queues, then writes; bounded by 1000 ms. Bytes written.
  virtual std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) = 0;
  // Device path behind a port number ("" when the number has none).
  virtual std::string DeviceName(int port_number) const = 0;
  // How many port numbers a scan tries (1..PortCount(), at most 256).
  virtual int PortCount() const { return 256; }
  // Why the last Open failed (device path and OS reason), for diagnostics.
  virtual std::string LastError() const = 0;
  // Lets `signal` (or nullptr) end WaitForInput early, in the same poll as
  // the input. False when this port cannot wait on it.
  virtual bool SetWakeSignal(const WakeSignal* /*signal*/) { return false; }
  // The same, sorted into a kind the user can act on.
  virtual OpenFailure LastOpenFailure() const { return {AttemptKind::kOpenFailed, LastError()}; }
};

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

  void SetScanList(std::vector<std::string> scan_list);
  const std::vector<std::string>& scan_list() const;

  bool Open(int port_number, int baud) override;
  bool Close() override;
  bool IsOpen() const override;
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  // Returns at once with what has arrived (0 if nothing, or not open).
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t limit);
  std::uint32_t BytesWaiting();
  // ReceiveFrame above into a reply buffer of kFrameBufferSize (100) bytes.
  int ReceiveFrame(std::uint8_t* buffer, std::uint32_t timeout_ms, int* frame_length);

  int Waiting() override;
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override;
  // Returns when input may be waiting, `max_ms` have passed, or the wake
  // signal is raised; one poll on both, no periodic wake-ups.
  void WaitForInput(std::uint32_t max_ms) override;
  std::string DeviceName(int port_number) const override;
  int PortCount() const override;
  std::string LastError() const override { return last_error_; }
  bool SetWakeSignal(const WakeSignal* signal) override;
  OpenFailure LastOpenFailure() const override { return last_failure_; }
  // Where to look for the process that holds a busy device.
  void set_procfs_root(std::string root) { procfs_root_ = std::move(root); }

 private:
  bool Fail(int fd, bool exclusive, const std::string& path, AttemptKind kind,
            const std::string& reason);

  struct Native;  // the OS handle and the line settings to restore on close
  mutable std::vector<std::string> scan_list_;
  mutable ScanListSource scan_source_;  // until it has made scan_list_
  mutable std::once_flag scan_once_;
  std::unique_ptr<Native> native_;
  std::string last_error_;
  const WakeSignal* wake_ = nullptr;
  OpenFailure last_failure_;
  std::string procfs_root_ = "/proc";
};

}  // namespace brantel

#endif  // BRANTEL_LINK_SERIAL_PORT_H_

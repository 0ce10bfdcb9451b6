// The serial port on Windows. Port n is \\.\COMn when the scan list names
// COMn; other device names in the list take the numbers after the highest
// COM number, in list order.
//
// Reads use a plain (non-overlapped) handle and only these documented
// patterns: ClearCommError for the bytes waiting; ReadFile under the time-outs
// {MAXDWORD, 0, 0}, which returns at once with what has arrived; and, as the
// bounded wait for input, a one-byte ReadFile under {0, 0, ms}. A byte that
// wait brings in is kept and handed out first by the next read.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "link/port_list.h"
#include "link/serial_port.h"
#include "platform/win_text.h"

namespace brantel {
namespace {

constexpr DWORD kWriteLimitMs = 1000;

enum class ReadMode { kNone, kImmediate, kBounded };

// What a communications call answers once its USB adapter was pulled: the
// driver refuses the command on a removed device, or aborts the I/O.
bool GoneError(DWORD code) {
  return code == ERROR_BAD_COMMAND || code == ERROR_DEVICE_REMOVED ||
         code == ERROR_OPERATION_ABORTED;
}

}  // namespace

struct SerialPort::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool have_saved = false;
  DCB saved_dcb{};  // restored on close
  COMMTIMEOUTS saved_timeouts{};
  ReadMode mode = ReadMode::kNone;
  DWORD bounded_ms = 0;
  bool has_pending = false;  // a byte the bounded wait read
  std::uint8_t pending = 0;

  // Sets the read time-outs only when they change; the write limit stays.
  bool SetReadMode(ReadMode wanted, DWORD ms) {
    if (mode == wanted && (wanted != ReadMode::kBounded || bounded_ms == ms)) return true;
    COMMTIMEOUTS timeouts{};
    if (wanted == ReadMode::kImmediate) {
      timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
      timeouts.ReadTotalTimeoutConstant = ms;
    }
    timeouts.WriteTotalTimeoutConstant = kWriteLimitMs;
    if (!SetCommTimeouts(handle, &timeouts)) {
      mode = ReadMode::kNone;
      return false;
    }
    mode = wanted;
    bounded_ms = ms;
    return true;
  }
};

TickSource MonotonicTicks() {
  // Truncated to 32 bits: the counter wraps like a platform tick count.
  return [] { return static_cast<std::uint32_t>(GetTickCount64()); };
}

SerialPort::SerialPort(std::vector<std::string> scan_list)
    : scan_list_(std::move(scan_list)), native_(std::make_unique<Native>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return native_->handle != INVALID_HANDLE_VALUE; }

int SerialPort::PortCount() const {
  int highest = 0;
  int others = 0;
  for (const std::string& name : scan_list()) {
    const int number = ComPortNumber(name);
    if (number > 0) {
      highest = std::max(highest, number);
    } else if (!name.empty()) {
      ++others;
    }
  }
  return std::min(highest + others, kMaxPorts);
}

std::string SerialPort::DeviceName(int port_number) const {
  if (port_number < 1 || port_number > kMaxPorts) return "";
  int highest = 0;
  for (const std::string& name : scan_list()) {
    const int number = ComPortNumber(name);
    if (number == port_number) return "\\\\.\\COM" + std::to_string(number);
    highest = std::max(highest, number);
  }
  int next = highest;
  for (const std::string& name : scan_list()) {
    if (name.empty() || ComPortNumber(name) > 0) continue;
    if (++next == port_number) return name;
  }
  return "";
}

Status SerialPort::Open(int port_number, int baud) {
  if (IsOpen()) return Status::Ok();  // the earlier settings stay
  disconnected_ = false;
  const std::string path = DeviceName(port_number);
  if (path.empty()) {
    return OpenRefused("port " + std::to_string(port_number), StatusCode::kMissing,
                       "no such device in the port list");
  }
  if (baud <= 0) {
    return OpenRefused(path, StatusCode::kFailed, "unsupported baud rate " + std::to_string(baud));
  }
  // Share mode 0: a communications device is opened for exclusive use.
  const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A COM port another program has open refuses with "access denied".
    const StatusCode kind = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                                ? StatusCode::kMissing
                            : code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                                ? StatusCode::kBusy
                                : StatusCode::kFailed;
    return OpenRefused(path, kind, WindowsErrorText(code));
  }
  auto fail = [&](DWORD code, const std::string& reason) {
    CloseHandle(handle);
    return OpenRefused(path, StatusCode::kFailed,
                       reason.empty() ? WindowsErrorText(code) : reason);
  };
  if (GetFileType(handle) != FILE_TYPE_CHAR) return fail(0, "not a communications device");
  DCB saved{};
  saved.DCBlength = sizeof saved;
  COMMTIMEOUTS saved_timeouts{};
  if (!GetCommState(handle, &saved) || !GetCommTimeouts(handle, &saved_timeouts)) {
    return fail(GetLastError(), "");
  }
  DCB dcb = saved;
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handle, &dcb)) return fail(GetLastError(), "");
  // Check the parts that matter were taken.
  DCB applied{};
  applied.DCBlength = sizeof applied;
  if (!GetCommState(handle, &applied)) return fail(GetLastError(), "");
  if (applied.BaudRate != dcb.BaudRate || applied.ByteSize != 8 || applied.Parity != NOPARITY ||
      applied.StopBits != ONESTOPBIT) {
    SetCommState(handle, &saved);
    return fail(0, "line settings not accepted");
  }
  native_->handle = handle;
  native_->mode = ReadMode::kNone;
  if (!native_->SetReadMode(ReadMode::kImmediate, 0)) {
    const DWORD code = GetLastError();
    SetCommState(handle, &saved);
    native_->handle = INVALID_HANDLE_VALUE;
    return fail(code, "");
  }
  PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  native_->saved_dcb = saved;
  native_->saved_timeouts = saved_timeouts;
  native_->have_saved = true;
  native_->has_pending = false;
  return Status::Ok();
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  Native& n = *native_;
  const HANDLE handle = n.handle;
  n.handle = INVALID_HANDLE_VALUE;
  if (n.have_saved) {
    SetCommState(handle, &n.saved_dcb);
    SetCommTimeouts(handle, &n.saved_timeouts);
  }
  n.have_saved = false;
  n.has_pending = false;
  n.mode = ReadMode::kNone;
  CloseHandle(handle);
}

std::uint32_t SerialPort::Write(const std::uint8_t* data, std::uint32_t count) {
  if (!IsOpen()) return 0;
  Native& n = *native_;
  // Every request starts with empty queues: no old byte can join the reply.
  PurgeComm(n.handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  n.has_pending = false;
  // The write limit is part of every read mode; make sure one is set.
  if (n.mode == ReadMode::kNone && !n.SetReadMode(ReadMode::kImmediate, 0)) return 0;
  std::uint32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(n.handle, data + done, count - done, &put, nullptr)) {
      if (GoneError(GetLastError())) disconnected_ = true;
      break;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

int SerialPort::Waiting() {
  if (!IsOpen()) return -1;
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(native_->handle, &errors, &stat)) {
    if (GoneError(GetLastError())) disconnected_ = true;
    return -1;
  }
  const std::uint64_t waiting = std::uint64_t{stat.cbInQue} + (native_->has_pending ? 1 : 0);
  return static_cast<int>(std::min<std::uint64_t>(waiting, 0x7FFFFFFF));
}

int SerialPort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  if (!IsOpen()) return -1;
  if (limit == 0) return 0;
  Native& n = *native_;
  std::uint32_t done = 0;
  if (n.has_pending) {
    buffer[done++] = n.pending;
    n.has_pending = false;
    if (done == limit) return static_cast<int>(done);
  }
  if (!n.SetReadMode(ReadMode::kImmediate, 0)) return done > 0 ? static_cast<int>(done) : -1;
  DWORD got = 0;
  if (!ReadFile(n.handle, buffer + done, limit - done, &got, nullptr)) {
    if (GoneError(GetLastError())) disconnected_ = true;
    return done > 0 ? static_cast<int>(done) : -1;
  }
  return static_cast<int>(done + got);
}

void SerialPort::WaitForInput(std::uint32_t max_ms) {
  if (!IsOpen() || native_->has_pending || max_ms == 0) return;
  Native& n = *native_;
  // {0, 0, 0} would mean "no time-out at all"; max_ms > 0 here.
  const DWORD ms = std::min<std::uint32_t>(max_ms, MAXDWORD - 1);
  if (!n.SetReadMode(ReadMode::kBounded, ms)) {
    Sleep(std::min<DWORD>(ms, 10));  // never spin when the mode cannot be set
    return;
  }
  DWORD got = 0;
  std::uint8_t byte = 0;
  if (!ReadFile(n.handle, &byte, 1, &got, nullptr)) {
    Sleep(std::min<DWORD>(ms, 10));  // a failing read must not turn the wait into a spin
  } else if (got == 1) {
    n.pending = byte;
    n.has_pending = true;
  }
}

// A Windows handle cannot be waited on together with the wake signal by the
// bounded one-byte read, so waits stay short and the caller's cancel flag is
// looked at between them.
bool SerialPort::SetWakeSignal(const WakeSignal* signal) {
  wake_ = signal;
  return signal == nullptr;
}

}  // namespace brantel

// The parts of the serial port that are the same on every platform: the scan
// list and the convenience reads.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "link/frame.h"
#include "link/serial_port.h"

namespace brantel {

SerialPort::SerialPort(ScanListSource source) : SerialPort(std::vector<std::string>{}) {
  scan_source_ = std::move(source);
}

void SerialPort::SetScanList(std::vector<std::string> scan_list) {
  // A list set here replaces one still to be made.
  std::call_once(scan_once_, [] {});
  scan_source_ = nullptr;
  scan_list_ = std::move(scan_list);
}

const std::vector<std::string>& SerialPort::scan_list() const {
  std::call_once(scan_once_, [this] {
    if (scan_source_) scan_list_ = scan_source_();
    scan_source_ = nullptr;
  });
  return scan_list_;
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

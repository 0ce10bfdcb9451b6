// The parts of the serial port that are the same on every platform: the scan
// list and what the system says about a device without opening it.
#include <utility>

#include "link/lock_holder.h"
#include "link/port_list.h"
#include "link/serial_port.h"

namespace brantel {

SerialPort::SerialPort(ScanListSource source) : SerialPort(std::vector<std::string>{}) {
  scan_source_ = std::move(source);
}

const std::vector<std::string>& SerialPort::scan_list() const {
  std::call_once(scan_once_, [this] {
    if (scan_source_) scan_list_ = scan_source_();
    scan_source_ = nullptr;
  });
  return scan_list_;
}

std::string SerialPort::Adapter(int port_number) const {
  const std::string device = DeviceName(port_number);
  return device.empty() ? std::string() : DescribeDevice(device, roots_).Adapter();
}

DeviceHolder SerialPort::Holder(int port_number) const {
  const std::string device = DeviceName(port_number);
  return device.empty() ? DeviceHolder{} : FindDeviceHolder(device, roots_.procfs);
}

Status OpenRefused(const std::string& device, StatusCode code, const std::string& reason) {
  return Status::Fail(device + ": " + reason, code, reason);
}

}  // namespace brantel

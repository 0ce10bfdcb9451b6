#include "link/port_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brantel {
namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Last path element of a sysfs link ("" when it is not there).
std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// An 8250-type UART is listed for every possible port; only those with a
// real port type behind them exist. The device is opened just for the query.
bool UartPresent(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return present;
}

}  // namespace

std::vector<std::string> EnumerateSerialDevices() {
  std::vector<std::string> devices;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path device_link = entry.path() / "device";
    // Virtual terminals and pseudo-terminals have no device behind them.
    if (!fs::exists(device_link, ec)) continue;
    const std::string device = "/dev/" + name;
    const std::string driver = LinkName(device_link / "driver");
    const std::string subsystem = LinkName(device_link / "subsystem");
    const bool usb = StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") ||
                     subsystem == "usb" || subsystem == "usb-serial";
    if (usb) {
      devices.push_back(device);
    } else if (driver == "serial8250" || StartsWith(name, "ttyS")) {
      if (UartPresent(device)) devices.push_back(device);
    } else {
      // Other platform UARTs (e.g. on boards) are real when the kernel lists them.
      devices.push_back(device);
    }
  }
  std::sort(devices.begin(), devices.end(), NaturalLess);
  return devices;
}

}  // namespace brantel

#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

// A UART is listed for every possible port; only those whose sysfs port type
// is known exist. Read from sysfs, never by opening the device.
bool UartPresent(const fs::path& tty_dir) {
  const std::string type = ReadLine(tty_dir / "type");
  return !type.empty() && type != "0";
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

SystemRoots SystemRootsFromEnvironment() {
  SystemRoots roots;
  roots.sysfs = EnvOr("BRANTEL_SYSFS_ROOT", "/sys");
  roots.procfs = EnvOr("BRANTEL_PROCFS_ROOT", "/proc");
  roots.dev = EnvOr("BRANTEL_DEV_ROOT", "/dev");
  return roots;
}

std::vector<std::string> ActiveConsoles(const SystemRoots& roots) {
  std::vector<std::string> names;
  {
    std::ifstream in(fs::path(roots.sysfs) / "class/tty/console/active");
    for (std::string name; in >> name;) names.push_back(name);
  }
  // "ttyS0                -W- (EC  p a)    4:64": the name comes first.
  std::ifstream in(fs::path(roots.procfs) / "consoles");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

std::vector<std::string> EnumerateSerialDevices(const SystemRoots& roots) {
  std::vector<std::string> devices;
  const std::vector<std::string> consoles = ActiveConsoles(roots);
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(roots.sysfs) / "class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    // The kernel's console is never a controller: writing a request there
    // prints garbage and costs a reply time-out.
    if (std::find(consoles.begin(), consoles.end(), name) != consoles.end()) continue;
    const fs::path device_link = entry.path() / "device";
    // Virtual terminals and pseudo-terminals have no device behind them.
    if (!fs::exists(device_link, ec)) continue;
    const std::string device = (fs::path(roots.dev) / name).string();
    const std::string driver = LinkName(device_link / "driver");
    const std::string subsystem = LinkName(device_link / "subsystem");
    const bool usb = StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") ||
                     subsystem == "usb" || subsystem == "usb-serial";
    if (usb) {
      devices.push_back(device);
    } else if (driver == "serial8250" || StartsWith(name, "ttyS")) {
      if (UartPresent(entry.path())) devices.push_back(device);
    } else {
      // Other platform UARTs (e.g. on boards) are real when the kernel lists them.
      devices.push_back(device);
    }
  }
  std::sort(devices.begin(), devices.end(), NaturalLess);
  return devices;
}

DeviceInfo DescribeDevice(const std::string& device, const SystemRoots& roots) {
  DeviceInfo info;
  info.device = device;
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);
  const fs::path tty_root = fs::path(roots.sysfs) / "class/tty";
  // The name as listed first (a fake tree's links), else the real device's.
  fs::path tty_dir = tty_root / fs::path(device).filename();
  if (!fs::exists(tty_dir / "device", ec) && !real.empty()) tty_dir = tty_root / real.filename();

  // The USB device is the first parent of the tty's device with a vendor id.
  const fs::path sys_real = fs::canonical(roots.sysfs, ec);
  fs::path dir = fs::canonical(tty_dir / "device", ec);
  for (int up = 0; !ec && up < 6 && !dir.empty() && dir != sys_real; ++up) {
    if (fs::exists(dir / "idVendor", ec)) {
      info.usb_id = ReadLine(dir / "idVendor") + ":" + ReadLine(dir / "idProduct");
      info.manufacturer = ReadLine(dir / "manufacturer");
      info.product = ReadLine(dir / "product");
      info.serial = ReadLine(dir / "serial");
      break;
    }
    dir = dir.parent_path();
  }
  ec.clear();

  if (!real.empty()) {
    std::vector<std::string> names;
    for (const fs::directory_entry& link :
         fs::directory_iterator(fs::path(roots.dev) / "serial/by-id", ec)) {
      std::error_code link_ec;
      if (fs::canonical(link.path(), link_ec) == real && !link_ec) {
        names.push_back(link.path().string());
      }
    }
    std::sort(names.begin(), names.end());
    if (!names.empty()) info.by_id = names.front();
  }
  return info;
}

}  // namespace brantel

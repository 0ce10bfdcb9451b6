#include "link/port_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

std::size_t DigitRunEnd(const std::string& s, std::size_t i) {
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// -1, 0 or 1 for the digit runs a[ai, aend) and b[bi, bend) compared by value.
int CompareNumbers(const std::string& a, std::size_t ai, std::size_t aend, const std::string& b,
                   std::size_t bi, std::size_t bend) {
  while (ai + 1 < aend && a[ai] == '0') ++ai;  // leading zeros do not count
  while (bi + 1 < bend && b[bi] == '0') ++bi;
  if (aend - ai != bend - bi) return aend - ai < bend - bi ? -1 : 1;
  const int cmp = a.compare(ai, aend - ai, b, bi, bend - bi);
  return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool a_digit = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool b_digit = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (a_digit && b_digit) {
      const std::size_t a_end = DigitRunEnd(a, i);
      const std::size_t b_end = DigitRunEnd(b, j);
      const int cmp = CompareNumbers(a, i, a_end, b, j, b_end);
      if (cmp != 0) return cmp < 0;
      i = a_end;
      j = b_end;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();  // the shorter rest comes first
  // Equal by value ("tty01" and "tty1"): plain order keeps the ordering strict.
  return a < b;
}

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

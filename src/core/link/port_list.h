// The scan list behind port numbers 1..256: given explicitly (--port DEV,
// the setting "ports"), or the real serial devices of this machine.
#ifndef BRANTEL_LINK_PORT_LIST_H_
#define BRANTEL_LINK_PORT_LIST_H_

#include <string>
#include <vector>

namespace brantel {

inline constexpr int kMaxPorts = 256;

// Where the system's device information lives; tests point these at a fake
// tree.
struct SystemRoots {
  std::string sysfs = "/sys";
  std::string procfs = "/proc";
  std::string dev = "/dev";
};

// The real roots, or those named by BRANTEL_SYSFS_ROOT, BRANTEL_PROCFS_ROOT
// and BRANTEL_DEV_ROOT (for tests on a fake tree).
SystemRoots SystemRootsFromEnvironment();

// Real serial devices: USB and ACM adapters and UARTs whose sysfs port type
// is not "unknown", sorted naturally (ttyUSB2 before ttyUSB10). Active
// consoles (<sysfs>/class/tty/console/active, <procfs>/consoles) are never
// listed. Nothing is opened. On Windows: the names under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM ("COM3"); the roots are not used.
std::vector<std::string> EnumerateSerialDevices(const SystemRoots& roots = {});

// The tty names that are active consoles.
std::vector<std::string> ActiveConsoles(const SystemRoots& roots);

// Natural ordering of device names: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

// What sysfs tells about a device, to tell adapters apart.
struct DeviceInfo {
  std::string device;
  std::string by_id;    // <dev>/serial/by-id/... naming the same device, or ""
  std::string usb_id;   // "0403:6001", or ""
  std::string manufacturer;
  std::string product;
  std::string serial;
  // "0403:6001 FTDI FT232R USB UART", or "" when nothing is known.
  std::string Adapter() const;
};
DeviceInfo DescribeDevice(const std::string& device, const SystemRoots& roots = {});

// n for "COMn" or "\\.\COMn" (any case, n = 1..256 without leading zeros),
// else 0.
int ComPortNumber(const std::string& name);

}  // namespace brantel

#endif  // BRANTEL_LINK_PORT_LIST_H_

// The scan list behind port numbers 1..256: given explicitly (--port DEV,
// the setting "ports"), or the real serial devices of this machine.
#ifndef BRANTEL_LINK_PORT_LIST_H_
#define BRANTEL_LINK_PORT_LIST_H_

#include <string>
#include <vector>

namespace brantel {

inline constexpr int kMaxPorts = 256;

// Real serial devices, sorted naturally (ttyUSB2 before ttyUSB10). Linux: USB
// and ACM adapters and 8250-type UARTs that report a real port type.
// Windows: the names under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM ("COM3").
std::vector<std::string> EnumerateSerialDevices();

// Natural ordering of device names: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

// n for "COMn" or "\\.\COMn" (any case, n = 1..256 without leading zeros),
// else 0.
int ComPortNumber(const std::string& name);

}  // namespace brantel

#endif  // BRANTEL_LINK_PORT_LIST_H_

// The scan list behind port numbers 1..256: given explicitly (--port DEV,
// the setting "ports"), or the real serial devices of this machine.
#ifndef BRANTEL_LINK_PORT_LIST_H_
#define BRANTEL_LINK_PORT_LIST_H_

#include <string>
#include <vector>

namespace brantel {

inline constexpr int kMaxPorts = 256;

// Real serial devices: USB and ACM adapters and 8250-type UARTs that report a
// real port type, sorted naturally (ttyUSB2 before ttyUSB10).
std::vector<std::string> EnumerateSerialDevices();

// Natural ordering of device names: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace brantel

#endif  // BRANTEL_LINK_PORT_LIST_H_

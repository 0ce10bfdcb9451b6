// The serial ports Windows knows of: the values under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, whose data are the port names.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "platform/win_text.h"

namespace brantel {

SystemRoots SystemRootsFromEnvironment() { return SystemRoots{}; }

// Windows keeps no serial console of its own that a scan could disturb.
std::vector<std::string> ActiveConsoles(const SystemRoots& /*roots*/) { return {}; }

DeviceInfo DescribeDevice(const std::string& device, const SystemRoots& /*roots*/) {
  DeviceInfo info;
  info.device = device;
  return info;
}

std::vector<std::string> EnumerateSerialDevices(const SystemRoots& /*roots*/) {
  std::vector<std::string> devices;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return devices;  // no serial port was ever present
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD name_length = static_cast<DWORD>(std::size(name));
    wchar_t data[256];
    DWORD data_bytes = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, name, &name_length, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &data_bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    // The data need not end in a terminator.
    std::size_t chars = data_bytes / sizeof(wchar_t);
    while (chars > 0 && data[chars - 1] == L'\0') --chars;
    if (chars == 0) continue;
    devices.push_back(Utf8FromWide(std::wstring_view(data, chars)));
  }
  RegCloseKey(key);
  std::sort(devices.begin(), devices.end(), NaturalLess);
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  return devices;
}

}  // namespace brantel

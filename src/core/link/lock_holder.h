// Which process holds a device, so that "in use" can name it.
#ifndef BRANTEL_LINK_LOCK_HOLDER_H_
#define BRANTEL_LINK_LOCK_HOLDER_H_

#include <string>

namespace brantel {

struct DeviceHolder {
  int pid = 0;  // 0: not found
  std::string name;
};

// Another process that holds `device`: the owner of a lock on it listed in
// <procfs_root>/locks, else a process with the device among its open
// descriptors (<procfs_root>/PID/fd). This process is never named.
DeviceHolder FindDeviceHolder(const std::string& device, const std::string& procfs_root = "/proc");

}  // namespace brantel

#endif  // BRANTEL_LINK_LOCK_HOLDER_H_

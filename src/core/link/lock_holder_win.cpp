// Windows names no holder of a busy COM port: the system offers no
// documented way to find the process that has a device open.
#include "link/lock_holder.h"

namespace brantel {

DeviceHolder FindDeviceHolder(const std::string& /*device*/, const std::string& /*procfs_root*/) {
  return {};
}

}  // namespace brantel

// The Windows side of log_system.h that its tests look at.
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_WIN_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_WIN_H_

#include <string>

namespace brantel::log_system {

// The security descriptor new log files are created with, in the system's
// descriptor language (SDDL); "" when it cannot be built.
std::string OwnerOnlyDescriptorText();

}  // namespace brantel::log_system

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_WIN_H_

// Where this user's files live: the base directories for settings and state,
// and the default data root.
//   POSIX:   $XDG_CONFIG_HOME (else ~/.config), $XDG_STATE_HOME (else
//            ~/.local/state), $XDG_DATA_HOME/brantel (else
//            ~/.local/share/brantel); relative XDG values are ignored.
//   Windows: %APPDATA%, %LOCALAPPDATA%, and C:\ as data root, so the files
//            an existing installation left there keep their values.
#ifndef BRANTEL_PLATFORM_LOCATIONS_H_
#define BRANTEL_PLATFORM_LOCATIONS_H_

#include <filesystem>

namespace brantel {

std::filesystem::path UserConfigBase();
std::filesystem::path UserStateBase();
std::filesystem::path PlatformDataRoot();

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_LOCATIONS_H_

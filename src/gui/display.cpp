// Whether a window can be shown: on X11 and Wayland desktops a display must
// be named in the environment.
#include <cstdlib>
#include <string>

#include "gui/brantel_app.h"

namespace brantel {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

bool HaveDisplay(std::string* why) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  const bool x11 = !Env("DISPLAY").empty();
  const bool wayland = !Env("WAYLAND_DISPLAY").empty();
  if (!platform.empty()) {
    if (platform.rfind("xcb", 0) == 0 && !x11) {
      *why = "QT_QPA_PLATFORM asks for X11 (xcb) but DISPLAY is unset";
      return false;
    }
    if (platform.rfind("wayland", 0) == 0 && !wayland) {
      *why = "QT_QPA_PLATFORM asks for Wayland but WAYLAND_DISPLAY is unset";
      return false;
    }
    return true;
  }
  if (x11 || wayland) return true;
  *why = "no display found (DISPLAY and WAYLAND_DISPLAY are unset)";
  return false;
}

}  // namespace brantel

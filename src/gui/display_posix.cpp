// Whether a window can be shown: on X11 and Wayland desktops a display must
// be named in the environment.
#include <cstdlib>
#include <string>

#include "gui/gui_options.h"

namespace brantel {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Status CheckDisplay(const std::string& platform_option) {
  const std::string platform =
      platform_option.empty() ? Env("QT_QPA_PLATFORM") : platform_option;
  const bool x11 = !Env("DISPLAY").empty();
  const bool wayland = !Env("WAYLAND_DISPLAY").empty();
  if (!platform.empty()) {
    if (platform.rfind("xcb", 0) == 0 && !x11) {
      return Status::Fail("the platform xcb (X11) is asked for but DISPLAY is unset");
    }
    if (platform.rfind("wayland", 0) == 0 && !wayland) {
      return Status::Fail("the platform wayland is asked for but WAYLAND_DISPLAY is unset");
    }
    return Status::Ok();
  }
  if (x11 || wayland) return Status::Ok();
  return Status::Fail("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
}

}  // namespace brantel

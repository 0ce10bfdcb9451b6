/*
 * Resolves each base directory from its XDG variable when that holds an absolute path, and
 * otherwise from a path below the home directory. The environment is read again on each call; no
 * result is cached.
 */
#include "platform/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brantel {
namespace {

namespace fs = std::filesystem;

fs::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // Reached when HOME is unset or empty; the passwd entry of the real user id then supplies the
  // directory.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return fs::current_path();
}

// Only an absolute XDG value counts; a relative one is to be ignored.
fs::path XdgDir(const char* variable, const fs::path& fallback_below_home) {
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return xdg;
  return HomeDirectory() / fallback_below_home;
}

}  // namespace

fs::path UserConfigBase() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

fs::path UserStateBase() { return XdgDir("XDG_STATE_HOME", fs::path(".local") / "state"); }

fs::path PlatformDataRoot() {
  return XdgDir("XDG_DATA_HOME", fs::path(".local") / "share") / "brantel";
}

}  // namespace brantel

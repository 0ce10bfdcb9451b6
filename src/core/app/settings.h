// Settings shared by the window and the command-line tool, read from
// $XDG_CONFIG_HOME/brantel/brantel.ini (else ~/.config/brantel/brantel.ini).
// Keys (section [General]): start_code = six digits; ports = device paths
// separated by ';' or ','; lang = zh or en (the window's language). A bad value is reported and the default is used.
// Lines starting with ';' or '#' are comments, and so is the rest of a line
// from a ';' or '#' that follows a blank; "double quotes" protect a value.
#ifndef BRANTEL_APP_SETTINGS_H_
#define BRANTEL_APP_SETTINGS_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "i18n/tr.h"
#include "link/status.h"

namespace brantel {

struct Settings {
  std::string start_code = "582906";
  std::vector<std::string> ports;     // empty: enumerate the machine's devices
  std::optional<Language> language;  // lang; none: follow the locale
  std::vector<std::string> warnings;  // one line per bad value, for the user
};

// Larger settings files are not read.
inline constexpr std::size_t kMaxSettingsBytes = 256 * 1024;

std::filesystem::path DefaultSettingsFile();
// A missing file gives the defaults without warnings. Only a regular file of
// at most kMaxSettingsBytes is read; anything else is reported and skipped.
Settings LoadSettings(const std::filesystem::path& file);
// The settings in `text`; every unknown section, unknown key, line without a
// '=' and bad value is reported once as "file:line: ...".
Settings ParseSettings(std::string text, const std::filesystem::path& file);

// Sets `key` to `value` in the [General] section of `file`, keeping every
// other line as it is; creates the file (and its folder) when missing. The
// new text is written to a temporary file beside it and renamed over it, so
// a failure never leaves half a file; a symbolic link at `file` is replaced,
// never written through.
Status StoreSetting(const std::filesystem::path& file, std::string_view key,
                    std::string_view value);

}  // namespace brantel

#endif  // BRANTEL_APP_SETTINGS_H_

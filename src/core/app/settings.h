// Settings shared by the window and the command-line tool, read from
// $XDG_CONFIG_HOME/brantel/brantel.ini (else ~/.config/brantel/brantel.ini),
// on Windows %APPDATA%\brantel\brantel.ini.
// Keys (section [General]): start_code = six digits; ports = device paths
// separated by ';' or ','; lang = zh or en (the window's language);
// verify_after_write = true or false (the window's "写入后校验"); log_db = a
// PostgreSQL connection string for the central commissioning log;
// monitor_keep_days = how many days a monitor recording keeps (0: all). A bad value
// is reported and the default is used.
// Section [plan]: the night plan's site, lamp and battery (plan_inputs.h
// names the keys: lat, lon, utc_offset, lamp_watts, ...).
// Lines starting with ';' or '#' are comments, and so is the rest of a line
// from a ';' or '#' that follows a blank; "double quotes" protect a value.
#ifndef BRANTEL_APP_SETTINGS_H_
#define BRANTEL_APP_SETTINGS_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/tr.h"
#include "base/status.h"
#include "link/factory_code.h"
#include "plan/plan_inputs.h"

namespace brantel {

// Days of samples a monitor recording keeps, and the most a setting may ask.
inline constexpr int kDefaultMonitorKeepDays = 30;
inline constexpr int kMaxMonitorKeepDays = 36500;

struct Settings {
  std::string start_code = kDefaultStartCode;
  std::vector<std::string> ports;     // empty: enumerate the machine's devices
  std::optional<Language> language;   // lang; none: follow the locale
  bool verify_after_write = false;    // the window reads every write back
  std::string log_db;                 // central log connection string ("" = none)
  int monitor_keep_days = kDefaultMonitorKeepDays;  // recording retention; 0 keeps all
  std::string log_db_where;           // "file:line: " of log_db, for its messages
  PlanInputs plan;                    // [plan]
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

// Sets one key of [General] to `value` (written as it is: plain words and
// numbers only), keeping every other line and comment of the file; the one
// way both the language and the verify-after-write choice are stored. The
// file is replaced atomically (temporary file, fsync, rename); a missing
// file (and its directory) is created. A symbolic link in place of the file
// is refused, never written through nor replaced.
Status SetGeneralSetting(const std::filesystem::path& file, const std::string& key,
                         const std::string& value);
// The same for a key of another section ("plan"), which is added at the end
// of the file when missing.
Status SetSectionSetting(const std::filesystem::path& file, const std::string& section,
                         const std::string& key, const std::string& value);

}  // namespace brantel

#endif  // BRANTEL_APP_SETTINGS_H_

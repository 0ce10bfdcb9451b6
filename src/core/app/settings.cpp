#include "app/settings.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text_util.h"
#include "platform/files.h"
#include "i18n/tr.h"
#include "link/factory_code.h"
#include "platform/locations.h"
#include "platform/text.h"

namespace brantel {
namespace {

// The night plan's inputs (plan_inputs.h).
constexpr const char* kPlanSection = "plan";

// The value part of "key = value": double-quoted stretches are taken
// literally (with \" and \\ escapes), and a ';' or '#' outside quotes that
// starts the value or follows white space begins a comment. A ';' glued to
// the text before it stays, so "ports=/dev/a;/dev/b" keeps both devices.
std::string ParseValue(std::string_view raw) {
  std::string value;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quoted) {
      if (c == '\\' && i + 1 < raw.size()) {
        value.push_back(raw[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        value.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if ((c == ';' || c == '#') &&
               (i == 0 || kWhitespace.find(raw[i - 1]) != std::string_view::npos)) {
      break;
    } else {
      value.push_back(c);
    }
  }
  return std::string(Trim(value));
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

// Where a line came from, for messages: "path:line: ".
std::string Where(const std::filesystem::path& file, int line) {
  return PathToUtf8(file) + ":" + std::to_string(line) + ": ";
}

void ApplyGeneralKey(std::string_view key, const std::string& value, const std::string& where,
                     Settings& settings) {
  if (key == "start_code") {
    if (PackFactoryCode(value)) {
      settings.start_code = value;
    } else {
      settings.warnings.push_back(where +
                                  Format(Tr("设置 start_code 的值 \"%s\" 不是6位数字，改用 %s"),
                                         {value, settings.start_code}));
    }
  } else if (key == "lang") {
    settings.language = ParseLanguage(value);
    if (!settings.language) {
      settings.warnings.push_back(
          where + Format(Tr("设置 lang 的值 \"%s\" 不是 zh 或 en，按语言环境选择"), {value}));
    }
  } else if (key == "verify_after_write") {
    if (value == "true" || value == "1") {
      settings.verify_after_write = true;
    } else if (value == "false" || value == "0") {
      settings.verify_after_write = false;
    } else {
      settings.warnings.push_back(
          where + Format(Tr("设置 verify_after_write 的值 \"%s\" 须为 true 或 false，改用 false"),
                         {value}));
    }
  } else if (key == "ports") {
    // QSettings writes an empty list as "@Invalid()".
    settings.ports = value == "@Invalid()" ? std::vector<std::string>() : SplitList(value);
  } else if (key == "log_db") {
    settings.log_db = value;
    settings.log_db_where = where;
  } else if (key == "monitor_keep_days") {
    int days = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), days);
    if (ec == std::errc() && end == value.data() + value.size() && days >= 0 &&
        days <= kMaxMonitorKeepDays) {
      settings.monitor_keep_days = days;
    } else {
      settings.warnings.push_back(
          where + Format(Tr("设置 monitor_keep_days 的值 \"%s\" 须为 0 到 %s 的整数天数，改用 %s"),
                         {value, std::to_string(kMaxMonitorKeepDays),
                          std::to_string(settings.monitor_keep_days)}));
    }
  } else {
    settings.warnings.push_back(where + Format(Tr("未知的设置 \"%s\"，已忽略"), {key}));
  }
}

// Reads the whole file into `text`. Only a regular file of at most
// kMaxSettingsBytes is read: a FIFO or a device planted under the name would
// block or never end. Returns false with a warning when the file is not used.
bool ReadSettingsText(const std::filesystem::path& file, std::string& text, Settings& settings) {
  const Status read = ReadSmallFile(file, kMaxSettingsBytes, &text);
  if (read) return true;
  switch (read.code) {
    case StatusCode::kMissing:
      // A missing file is the normal case.
      return false;
    case StatusCode::kNotRegular:
      if (read.reason.empty()) {
        settings.warnings.push_back(
            Format(Tr("设置文件 %s 不是普通文件，已跳过"), {PathToUtf8(file)}));
        return false;
      }
      break;  // a folder: said in the system's words below
    case StatusCode::kTooLarge:
      settings.warnings.push_back(
          Format(Tr("设置文件 %s 超过 %s KiB，已跳过"),
                 {PathToUtf8(file), std::to_string(kMaxSettingsBytes / 1024)}));
      return false;
    case StatusCode::kOk:
    case StatusCode::kFailed:
    case StatusCode::kDenied:
    case StatusCode::kBusy:
    case StatusCode::kTimeout:
      break;
  }
  settings.warnings.push_back(
      Format(Tr("无法读取设置文件 %s: %s"), {PathToUtf8(file), read.reason}));
  return false;
}

}  // namespace

std::filesystem::path DefaultSettingsFile() {
  return UserConfigBase() / "brantel" / "brantel.ini";
}

Settings ParseSettings(std::string text, const std::filesystem::path& file) {
  Settings settings;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // UTF-8 byte order mark

  // Keys before any section header belong to [General], as in QSettings files.
  // Keys of an unknown section are passed over; the section is reported once.
  bool in_general = true;
  bool in_plan = false;
  std::istringstream lines(text);
  std::string line_text;
  int number = 0;
  while (std::getline(lines, line_text)) {
    ++number;
    const std::string_view line = Trim(line_text);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      const std::string_view section =
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      in_general = section == "General";
      in_plan = section == kPlanSection;
      if (!in_general && !in_plan) {
        settings.warnings.push_back(Where(file, number) +
                                    Format(Tr("未知的节 [%s]，其中的设置已忽略"), {section}));
      }
      continue;
    }
    if (!in_general && !in_plan) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      settings.warnings.push_back(Where(file, number) + Tr("无法理解的行（缺少 =），已忽略"));
      continue;
    }
    if (in_plan) {
      // A bad value is reported and the plan goes without it.
      const Status set = SetPlanInput(settings.plan, Trim(line.substr(0, equals)),
                                      ParseValue(line.substr(equals + 1)));
      if (!set) settings.warnings.push_back(Where(file, number) + set.message);
      continue;
    }
    ApplyGeneralKey(Trim(line.substr(0, equals)), ParseValue(line.substr(equals + 1)),
                    Where(file, number), settings);
  }
  return settings;
}

Settings LoadSettings(const std::filesystem::path& file) {
  std::string text;
  Settings unread;
  if (!ReadSettingsText(file, text, unread)) return unread;
  return ParseSettings(std::move(text), file);
}

Status SetGeneralSetting(const std::filesystem::path& file, const std::string& key,
                         const std::string& value) {
  return SetSectionSetting(file, "General", key, value);
}

Status SetSectionSetting(const std::filesystem::path& file, const std::string& section,
                         const std::string& key, const std::string& value) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    const Status read = ReadSmallFile(file, kMaxSettingsBytes, &text);
    if (!read) return read;
  } else {
    std::filesystem::create_directories(file.parent_path(), ec);
    // The message names the settings file and the folder that could not be made.
    if (ec) {
      return Status::Fail(Format(Tr("无法保存设置文件 %s: 无法创建目录 %s: %s"),
                                 {PathToUtf8(file), PathToUtf8(file.parent_path()), ec.message()}));
    }
  }

  // Replace the key's line in the section ([General] includes the lines
  // before any section), else add it at the end of the section, else add
  // the section.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = key + "=" + value;
  bool in_section = section == "General";
  bool done = false;
  std::size_t section_end = std::string::npos;  // where a missing key goes
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string_view line = Trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      if (in_section && section_end == std::string::npos) section_end = i;
      const std::size_t close = line.find(']');
      in_section = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1
                                                                       : close - 1)) == section;
      if (in_section) section_end = std::string::npos;
      continue;
    }
    if (!in_section || line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos && Trim(line.substr(0, equals)) == key) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (section_end != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), entry);
    } else if (in_section) {
      lines.push_back(entry);  // the file ends inside the section
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return WriteFileAtomically(file, out);
}

}  // namespace brantel

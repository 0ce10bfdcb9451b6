/*
 * Builds the about text line by line from the build's constants, the data folder and a library
 * list the caller passes in. CoreLibraries gives the start of that list, and a caller can append
 * its own entries before calling AboutText.
 */
#include "commissioning/about.h"

#include <nlohmann/json.hpp>

#include "app/version.h"
#include "i18n/tr.h"
#include "platform/text.h"

#include "commissioning/log/commission_log.h"

namespace brantel {

std::vector<LibraryNotice> CoreLibraries() {
  std::vector<LibraryNotice> libraries;
  // The version comes from the header's macros, so it is the one compiled against.
  libraries.push_back({"nlohmann-json",
                       std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                           std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                           std::to_string(NLOHMANN_JSON_VERSION_PATCH),
                       "MIT"});
  AddLogLibraries(&libraries);
  return libraries;
}

std::filesystem::path CommissionLogFile(const std::filesystem::path& data_root) {
  // An empty folder joined with an empty name stays an empty path, which AboutText takes to mean a
  // build without the log.
  return CommissionLogFolder(data_root) / kCommissionLogName;
}

std::string AboutText(const std::filesystem::path& data_root,
                      const std::vector<LibraryNotice>& libraries) {
  const std::filesystem::path log = CommissionLogFile(data_root);
  std::string text = Format(Tr("版本: %s"), {kVersion}) + "\n";
  text += Format(Tr("构建: %s"), {kBuildInfo}) + "\n";
  text += Format(Tr("数据目录: %s"), {PathToUtf8(data_root)}) + "\n";
  text += Format(Tr("配置记录文件: %s"),
                 {log.empty() ? std::string(Tr("（本版本不含配置记录）")) : PathToUtf8(log)}) +
          "\n";
  text += std::string(Tr("使用的程序库及其许可:")) + "\n";
  for (const LibraryNotice& library : libraries) {
    text += "  " + library.name;
    // The space goes with the version, so an entry without one has no double space before the
    // dash.
    if (!library.version.empty()) text += " " + library.version;
    text += " — " + library.licence + "\n";
  }
  return text;
}

}  // namespace brantel

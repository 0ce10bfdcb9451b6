// What the "about" box says: the program's version and build, where it keeps
// its data and its commissioning log, and the libraries it is built with,
// each with its licence. The window adds its own toolkit to the list.
#ifndef BRANTEL_COMMISSIONING_ABOUT_H_
#define BRANTEL_COMMISSIONING_ABOUT_H_

#include <filesystem>
#include <string>
#include <vector>

namespace brantel {

struct LibraryNotice {
  std::string name;     // "SQLite"
  std::string version;  // "3.40.1"; may be empty
  std::string licence;  // "MIT", or a translated phrase ("公有领域")
};

// The libraries the core is built with: nlohmann-json, and SQLite (and on
// POSIX libmd) with the commissioning log.
std::vector<LibraryNotice> CoreLibraries();

// The commissioning log's file for `data_root` (CommissionLogFolder), or
// empty when the build has no log.
std::filesystem::path CommissionLogFile(const std::filesystem::path& data_root);

// The text of the box, one fact a line (UTF-8, "\n"): program and version,
// build, data folder, log file, then "Libraries:" and one line per library
// ("  NAME VERSION — LICENCE").
std::string AboutText(const std::filesystem::path& data_root,
                      const std::vector<LibraryNotice>& libraries);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_ABOUT_H_

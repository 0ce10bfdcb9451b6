// Keeps the last values of every page between runs: one directory per data
// family under a data root, a marker file in each, and one raw 74-byte file
// per type code ("%d.data").
#ifndef BRANTEL_PAGES_PARAM_STORE_H_
#define BRANTEL_PAGES_PARAM_STORE_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/status.h"
#include "link/param_block.h"
#include "pages/data_dir.h"

namespace brantel {

// Directory name and marker file name of a family below the data root,
// e.g. "scdata_user_qs_ch" and "CH-QS-USER-2018.7.txt".
std::string FamilyDirName(Family family);
std::string FamilyMarkerName(Family family);

// $XDG_DATA_HOME/brantel, else ~/.local/share/brantel; "C:\" on Windows.
std::filesystem::path DefaultDataRoot();

class ParamStore {
 public:
  explicit ParamStore(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path FamilyDir(Family family) const;
  std::filesystem::path DataFile(Family family, std::uint8_t type_code) const;

  // Makes sure the family directory holds its marker; a directory without it
  // (or a link in its place) is removed and created afresh with the marker.
  // Nothing below the root is reached through a symbolic link.
  Status EnsureFamily(Family family);
  // Reads the data file named after block[0] over the block (up to 74 bytes;
  // a missing file is created empty and leaves the block as it is). A link,
  // a non-regular file or a file another program keeps locked is refused.
  Status ReadBlock(Family family, ParamBlock& block);
  // Writes the 74 bytes at the start of the data file named after block[0];
  // the file is never truncated, a longer file keeps its tail.
  Status WriteBlock(Family family, const ParamBlock& block);

  // Deletes a directory and everything in it. Symbolic links are removed as
  // links and never followed; nothing outside `dir` is touched. A missing
  // directory is no error.
  static Status DeleteTree(const std::filesystem::path& dir);

  // While a LoadScope lives, each family is checked, and its directory
  // opened, once: the pages of a family read their files through that one
  // handle instead of walking the root and the family directory again for
  // every file (a start-up reads thirteen).
  class LoadScope {
   public:
    explicit LoadScope(ParamStore& store);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

   private:
    ParamStore& store_;
  };

 private:
  struct CheckedFamily {
    Status ensured;
    DataHandle dir;  // valid when the family is in place
  };

  Status CheckFamily(Family family, DataHandle& dir);
  Status OpenData(Family family, std::uint8_t type_code, bool write, DataHandle& file) const;

  std::filesystem::path root_;
  // The families checked in the current LoadScope; null outside one.
  std::unique_ptr<std::map<Family, CheckedFamily>> checked_;
};

}  // namespace brantel

#endif  // BRANTEL_PAGES_PARAM_STORE_H_

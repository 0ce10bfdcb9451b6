// File access below the data root, kept behind one small interface so that
// the store never opens anything by a path that could lead elsewhere: every
// family directory, marker and data file is reached relative to its parent's
// open handle, and symbolic links below the root are never followed. The
// POSIX version is data_dir_posix.cpp; another system supplies its own file.
#ifndef BRANTEL_PAGES_DATA_DIR_H_
#define BRANTEL_PAGES_DATA_DIR_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/status.h"

namespace brantel {

// What a name in a directory is, looked at without following a link.
enum class EntryType { kMissing, kDirectory, kRegular, kSymlink, kOther };

// An open directory or file (move-only); `path` is kept for messages.
class DataHandle {
 public:
  DataHandle() = default;
  DataHandle(std::intptr_t native, std::filesystem::path path);
  ~DataHandle();
  DataHandle(DataHandle&& other) noexcept;
  DataHandle& operator=(DataHandle&& other) noexcept;
  DataHandle(const DataHandle&) = delete;
  DataHandle& operator=(const DataHandle&) = delete;

  bool valid() const { return native_ != kInvalid; }
  std::intptr_t native() const { return native_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes now; a failure to close (a write that did not reach the disk) is
  // returned.
  Status Close();

  static constexpr std::intptr_t kInvalid = -1;

 private:
  std::intptr_t native_ = kInvalid;
  std::filesystem::path path_;
};

namespace data_dir {

// Opens the data root, creating it (and its parents) when missing. The root
// itself may be a symbolic link: users point it elsewhere on purpose.
Status OpenRoot(const std::filesystem::path& root, DataHandle& out);
// What `name` is in `dir`, without following a link.
Status Lookup(const DataHandle& dir, const std::string& name, EntryType& type);
// Opens the directory `name` in `dir`; a link there is refused.
Status OpenDir(const DataHandle& dir, const std::string& name, DataHandle& out);
Status MakeDir(const DataHandle& dir, const std::string& name);
// Removes `name` from `dir`: a directory with everything in it, anything
// else (a link included) by its entry alone. Links are never followed.
Status Remove(const DataHandle& dir, const std::string& name);
// Creates `name` in `dir` as an empty regular file when it is missing; a link
// there is refused.
Status CreateEmpty(const DataHandle& dir, const std::string& name);

// Opens the data file `name` in `dir` for reading or writing, creating it
// empty when missing, never truncating it and never following a link. Only a
// regular file is accepted. The file is locked (shared for reading, exclusive
// for writing); a lock another program holds is waited for only briefly and
// then reported as busy.
Status OpenDataFile(const DataHandle& dir, const std::string& name, bool write,
                    DataHandle& out);
// Reads up to `size` bytes from the start of the file; `got` is how many came.
Status ReadStart(const DataHandle& file, std::uint8_t* data, std::size_t size,
                 std::size_t& got);
// Writes `size` bytes at the start of the file in place and flushes them to
// the disk.
Status WriteStart(const DataHandle& file, const std::uint8_t* data, std::size_t size);

// Deletes a directory and everything in it by path; a link in its place goes
// as a link. A missing directory is no error.
Status RemoveTree(const std::filesystem::path& dir);

}  // namespace data_dir
}  // namespace brantel

#endif  // BRANTEL_PAGES_DATA_DIR_H_

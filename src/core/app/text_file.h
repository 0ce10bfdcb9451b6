// Small text files (settings, profiles, exports and the program's own
// state): read only from a regular file of bounded size, written atomically
// and never through a symbolic link.
#ifndef BRANTEL_APP_TEXT_FILE_H_
#define BRANTEL_APP_TEXT_FILE_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "link/status.h"

namespace brantel {

// Whose file it is, which sets how links are met.
enum class FileKind {
  // A file the user names: read through links; a link or non-regular file
  // in its place is refused when writing, never followed or replaced. New
  // files get 0666 less the umask.
  kUserFile,
  // The program's own state in its private folder: neither the folder nor
  // the file is reached through a link, reading or writing; a link in the
  // file's place is replaced by the new file. New files are 0600.
  kPrivateState,
};

// Reads the whole file into `text`. Refuses anything but a regular file
// (a FIFO, a device or a directory) and files larger than `max_bytes`;
// never blocks on a FIFO. The message names the path and the OS reason.
Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text,
                     FileKind kind = FileKind::kUserFile);

// Replaces `path` with `text` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the target. The directory
// must exist.
Status WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                           FileKind kind = FileKind::kUserFile);

}  // namespace brantel

#endif  // BRANTEL_APP_TEXT_FILE_H_

// Small files: settings, profiles, exports and the program's own state, read
// only from a regular file of bounded size and written atomically, never
// through a symbolic link; and append-only log files (the frame trace).
// Data files below the data root keep their own in-place, locked access
// (pages/data_dir.h).
#ifndef BRANTEL_PLATFORM_FILES_H_
#define BRANTEL_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"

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
// never blocks on a FIFO. The message names the path and the OS reason; the
// status's code tells a missing file, one that is not regular and one too
// large apart, and its reason holds the OS's words.
Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text,
                     FileKind kind = FileKind::kUserFile);

// Replaces `path` with `text` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the target. The directory
// must exist.
Status WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                           FileKind kind = FileKind::kUserFile);

// Takes the pieces of a text written a piece at a time (an export); false
// once it could not take one.
using TextSink = std::function<bool(std::string_view piece)>;

// The same for content made while it is written (an export of any size):
// `produce` hands each piece to the sink it is given. The file replaces
// `path` only when `produce` returns Ok and every piece was written;
// otherwise the temporary file is removed, `path` is left as it was, and
// the producer's failure (or the write's) is returned.
Status WriteFileAtomically(const std::filesystem::path& path,
                           const std::function<Status(const TextSink& write)>& produce,
                           FileKind kind = FileKind::kUserFile);

// A log file the program appends to (the frame trace): created readable by
// this user only, never opened through a link, only a regular file. The
// native handle, or the refusal in the system's words (message and reason
// alike, for the caller to put in its own sentence).
Result<std::intptr_t> OpenAppendFile(const std::filesystem::path& file);
// Appends all of `text`; a full disk does not stop the program.
void AppendToFile(std::intptr_t handle, const std::string& text);
void CloseAppendFile(std::intptr_t handle);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_FILES_H_

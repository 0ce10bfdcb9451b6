// Small text files the user names (settings profiles): read only from a
// regular file of bounded size, written atomically and never through a
// symbolic link.
#ifndef BRANTEL_APP_TEXT_FILE_H_
#define BRANTEL_APP_TEXT_FILE_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "link/status.h"

namespace brantel {

// Reads the whole file into `text`. Refuses anything but a regular file
// (a FIFO, a device or a directory) and files larger than `max_bytes`;
// never blocks on a FIFO. The message names the path and the OS reason.
Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text);

// Replaces `path` with `text` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the target. An existing
// symbolic link or non-regular file at `path` is refused, never followed or
// replaced. New files get 0666 less the umask.
Status WriteFileAtomically(const std::filesystem::path& path, const std::string& text);

}  // namespace brantel

#endif  // BRANTEL_APP_TEXT_FILE_H_

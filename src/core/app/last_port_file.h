// The platform's part of the last-port state file: reading it whole and
// replacing it atomically, never through a link.
#ifndef BRANTEL_APP_LAST_PORT_FILE_H_
#define BRANTEL_APP_LAST_PORT_FILE_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "link/status.h"

namespace brantel {

// The whole of `file` into `text`; false when it is missing, a link, not a
// regular file, larger than `max_size` or unreadable.
bool ReadStateFile(const std::filesystem::path& file, std::size_t max_size, std::string* text);

// Replaces `file` with `text` atomically: a new file next to it, flushed,
// then renamed over it. Its directory must exist.
Status WriteStateFile(const std::filesystem::path& file, const std::string& text);

}  // namespace brantel

#endif  // BRANTEL_APP_LAST_PORT_FILE_H_

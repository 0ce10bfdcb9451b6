// The device where a controller answered last, kept across runs in a small
// state file so that the next run's scan tries it first.
#ifndef BRANTEL_APP_LAST_PORT_H_
#define BRANTEL_APP_LAST_PORT_H_

#include <filesystem>
#include <string>

#include "base/status.h"

namespace brantel {

// $XDG_STATE_HOME/brantel/last_port (else ~/.local/state/brantel/last_port).
std::filesystem::path DefaultLastPortFile();

// The device path kept in `file`, or "" when there is none (or the file is
// not a regular file).
std::string LoadLastPort(const std::filesystem::path& file);

// Replaces `file` atomically (a new file renamed over it; a link in its
// place is replaced, never followed). Creates the directory when missing.
Status SaveLastPort(const std::filesystem::path& file, const std::string& device);

}  // namespace brantel

#endif  // BRANTEL_APP_LAST_PORT_H_

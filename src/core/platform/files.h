// Whole-file reads of small text files (the settings file), and append-only
// log files.
#ifndef BRANTEL_PLATFORM_FILES_H_
#define BRANTEL_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace brantel {

enum class ReadOutcome {
  kOk,
  kMissing,     // the file does not exist
  kFailed,      // the OS reason is in `error`
  kNotRegular,  // a FIFO, device or the like: never read, it could block or never end
  kTooLarge,    // more than `max_bytes`
};

// Reads the whole file into `text`, if it is a regular file of at most
// `max_bytes` bytes.
ReadOutcome ReadTextFile(const std::filesystem::path& file, std::size_t max_bytes,
                         std::string* text, std::string* error);

// A log file the program appends to (the frame trace): created readable by
// this user only, never opened through a link, only a regular file. Returns
// the native handle, or -1 with the reason in `error`.
std::intptr_t OpenAppendFile(const std::filesystem::path& file, std::string* error);
// Appends all of `text`; a full disk does not stop the program.
void AppendToFile(std::intptr_t handle, const std::string& text);
void CloseAppendFile(std::intptr_t handle);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_FILES_H_

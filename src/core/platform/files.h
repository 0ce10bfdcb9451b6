// Whole-file reads of small text files (the settings file).
#ifndef BRANTEL_PLATFORM_FILES_H_
#define BRANTEL_PLATFORM_FILES_H_

#include <cstddef>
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

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_FILES_H_

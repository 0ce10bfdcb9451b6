// Whole-file reads of small text files (the settings file).
#ifndef BRANTEL_PLATFORM_FILES_H_
#define BRANTEL_PLATFORM_FILES_H_

#include <filesystem>
#include <string>

namespace brantel {

enum class ReadOutcome { kOk, kMissing, kFailed };

// Reads the file into `text`. kMissing when it does not exist; kFailed with
// the OS reason in `error` for anything else.
ReadOutcome ReadTextFile(const std::filesystem::path& file, std::string* text, std::string* error);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_FILES_H_

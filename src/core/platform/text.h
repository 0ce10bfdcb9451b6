// Text at the edges of the program: UTF-8 inside, the platform's own
// encoding for file names. On POSIX a path is its bytes; on Windows a path
// built from a UTF-8 string must go through UTF-16, since the narrow path
// constructor reads the bytes in the ANSI code page.
#ifndef BRANTEL_PLATFORM_TEXT_H_
#define BRANTEL_PLATFORM_TEXT_H_

#include <filesystem>
#include <string>

namespace brantel {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_TEXT_H_

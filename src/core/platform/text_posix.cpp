/*
 * Passes the bytes through unchanged both ways, without checking for valid UTF-8.
 */
#include "platform/text.h"

namespace brantel {

std::filesystem::path PathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace brantel

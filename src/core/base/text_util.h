// Small text helpers shared by every room: trimming and hex bytes.
#ifndef BRANTEL_BASE_TEXT_UTIL_H_
#define BRANTEL_BASE_TEXT_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brantel {

// White space as the C locale's isspace() knows it.
inline constexpr std::string_view kWhitespace = " \t\r\n\f\v";

// `text` without leading and trailing characters from `strip`. Callers keep
// their own set: the settings reader strips all of kWhitespace, a labels
// file only blanks and line ends.
std::string_view Trim(std::string_view text, std::string_view strip = kWhitespace);

// Two upper-case hex digits ("0A").
std::string HexByte(std::uint8_t value);
// Upper-case hex bytes separated by `separator` ("FF 55 00 1F").
std::string HexBytes(const std::uint8_t* data, std::size_t count, std::string_view separator = " ");

}  // namespace brantel

#endif  // BRANTEL_BASE_TEXT_UTIL_H_

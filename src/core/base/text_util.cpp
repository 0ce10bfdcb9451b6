/*
 * Cuts a view down to its kept part and renders bytes as upper-case hex from a fixed digit table,
 * whatever the locale.
 */
#include "base/text_util.h"

namespace brantel {

// The result points into the caller's buffer, so it must not outlive it; text made up only of
// strip characters gives an empty view.
std::string_view Trim(std::string_view text, std::string_view strip) {
  const std::size_t first = text.find_first_not_of(strip);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(strip);
  return text.substr(first, last - first + 1);
}

std::string HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // High nibble first: 0x1F picks digits 1 and 15, giving "1F".
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string HexBytes(const std::uint8_t* data, std::size_t count, std::string_view separator) {
  std::string text;
  text.reserve(count * (2 + separator.size()));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += HexByte(data[i]);
  }
  return text;
}

}  // namespace brantel

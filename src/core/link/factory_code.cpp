/*
 * Converts factory codes between six typed digits and three packed bytes, two digits to a byte.
 */
#include "link/factory_code.h"

namespace brantel {

std::optional<FactoryCode> PackFactoryCode(std::string_view digits) {
  if (digits.size() != 6) return std::nullopt;
  for (char c : digits) {
    // Only ASCII '0'..'9': anything else would pack into a meaningless half byte.
    if (c < '0' || c > '9') return std::nullopt;
  }
  FactoryCode code{};
  for (std::size_t k = 0; k < code.size(); ++k) {
    // "582906" becomes 58 29 06 in hex.
    code[k] = static_cast<std::uint8_t>(((digits[2 * k] - '0') << 4) | (digits[2 * k + 1] - '0'));
  }
  return code;
}

std::string UnpackFactoryCode(const FactoryCode& code) {
  std::string digits;
  digits.reserve(6);
  for (std::uint8_t byte : code) {
    digits.push_back(static_cast<char>('0' + (byte >> 4)));
    digits.push_back(static_cast<char>('0' + (byte & 0x0F)));
  }
  return digits;
}

}  // namespace brantel

// Factory codes: six decimal digits packed as three BCD bytes, the first
// digit in the high half of the first byte. FF FF FF means "no new code".
#ifndef BRANTEL_LINK_FACTORY_CODE_H_
#define BRANTEL_LINK_FACTORY_CODE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brantel {

using FactoryCode = std::array<std::uint8_t, 3>;

inline constexpr FactoryCode kNoNewCode = {0xFF, 0xFF, 0xFF};
inline constexpr const char* kDefaultStartCode = "582906";

// Packs exactly six decimal digits; anything else is refused.
std::optional<FactoryCode> PackFactoryCode(std::string_view digits);
// The six digits of a code ('0' plus each half byte, in order).
std::string UnpackFactoryCode(const FactoryCode& code);

}  // namespace brantel

#endif  // BRANTEL_LINK_FACTORY_CODE_H_

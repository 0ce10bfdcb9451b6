// The 74-byte parameter block of one product type, and the data families
// that keep the blocks between runs.
#ifndef BRANTEL_LINK_PARAM_BLOCK_H_
#define BRANTEL_LINK_PARAM_BLOCK_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace brantel {

inline constexpr std::size_t kBlockSize = 74;
using ParamBlock = std::array<std::uint8_t, kBlockSize>;

// Block bytes 23..28 belong to the factory codes of the write frame.
inline constexpr std::size_t kFactoryCodeOffset = 23;

enum class Family { kLeadAcid, kLithium, kMppt };

enum class ByteOrder { kLittle, kBig };

// 16-bit helpers used wherever a block or a reply is read or written.
inline std::uint16_t Get16(const std::uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle
             ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
             : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void Put16(std::uint8_t* p, std::uint16_t v, ByteOrder order) {
  if (order == ByteOrder::kLittle) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  } else {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v & 0xFF);
  }
}

}  // namespace brantel

#endif  // BRANTEL_LINK_PARAM_BLOCK_H_

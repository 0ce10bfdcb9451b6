// Any 100-byte reply buffer must give a report without reading outside the
// buffer, as valid UTF-8, and empty exactly for type codes outside 1..10.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/frame.h"
#include "report/param_report.h"

namespace {

bool IsValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    static constexpr std::uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap buffer of exactly the reply size, so any read past it is caught.
  auto reply = std::make_unique<brantel::FrameBuffer>();
  for (std::size_t i = 0; i < reply->size() && i < size; ++i) (*reply)[i] = data[i];
  const std::string report = brantel::BuildParamReport(*reply);
  if (!IsValidUtf8(report)) std::abort();
  const std::uint8_t type = (*reply)[5];
  const bool known = type >= 1 && type <= 10;
  if (report.empty() == known) std::abort();
  return 0;
}

// Reads a reply frame the way people paste captures: hex pairs with any
// separators ("FF 55", "0xFF,0x55", "ff:55", "FF55..."), with stray bytes
// before the FF 55 header skipped. A refusal names the fault.
#ifndef BRANTEL_REPORT_CAPTURE_READER_H_
#define BRANTEL_REPORT_CAPTURE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brantel {

enum class CaptureFault {
  kNone,
  kNotHex,     // a word that is not hex bytes
  kEmpty,      // no bytes at all
  kNoHeader,   // no FF 55 anywhere
  kTooShort,   // fewer bytes than the length field announces
  kTooLong,    // the frame (with what follows) exceeds the reply buffer
  kBadLength,  // L = 0 or 1: no room for a checksum
  kBadChecksum,
};

struct Capture {
  CaptureFault fault = CaptureFault::kNone;
  std::string message;              // the fault in words ("" when accepted)
  std::vector<std::uint8_t> bytes;  // from FF 55 on, trailing bytes kept
  std::size_t skipped = 0;          // bytes dropped before FF 55
  std::size_t frame_length = 0;     // L + 4
  bool ok() const { return fault == CaptureFault::kNone; }
};

// `capacity`: the largest number of bytes kept from FF 55 on (the reply
// buffer's size).
Capture ReadCapture(const std::string& text, std::size_t capacity);

}  // namespace brantel

#endif  // BRANTEL_REPORT_CAPTURE_READER_H_

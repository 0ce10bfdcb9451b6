// Fuzzes the reader of pasted captures: any text either is refused with a
// reason or gives a frame that passes the frame check and fits the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/frame.h"
#include "report/capture_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const brantel::Capture capture = brantel::ReadCapture(text, brantel::kFrameBufferSize);
  if (!capture.ok()) {
    if (capture.message.empty()) std::abort();
    return 0;
  }
  if (capture.bytes.size() > brantel::kFrameBufferSize ||
      capture.bytes.size() < capture.frame_length ||
      brantel::CheckFrame(capture.bytes.data(), capture.bytes.size()) != capture.frame_length) {
    std::abort();
  }
  return 0;
}

#include "link/frame.h"

#include <algorithm>

namespace brantel {
namespace {

// Header, length field (L = frame length - 4) and command of a request.
void PutEnvelope(FrameBuffer& frame, std::size_t frame_length, std::uint8_t command) {
  const std::size_t length = frame_length - 4;
  frame[0] = kHeader0;
  frame[1] = kHeader1;
  frame[2] = static_cast<std::uint8_t>(length >> 8);
  frame[3] = static_cast<std::uint8_t>(length & 0xFF);
  frame[kCommandAt] = command;
}

void PutCodesAndChecksum(FrameBuffer& frame, std::size_t frame_length, const FactoryCode& current,
                         const FactoryCode& next) {
  std::copy(current.begin(), current.end(), frame.begin() + kCurrentCodeAt);
  std::copy(next.begin(), next.end(), frame.begin() + kNewCodeAt);
  frame[frame_length - 1] = Checksum(frame.data(), frame_length - 1);
}

}  // namespace

std::uint8_t Checksum(const std::uint8_t* data, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  return static_cast<std::uint8_t>(0 - sum);
}

FrameBuffer BuildWriteFrame(const ParamBlock& block, const FactoryCode& current,
                            const FactoryCode& next) {
  FrameBuffer frame{};
  PutEnvelope(frame, kWriteFrameLength, kWriteCommand);
  std::copy(block.begin(), block.end(), frame.begin() + kContentAt);
  // The codes go over the copy, so block bytes 23..28 never leave the machine.
  PutCodesAndChecksum(frame, kWriteFrameLength, current, next);
  return frame;
}

FrameBuffer BuildReadFrame(const FactoryCode& current, const FactoryCode& next) {
  FrameBuffer frame{};
  PutEnvelope(frame, kReadFrameLength, kReadCommand);
  PutCodesAndChecksum(frame, kReadFrameLength, current, next);
  return frame;
}

bool RequestChangesController(const std::uint8_t* data, std::size_t count) {
  if (data == nullptr || count < kCodesEnd || data[kCommandAt] != kReadCommand) return true;
  return !std::equal(kNoNewCode.begin(), kNoNewCode.end(), data + kNewCodeAt);
}

int CheckFrame(const std::uint8_t* data, std::size_t count, int* frame_length) {
  if (data == nullptr || count < 4) return kFrameError;
  if (data[0] != kHeader0 || data[1] != kHeader1) return kFrameError;
  const std::size_t total = static_cast<std::size_t>((data[2] << 8) | data[3]) + 4;
  if (total > count) return kFrameError;
  if (Checksum(data, total) != 0) return kFrameError;
  if (frame_length != nullptr) *frame_length = static_cast<int>(total);
  return kFrameOk;
}

}  // namespace brantel

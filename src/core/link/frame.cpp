/*
 * Builds request and reply frames in fixed buffers and checks frames already received. Each
 * builder starts from a zeroed buffer, writes the envelope, then the content, and the checksum
 * last, because the checksum covers everything before it. Checking relies on the same sum: over a
 * whole good frame it comes to zero.
 */
#include "link/frame.h"

#include <algorithm>

namespace brantel {
namespace {

// Header, length field (L = frame length - 4) and the byte at kCommandAt:
// the command of a request, the status of a reply.
void PutEnvelope(FrameBuffer& frame, std::size_t frame_length, std::uint8_t command) {
  // For the 80-byte write request this is 76, stored as 00 4C.
  const std::size_t length = frame_length - 4;
  frame[0] = kHeader0;
  frame[1] = kHeader1;
  frame[2] = static_cast<std::uint8_t>(length >> 8);
  frame[3] = static_cast<std::uint8_t>(length & 0xFF);
  frame[kCommandAt] = command;
}

void PutChecksum(FrameBuffer& frame, std::size_t frame_length) {
  frame[frame_length - 1] = Checksum(frame.data(), frame_length - 1);
}

void PutCodesAndChecksum(FrameBuffer& frame, std::size_t frame_length, const FactoryCode& current,
                         const FactoryCode& next) {
  std::copy(current.begin(), current.end(), frame.begin() + kCurrentCodeAt);
  std::copy(next.begin(), next.end(), frame.begin() + kNewCodeAt);
  PutChecksum(frame, frame_length);
}

}  // namespace

// The sum wraps modulo 256. FF 55 00 02 00 adds up to 0x156, kept as 0x56, so the result is 0xAA.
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

// The frame needs at least 6 bytes; with 5 the checksum would land on the status byte.
void EncloseReply(FrameBuffer& frame, std::size_t frame_length, std::uint8_t status) {
  PutEnvelope(frame, frame_length, status);
  PutChecksum(frame, frame_length);
}

FrameBuffer BuildWriteReply(std::uint8_t status) {
  FrameBuffer frame{};
  EncloseReply(frame, kWriteReplyLength, status);
  return frame;
}

bool RequestChangesController(const std::uint8_t* data, std::size_t count) {
  // The null and size tests come first, so neither the command nor the code bytes are read past
  // the end of a short request.
  if (data == nullptr || count < kCodesEnd || data[kCommandAt] != kReadCommand) return true;
  return !std::equal(kNoNewCode.begin(), kNoNewCode.end(), data + kNewCodeAt);
}

std::optional<std::size_t> CheckFrame(const std::uint8_t* data, std::size_t count) {
  if (data == nullptr || count < 4) return std::nullopt;
  if (data[0] != kHeader0 || data[1] != kHeader1) return std::nullopt;
  // The field counts the bytes after itself, so the 4 leading bytes are added. The total is
  // compared with the count before the checksum reads that far.
  const std::size_t total = static_cast<std::size_t>((data[2] << 8) | data[3]) + 4;
  if (total > count) return std::nullopt;
  // The sum includes the frame's own checksum byte, so a good frame gives 0 here.
  if (Checksum(data, total) != 0) return std::nullopt;
  return total;
}

}  // namespace brantel

// The frame envelope shared by requests and replies: FF 55, a 16-bit length L
// (high byte first) counting the bytes after it, the content, and a checksum
// that makes the 8-bit sum of all L + 4 bytes zero.
#ifndef BRANTEL_LINK_FRAME_H_
#define BRANTEL_LINK_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/factory_code.h"
#include "link/param_block.h"

namespace brantel {

inline constexpr std::size_t kFrameBufferSize = 100;
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

inline constexpr int kFrameOk = 0;
inline constexpr int kFrameError = 206;
inline constexpr int kFrameTimeout = 209;

inline constexpr std::size_t kWriteFrameLength = 80;
inline constexpr std::size_t kReadFrameLength = 35;
inline constexpr std::size_t kWriteReplyLength = 6;

// 0 minus the sum of data[0..count-1], modulo 256.
std::uint8_t Checksum(const std::uint8_t* data, std::size_t count);

// The 80-byte write request in a zeroed buffer: FF 55 00 4C 01, block bytes at
// 5..78, the current code at 28..30 and the new code at 31..33 over the block
// copy, checksum at 79. The block itself is not changed.
FrameBuffer BuildWriteFrame(const ParamBlock& block, const FactoryCode& current,
                            const FactoryCode& next);
// The 35-byte read request: FF 55 00 1F 02, zeros, codes at 28..33, checksum.
FrameBuffer BuildReadFrame(const FactoryCode& current, const FactoryCode& next);

// Checks header, length and checksum of a complete frame in `data`
// (`count` bytes available). Returns kFrameOk and the frame length, or
// kFrameError. Used for captured frames; live reception is ReceiveFrame.
int CheckFrame(const std::uint8_t* data, std::size_t count, int* frame_length);

}  // namespace brantel

#endif  // BRANTEL_LINK_FRAME_H_

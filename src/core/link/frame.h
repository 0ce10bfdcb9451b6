// The frame envelope shared by requests and replies: FF 55, a 16-bit length L
// (high byte first) counting the bytes after it, the content, and a checksum
// that makes the 8-bit sum of all L + 4 bytes zero.
#ifndef BRANTEL_LINK_FRAME_H_
#define BRANTEL_LINK_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/factory_code.h"
#include "link/param_block.h"

namespace brantel {

inline constexpr std::size_t kFrameBufferSize = 100;
using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

// The line: 38400 baud, 8N1; a controller that has not answered within 2 s
// is not going to.
inline constexpr int kBaudRate = 38400;
inline constexpr std::uint32_t kReplyTimeoutMs = 2000;

// The envelope: two header bytes, the length field, then the command (in a
// request) or the status (in a write reply) at kCommandAt.
inline constexpr std::uint8_t kHeader0 = 0xFF;
inline constexpr std::uint8_t kHeader1 = 0x55;
inline constexpr std::size_t kCommandAt = 4;
inline constexpr std::uint8_t kWriteCommand = 0x01;
inline constexpr std::uint8_t kReadCommand = 0x02;
// A request's content (the block in a write) starts after the command.
inline constexpr std::size_t kContentAt = 5;
// Frame bytes of the two factory codes in every request: block bytes 23..28
// sit at frame bytes 28..33, the controller's code first, then the new code
// it is asked to adopt (FF FF FF for none).
inline constexpr std::size_t kCurrentCodeAt = kContentAt + kFactoryCodeOffset;
inline constexpr std::size_t kNewCodeAt = kCurrentCodeAt + 3;
inline constexpr std::size_t kCodesEnd = kNewCodeAt + 3;  // one past the last code byte

// The status byte of a write reply (at kCommandAt): the block was taken,
// or refused for a type code that is not the controller's, or for a factory
// code that is not its own.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusWrongType = 0x01;
inline constexpr std::uint8_t kStatusWrongCode = 0x02;
// The second form of each refusal that controllers also answer with; it
// means exactly what 0x01 and 0x02 mean. Any other status is a failed write.
inline constexpr std::uint8_t kStatusWrongTypeAlt = 0xE1;
inline constexpr std::uint8_t kStatusWrongCodeAlt = 0xE2;

inline constexpr std::size_t kWriteFrameLength = 80;
inline constexpr std::size_t kReadFrameLength = 35;
inline constexpr std::size_t kWriteReplyLength = 6;

// Whether a good frame of `length` bytes answers a read request: the line
// may echo the 35-byte request itself back, and that is never an answer.
inline bool IsReadAnswer(const FrameBuffer& /*reply*/, int length) {
  return length != static_cast<int>(kReadFrameLength);
}
// Whether it answers a write request: the six-byte status reply.
inline bool IsWriteAnswer(const FrameBuffer& /*reply*/, int length) {
  return length == static_cast<int>(kWriteReplyLength);
}

// 0 minus the sum of data[0..count-1], modulo 256.
std::uint8_t Checksum(const std::uint8_t* data, std::size_t count);

// The 80-byte write request in a zeroed buffer: FF 55 00 4C 01, block bytes at
// 5..78, the current code at 28..30 and the new code at 31..33 over the block
// copy, checksum at 79. The block itself is not changed.
FrameBuffer BuildWriteFrame(const ParamBlock& block, const FactoryCode& current,
                            const FactoryCode& next);
// The 35-byte read request: FF 55 00 1F 02, zeros, codes at 28..33, checksum.
FrameBuffer BuildReadFrame(const FactoryCode& current, const FactoryCode& next);

// Makes `frame` a reply of `frame_length` bytes around the content the
// caller put from kContentAt on: FF 55, the length field, `status` at
// kCommandAt (a write reply's status; 0 in a read reply) and the checksum as
// the last byte. Bytes from `frame_length` on are left alone.
void EncloseReply(FrameBuffer& frame, std::size_t frame_length, std::uint8_t status);
// The 6-byte write reply: FF 55 00 02, the status, the checksum.
FrameBuffer BuildWriteReply(std::uint8_t status);

// Whether the request in `data` (`count` bytes) may change anything on the
// controller: a write does, and so does a read that names a new factory code
// for it to adopt. Only a plain read request changes nothing; anything not
// recognisable as one counts as a change.
bool RequestChangesController(const std::uint8_t* data, std::size_t count);

// The length (L + 4) of the good frame at the start of `data` (`count`
// bytes available; bytes after the frame do not count): its header, its
// length field and its checksum are right. None when there is no good
// frame. For frames already in hand; live reception is ReceiveFrame.
std::optional<std::size_t> CheckFrame(const std::uint8_t* data, std::size_t count);

}  // namespace brantel

#endif  // BRANTEL_LINK_FRAME_H_

/*
 * Checks the functions that build and judge controller frames against bytes worked out by hand. A
 * frame is FF 55 00, a length byte L and then L bytes, the last of them the checksum, so it is 4 +
 * L bytes long and its bytes add up to 0 modulo 256. The builders return a fixed-size buffer
 * longer than the frame, so the tests also look at the bytes behind the frame's end.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace brantel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::MakeFrame;

// The 0u start value makes the addition run in unsigned instead of wrapping at 256; callers reduce
// the result themselves.
unsigned Sum(const std::uint8_t* data, std::size_t count) {
  return std::accumulate(data, data + count, 0u);
}

// The checksum is what is missing to the next multiple of 256. For FF 55 00 02 00 the sum is
// 0x156, its low byte 0x56, and 0x100 - 0x56 = 0xAA. A sum that is already a multiple, such as 80
// 80 or no bytes at all, gives 0.
TEST(ChecksumTest, MakesTheByteSumZero) {
  struct Case {
    Bytes bytes;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {{}, 0x00},
      {{0xFF, 0x55, 0x00, 0x02, 0x00}, 0xAA},  // the write reply FF 55 00 02 00 AA
      {{0x01}, 0xFF},
      {{0x80, 0x80}, 0x00},
      {{0xFF, 0xFF, 0xFF}, 0x03},
  };
  for (const Case& c : cases) {
    const std::uint8_t sum = Checksum(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(sum, c.expected);
    EXPECT_EQ((Sum(c.bytes.data(), c.bytes.size()) + sum) % 256, 0u);
  }
}

TEST(BuildWriteFrameTest, CopiesTheBlockAndPutsTheCodesOverBytes23To28) {
  ParamBlock block{};
  // Since 7 is odd, the values do not repeat within 256 positions, so a shifted or swapped byte
  // shows up.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const ParamBlock original = block;
  const FactoryCode current = {0x58, 0x29, 0x06};
  const FactoryCode next = {0x12, 0x34, 0x56};

  const FrameBuffer frame = BuildWriteFrame(block, current, next);

  EXPECT_EQ(block, original) << "the block itself must not change";
  // 0x4C is 76: the command byte, the block and the checksum. With the four bytes before them that
  // makes the 80 that CheckFrame reports below.
  const Bytes head = {0xFF, 0x55, 0x00, 0x4C, 0x01};
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), head);
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    std::uint8_t expected = block[i];
    // The block starts at frame byte 5, so its bytes 23 to 28 land on frame bytes 28 to 33, the
    // same places the codes have in a read frame.
    if (i >= 23 && i <= 25) expected = current[i - 23];
    if (i >= 26 && i <= 28) expected = next[i - 26];
    EXPECT_EQ(frame[5 + i], expected) << "frame byte " << 5 + i;
  }
  EXPECT_EQ(Sum(frame.data(), kWriteFrameLength) % 256, 0u);
  for (std::size_t i = kWriteFrameLength; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;

  EXPECT_EQ(CheckFrame(frame.data(), kWriteFrameLength), std::optional<std::size_t>(80));
}

TEST(BuildReadFrameTest, HoldsOnlyHeaderCommandAndCodes) {
  struct Case {
    FactoryCode current;
    FactoryCode next;
  };
  const Case cases[] = {
      {{0x58, 0x29, 0x06}, kNoNewCode},
      {{0x00, 0x00, 0x00}, {0x99, 0x99, 0x99}},
  };
  for (const Case& c : cases) {
    const FrameBuffer frame = BuildReadFrame(c.current, c.next);
    // Starting from zeros over the whole buffer also demands zeros in bytes 5 to 27 and behind the
    // checksum.
    Bytes expected(kFrameBufferSize, 0);
    const Bytes head = {0xFF, 0x55, 0x00, 0x1F, 0x02};
    std::copy(head.begin(), head.end(), expected.begin());
    std::copy(c.current.begin(), c.current.end(), expected.begin() + 28);
    std::copy(c.next.begin(), c.next.end(), expected.begin() + 31);
    // The checksum covers the 34 bytes before it. In the second case they add up to 0x340, so it
    // is 0x100 - 0x40 = 0xC0. If the remainder were 0, the cast would turn 0x100 into 0.
    expected[34] = static_cast<std::uint8_t>(0x100 - Sum(expected.data(), 34) % 256);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);
    EXPECT_EQ(Sum(frame.data(), kReadFrameLength) % 256, 0u);
  }
}

// Only a plain read leaves the controller as it was; a read naming a new
// factory code changes it, as does every write, and anything unrecognisable
// counts as a change.
TEST(RequestChangesControllerTest, OnlyAPlainReadChangesNothing) {
  const FactoryCode code = {0x58, 0x29, 0x06};
  const FactoryCode other = {0x11, 0x22, 0x33};
  const FrameBuffer plain_read = BuildReadFrame(code, kNoNewCode);
  const FrameBuffer read_with_new_code = BuildReadFrame(code, other);
  const FrameBuffer partly_new_code = BuildReadFrame(code, {0xFF, 0xFF, 0x00});
  const FrameBuffer write = BuildWriteFrame(ParamBlock{}, code, kNoNewCode);
  struct Case {
    const char* name;
    // Points into the frame buffers above, which therefore have to be named variables that outlive
    // the table.
    const std::uint8_t* data;
    std::size_t count;
    bool changes;
  };
  // The cut read ends after two of the three new-code bytes. Those two still look like a plain
  // read, so the answer has to depend on the count as well.
  const Case cases[] = {
      {"plain read", plain_read.data(), kReadFrameLength, false},
      {"read with a new code", read_with_new_code.data(), kReadFrameLength, true},
      {"read with one new code byte", partly_new_code.data(), kReadFrameLength, true},
      {"write", write.data(), kWriteFrameLength, true},
      {"read cut before its codes", plain_read.data(), kNewCodeAt + 2, true},
      {"nothing", nullptr, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestChangesController(c.data, c.count), c.changes) << c.name;
  }
}

TEST(CheckFrameTest, JudgesHeaderLengthAndChecksum) {
  const Bytes reply = {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA};
  Bytes with_tail = reply;
  with_tail.insert(with_tail.end(), {0x12, 0x34});
  // MakeFrame adds five bytes, so this frame has 83 and byte 40 lies inside the content. Flipping
  // its lowest bit shifts the sum by one and leaves header and length intact.
  Bytes bad_sum = MakeFrame(Bytes(78, 0x11));
  bad_sum[40] ^= 0x01;
  // The length byte still announces 83 bytes while 82 are left.
  Bytes truncated = MakeFrame(Bytes(78, 0x22));
  truncated.pop_back();

  struct Case {
    std::string name;
    Bytes bytes;
    std::optional<std::size_t> length;  // none: no good frame
  };
  // In the two header cases the checksum is raised from AA to AB to balance the lowered header
  // byte. The sum still comes to 0, so the header itself must be the reason for refusal.
  const Case cases[] = {
      {"write reply", reply, 6},
      {"extra bytes after the frame", with_tail, 6},
      {"82-byte read reply", MakeFrame(Bytes(77, 0x5A)), 82},
      {"wrong first header byte", {0xFE, 0x55, 0x00, 0x02, 0x00, 0xAB}, std::nullopt},
      {"wrong second header byte", {0xFF, 0x54, 0x00, 0x02, 0x00, 0xAB}, std::nullopt},
      {"wrong checksum", bad_sum, std::nullopt},
      {"L = 0", {0xFF, 0x55, 0x00, 0x00}, std::nullopt},
      {"fewer bytes than announced", truncated, std::nullopt},
      {"no length yet", {0xFF, 0x55, 0x00}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFrame(c.bytes.data(), c.bytes.size()), c.length) << c.name;
  }
}

// The write replies a controller sends, byte for byte, for each kind of status.
TEST(BuildWriteReplyTest, MakesTheSixByteStatusReply) {
  // The four bytes before the status add up to 0x156, so the checksum is 0xAA minus the status,
  // modulo 256. For 0xE1 that wraps round to 0xC9.
  const struct {
    std::uint8_t status;
    Bytes reply;
  } cases[] = {
      {kStatusOk, {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA}},
      {kStatusWrongType, {0xFF, 0x55, 0x00, 0x02, 0x01, 0xA9}},
      {kStatusWrongTypeAlt, {0xFF, 0x55, 0x00, 0x02, 0xE1, 0xC9}},
      {kStatusWrongCode, {0xFF, 0x55, 0x00, 0x02, 0x02, 0xA8}},
      {kStatusWrongCodeAlt, {0xFF, 0x55, 0x00, 0x02, 0xE2, 0xC8}},
      {0x03, {0xFF, 0x55, 0x00, 0x02, 0x03, 0xA7}},
  };
  for (const auto& c : cases) {
    const FrameBuffer frame = BuildWriteReply(c.status);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + kWriteReplyLength), c.reply)
        << static_cast<int>(c.status);
    for (std::size_t i = kWriteReplyLength; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;
  }
}

// A reply enclosed around its content is the frame MakeFrame builds by hand,
// and the bytes after it stay as they were.
TEST(EncloseReplyTest, PutsTheEnvelopeAroundTheContent) {
  Bytes content(77);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  FrameBuffer frame;
  // A filler other than 0 shows whether the bytes behind the frame were cleared or overwritten.
  frame.fill(0x3C);
  // The status byte is left out of the copy, so header, length, status and checksum all have to
  // come from EncloseReply.
  std::copy(content.begin() + 1, content.end(), frame.begin() + kContentAt);
  content[0] = 0;  // the status byte of a read reply
  // 82 is the whole frame: four bytes up to the length, 77 of content with the status first, and
  // the checksum.
  EncloseReply(frame, 82, 0);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 82), MakeFrame(content));
  for (std::size_t i = 82; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0x3C) << i;
}

}  // namespace
}  // namespace brantel

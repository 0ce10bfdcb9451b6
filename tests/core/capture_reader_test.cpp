/*
 * Feeds hex text to ReadCapture and checks the bytes, the skipped count and the fault it returns.
 * One table holds pasted forms of the same short reply, a second holds inputs that must be refused
 * with their exact message, and a last test passes an accepted capture on to CheckFrame, so that
 * the text reader and the frame check agree. The limit passed is kFrameBufferSize, which is what
 * makes the 101-byte input too long.
 */
#include "report/capture_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "test_support.h"

namespace brantel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 6-byte write reply: FF 55 00 02 00 AA.
const Bytes kReply = {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA};

TEST(CaptureReaderTest, TakesCapturesAsPeoplePasteThem) {
  const struct {
    const char* text;
    Bytes bytes;
    // Counts whole bytes dropped before FF 55, not characters: in the time stamp row 12, 03 and 04
    // make 3, while 123 and read add nothing.
    std::size_t skipped;
  } cases[] = {
      {"FF 55 00 02 00 AA", kReply, 0},
      {"ff 55 00 02 00 aa\n", kReply, 0},
      {"0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA", kReply, 0},
      {"0XFF,0X55,0X00,0X02,0X00,0XAA", kReply, 0},
      {"FF:55:00:02:00:AA", kReply, 0},
      {"FF-55-00-02-00-AA", kReply, 0},
      {"{0xff;0x55;0x0;0x2;0x0;0xaa}", kReply, 0},
      {"FF5500 0200AA", kReply, 0},
      {"FF550002\t00AA", kReply, 0},
      {"RX: 00 13 FF 55 00 02 00 AA", kReply, 2},
      {"FF FF 55 00 02 00 AA", kReply, 1},
      // Labels and time stamps before the frame are skipped with its stray bytes.
      {"12:03:04.123 read: FF 55 00 02 00 AA", kReply, 3},
      // Bytes after the frame are kept, as they would stay in the buffer.
      {"FF 55 00 02 00 AA 01 02", {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA, 0x01, 0x02}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Capture capture = ReadCapture(c.text, kFrameBufferSize);
    ASSERT_TRUE(capture.ok()) << capture.message;
    EXPECT_EQ(capture.bytes, c.bytes);
    EXPECT_EQ(capture.skipped, c.skipped);
    // The frame length comes out as 6 even in the row whose bytes run on to 8, so it must not be
    // taken from bytes.size().
    EXPECT_EQ(capture.frame_length, 6u);
  }
}

TEST(CaptureReaderTest, RefusalsNameTheFault) {
  const std::string long_frame = [] {
    std::string text = "FF 55 00 61";  // L + 4 = 101
    for (int i = 0; i < 97; ++i) text += " 00";
    return text;
  }();
  const struct {
    std::string text;
    CaptureFault fault;
    // The messages carry numbers worked out from the input: 00 4E is 78, plus 4 gives the 82
    // declared bytes, and positions count characters from 1, so ZZ in FF 55 ZZ starts at 7.
    const char* message;
  } cases[] = {
      {"", CaptureFault::kEmpty, "没有数据"},
      {" , : ", CaptureFault::kEmpty, "没有数据"},
      {"FF 55 ZZ", CaptureFault::kNotHex, "不是十六进制字节: \"ZZ\"（第 7 个字符起）"},
      {"FF 55 123", CaptureFault::kNotHex, "不是十六进制字节: \"123\"（第 7 个字符起）"},
      {"hello", CaptureFault::kNotHex, "不是十六进制字节: \"hello\"（第 1 个字符起）"},
      {"00 01 02 55 FF", CaptureFault::kNoHeader, "没有帧头 FF 55"},
      {"FF 55 00", CaptureFault::kTooShort, "帧太短: 只有 3 字节，没有长度字段"},
      {"FF 55 00 4E 00 01", CaptureFault::kTooShort, "帧太短: 6 字节，长度字段声明 82 字节"},
      {"FF 55 00 00", CaptureFault::kBadLength, "长度字段错误: 声明 4 字节的帧"},
      {"FF 55 00 02 00 AB", CaptureFault::kBadChecksum, "校验和错误: 应为 AA，实为 AB"},
      {long_frame, CaptureFault::kTooLong,
       "帧太长: 从 FF 55 起 101 字节，超过接收缓冲区的 100 字节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Capture capture = ReadCapture(c.text, kFrameBufferSize);
    EXPECT_FALSE(capture.ok());
    EXPECT_EQ(capture.fault, c.fault);
    EXPECT_EQ(capture.message, c.message);
  }
}

// Whatever the reader accepts, the frame checker accepts too.
TEST(CaptureReaderTest, AcceptedFramesPassTheFrameCheck) {
  // 77 payload bytes plus two header, two length and one checksum byte make the 82 that CheckFrame
  // returns below.
  const Bytes read_reply = test::MakeFrame(Bytes(77, 0x21));
  std::string text = "0x12 0x34 ";
  for (std::uint8_t b : read_reply) {
    char pair[8];
    std::snprintf(pair, sizeof pair, "0x%02x,", b);
    text += pair;
  }
  const Capture capture = ReadCapture(text, kFrameBufferSize);
  ASSERT_TRUE(capture.ok()) << capture.message;
  EXPECT_EQ(capture.bytes, read_reply);
  EXPECT_EQ(CheckFrame(capture.bytes.data(), capture.bytes.size()),
            std::optional<std::size_t>(82));
}

}  // namespace
}  // namespace brantel

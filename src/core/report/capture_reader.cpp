/*
 * Turns pasted text into bytes, finds the first FF 55 among them and checks the frame that starts
 * there. The scan collects the bytes of hex words and notes other words as strays; whether a stray
 * matters is decided once the header's position is known. The frame checks then run from the
 * length field to the checksum, and the first failure ends the reading.
 */
#include "report/capture_reader.h"

#include <cstdio>

#include "base/text_util.h"
#include "i18n/tr.h"
#include "link/frame.h"

namespace brantel {
namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool IsWordChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Takes the capture by value, so a refusal still carries whatever bytes, skipped and frame_length
// were filled in before it.
Capture Refuse(Capture capture, CaptureFault fault, std::string message) {
  capture.fault = fault;
  capture.message = std::move(message);
  return capture;
}

// One word: "FF", "0xff", "f", "FF5500" (an even run of digits). Appends its
// bytes; false when it is not hex.
bool TakeWord(std::string word, std::vector<std::uint8_t>* bytes) {
  // The prefix is cut only when something follows it, so "0x" alone fails on its 'x'.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word = word.substr(2);
  }
  if (word.empty()) return false;
  for (char ch : word) {
    if (HexValue(ch) < 0) return false;
  }
  if (word.size() == 1) {
    bytes->push_back(static_cast<std::uint8_t>(HexValue(word[0])));
    return true;
  }
  if (word.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < word.size(); i += 2) {
    bytes->push_back(static_cast<std::uint8_t>(HexValue(word[i]) * 16 + HexValue(word[i + 1])));
  }
  return true;
}

}  // namespace

Capture ReadCapture(const std::string& text, std::size_t capacity) {
  Capture capture;
  std::vector<std::uint8_t> all;
  // Words that are not hex, with the number of bytes read before each: a
  // label ("RX:") before the frame is skipped like stray bytes, one inside
  // the frame refuses the capture.
  struct Stray {
    std::size_t before_byte;
    std::size_t position;
    std::string word;
  };
  std::vector<Stray> strays;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      ++i;  // any other character separates bytes
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    const std::size_t before = all.size();
    if (!TakeWord(word, &all)) {
      all.resize(before);
      strays.push_back({before, i, word});
    }
    i = end;
  }
  auto refuse_stray = [&capture](const Stray& stray) {
    return Refuse(capture, CaptureFault::kNotHex,
                  Format(Tr("不是十六进制字节: \"%s\"（第 %s 个字符起）"),
                         {stray.word.substr(0, 40), std::to_string(stray.position + 1)}));
  };

  std::size_t start = 0;
  while (start + 1 < all.size() && !(all[start] == kHeader0 && all[start + 1] == kHeader1)) ++start;
  // No pair matched: the search stopped at the last byte, or at 0 when there are fewer than two
  // bytes.
  if (start + 1 >= all.size()) {
    if (!strays.empty()) return refuse_stray(strays.front());
    if (all.empty()) return Refuse(capture, CaptureFault::kEmpty, Tr("没有数据"));
    return Refuse(capture, CaptureFault::kNoHeader, Tr("没有帧头 FF 55"));
  }
  for (const Stray& stray : strays) {
    // With the header at start = 2, a word noted at before_byte 2 is still a label in front of it,
    // while one at 3 splits the frame. Words after the frame's end refuse the capture too.
    if (stray.before_byte > start) return refuse_stray(stray);
  }
  capture.skipped = start;
  capture.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  const std::vector<std::uint8_t>& b = capture.bytes;
  if (b.size() < 4) {
    return Refuse(capture, CaptureFault::kTooShort,
                  Format(Tr("帧太短: 只有 %s 字节，没有长度字段"), {std::to_string(b.size())}));
  }
  // The length field is big-endian and does not count the header or itself: 00 0A announces 10 + 4
  // = 14 bytes.
  const std::size_t length = (std::size_t{b[2]} << 8 | b[3]) + 4;
  capture.frame_length = length;
  if (length < 5) {
    return Refuse(capture, CaptureFault::kBadLength,
                  Format(Tr("长度字段错误: 声明 %s 字节的帧"), {std::to_string(length)}));
  }
  if (b.size() < length) {
    return Refuse(capture, CaptureFault::kTooShort,
                  Format(Tr("帧太短: %s 字节，长度字段声明 %s 字节"),
                         {std::to_string(b.size()), std::to_string(length)}));
  }
  // Measured over everything from FF 55 on, trailing bytes included, not over the announced
  // length.
  if (b.size() > capacity) {
    return Refuse(capture, CaptureFault::kTooLong,
                  Format(Tr("帧太长: 从 FF 55 起 %s 字节，超过接收缓冲区的 %s 字节"),
                         {std::to_string(b.size()), std::to_string(capacity)}));
  }
  // The frame's last byte is the checksum, so it is left out of the sum; length is at least 5 here
  // and within b.
  const std::uint8_t expected = Checksum(b.data(), length - 1);
  if (expected != b[length - 1]) {
    return Refuse(capture, CaptureFault::kBadChecksum,
                  Format(Tr("校验和错误: 应为 %s，实为 %s"), {HexByte(expected), HexByte(b[length - 1])}));
  }
  return capture;
}

}  // namespace brantel

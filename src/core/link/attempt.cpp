/*
 * Turns the record of one port attempt into text. The key is a fixed word that bypasses Tr(), so
 * scripts see the same one in either language, while the reason is a sentence built from
 * translated patterns and the record's numbers. The full line puts port, device and adapter in
 * front of that reason. Nothing here changes the record or keeps state, so the functions can be
 * called in any order.
 */
#include "link/attempt.h"

#include <cstdio>

#include "base/text_util.h"
#include "i18n/tr.h"

namespace brantel {
namespace {

// Whole seconds print without a fraction, others with one decimal: 2000 gives "2", 1500 gives
// "1.5". A short time can round away, so 40 gives "0.0".
std::string Seconds(std::uint32_t ms) {
  char text[32];
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%u", ms / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.1f", ms / 1000.0);
  }
  return text;
}

}  // namespace

const char* AttemptKey(AttemptKind kind) {
  switch (kind) {
    case AttemptKind::kAnswer:
      return "answer";
    case AttemptKind::kNotAnswer:
      return "not-an-answer";
    case AttemptKind::kEcho:
      return "echo";
    case AttemptKind::kNoSuchDevice:
      return "no-such-device";
    case AttemptKind::kPermissionDenied:
      return "permission-denied";
    case AttemptKind::kBusy:
      return "in-use";
    case AttemptKind::kOpenFailed:
      return "open-failed";
    case AttemptKind::kSilent:
      return "timeout";
    case AttemptKind::kIncomplete:
      return "incomplete";
    case AttemptKind::kBadHeader:
      return "header-error";
    case AttemptKind::kBadLength:
      return "length-error";
    case AttemptKind::kBadChecksum:
      return "checksum-error";
    case AttemptKind::kLineError:
      return "line-error";
  }
  return "unknown";
}

std::string AttemptReason(const PortAttempt& a) {
  switch (a.kind) {
    case AttemptKind::kAnswer:
      return Tr("控制器应答");
    case AttemptKind::kNotAnswer:
      return Format(Tr("收到 %s 字节的帧，但不是本命令的应答"), {std::to_string(a.received)});
    case AttemptKind::kEcho:
      return Tr("线路回显：收到的是发出的请求本身（接线或适配器把发送端接回了接收端）");
    case AttemptKind::kNoSuchDevice:
      return Tr("设备不存在");
    case AttemptKind::kPermissionDenied:
      return Tr("没有权限打开设备（修复: sudo usermod -aG dialout $USER ，然后重新登录）");
    case AttemptKind::kBusy: {
      // Without a process number the holder's name is not shown either, even if it is set.
      if (a.holder_pid <= 0) return Tr("设备正被其他程序使用");
      std::string holder = std::to_string(a.holder_pid);
      // Number and name fill a single %s, for example "1234 term", so the pattern is the same with
      // or without a name.
      if (!a.holder_name.empty()) holder += " " + a.holder_name;
      return Format(Tr("设备正被其他程序使用（进程 %s）"), {holder});
    }
    case AttemptKind::kOpenFailed:
      return Format(Tr("无法打开设备: %s"), {a.detail});
    case AttemptKind::kSilent:
      return Format(Tr("%s 秒内无应答"), {Seconds(a.reply_timeout_ms)});
    case AttemptKind::kIncomplete: {
      const std::string received = std::to_string(a.received);
      const std::string seconds = Seconds(a.reply_timeout_ms);
      // The announced length stays 0 until the length field is in, so a reply cut off after 3
      // bytes has no expected length to report.
      if (a.announced <= 0) {
        return Format(Tr("应答不完整: 收到 %s 字节，之后 %s 秒无数据"), {received, seconds});
      }
      return Format(Tr("应答不完整: 收到 %s 字节，帧长应为 %s 字节，之后 %s 秒无数据"),
                    {received, std::to_string(a.announced), seconds});
    }
    case AttemptKind::kBadHeader:
      return Tr("应答帧头错误（不以 FF 55 开头）");
    case AttemptKind::kBadLength:
      return Format(Tr("应答长度错误: 声明 %s 字节，超过接收缓冲区"),
                    {std::to_string(a.announced)});
    case AttemptKind::kBadChecksum:
      return Format(Tr("应答校验和错误: 应为 %s，收到 %s"),
                    {HexByte(a.expected_sum), HexByte(a.found_sum)});
    case AttemptKind::kLineError:
      // An empty detail picks the text without a colon, so the sentence does not end in a dangling
      // one.
      return a.detail.empty() ? std::string(Tr("通信出错"))
                              : Format(Tr("通信出错: %s"), {a.detail});
  }
  return a.detail;
}

std::string AttemptLine(const PortAttempt& a, const std::string& adapter) {
  std::string line = "COM" + std::to_string(a.port_number);
  // An empty device or adapter drops out with its space and brackets, leaving "COM3: " and the
  // reason.
  if (!a.device.empty()) line += " " + a.device;
  if (!adapter.empty()) line += " [" + adapter + "]";
  return line + ": " + AttemptReason(a);
}

}  // namespace brantel

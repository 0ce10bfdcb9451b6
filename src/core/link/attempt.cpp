#include "link/attempt.h"

#include <cstdio>

namespace brantel {
namespace {

std::string HexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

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
      return "控制器应答";
    case AttemptKind::kNotAnswer:
      return "收到 " + std::to_string(a.received) + " 字节的帧，但不是本命令的应答";
    case AttemptKind::kEcho:
      return "线路回显：收到的是发出的请求本身（接线或适配器把发送端接回了接收端）";
    case AttemptKind::kNoSuchDevice:
      return "设备不存在";
    case AttemptKind::kPermissionDenied:
      return "没有权限打开设备（修复: sudo usermod -aG dialout $USER ，然后重新登录）";
    case AttemptKind::kBusy: {
      std::string text = "设备正被其他程序使用";
      if (a.holder_pid > 0) {
        text += "（进程 " + std::to_string(a.holder_pid);
        if (!a.holder_name.empty()) text += " " + a.holder_name;
        text += "）";
      }
      return text;
    }
    case AttemptKind::kOpenFailed:
      return "无法打开设备: " + a.detail;
    case AttemptKind::kSilent:
      return Seconds(a.reply_timeout_ms) + " 秒内无应答";
    case AttemptKind::kIncomplete: {
      std::string text = "应答不完整: 收到 " + std::to_string(a.received) + " 字节";
      if (a.announced > 0) text += "，帧长应为 " + std::to_string(a.announced) + " 字节";
      return text + "，之后 " + Seconds(a.reply_timeout_ms) + " 秒无数据";
    }
    case AttemptKind::kBadHeader:
      return "应答帧头错误（不以 FF 55 开头）";
    case AttemptKind::kBadLength:
      return "应答长度错误: 声明 " + std::to_string(a.announced) + " 字节，超过接收缓冲区";
    case AttemptKind::kBadChecksum:
      return "应答校验和错误: 应为 " + HexByte(a.expected_sum) + "，收到 " + HexByte(a.found_sum);
    case AttemptKind::kLineError:
      return "通信出错" + (a.detail.empty() ? std::string() : ": " + a.detail);
  }
  return a.detail;
}

std::string AttemptLine(const PortAttempt& a, const std::string& adapter) {
  std::string line = "COM" + std::to_string(a.port_number);
  if (!a.device.empty()) line += " " + a.device;
  if (!adapter.empty()) line += " [" + adapter + "]";
  return line + ": " + AttemptReason(a);
}

}  // namespace brantel

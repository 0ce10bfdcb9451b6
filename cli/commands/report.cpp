// brantel-cli report: decodes a captured reply.
#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>
#include <vector>

#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "link/frame.h"
#include "report/capture_reader.h"
#include "report/param_report.h"

namespace brantel::cli {

std::string ReportHelp() {
  return Tr("用法: brantel-cli report [HEX ...] [--format text|json|kv]\n"
           "解码一个截获的读取应答帧。十六进制字节来自参数，没有参数时来自标准输入；\n"
           "字节可带 0x 前缀，可用空白、逗号、冒号等任意分隔符分开，也可连写（FF5500…）；\n"
           "FF 55 之前的字节被跳过。没有帧头、帧比长度字段声明的短、或校验和不对的帧被拒绝，\n"
           "并说明原因。\n"
           "--format 同 read。\n");
}

int ReportCommand(const CliOptions& options, Streams& io) {
  std::string text;
  if (options.args.empty()) {
    text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
  } else {
    for (const std::string& arg : options.args) text += arg + " ";
  }
  const Capture capture = ReadCapture(text, kFrameBufferSize);
  if (!capture.ok()) {
    io.err << Format(Tr("帧被拒绝: %s"), {capture.message}) << "\n";
    return kExitBadInput;
  }
  if (capture.skipped > 0) {
    io.err << Format(Tr("跳过帧头 FF 55 之前的 %s 字节"), {std::to_string(capture.skipped)})
           << "\n";
  }
  const std::vector<std::uint8_t>& bytes = capture.bytes;
  // The bytes after the frame stay in the buffer, as they would after a
  // reception; the rest is zero like a fresh reply buffer.
  FrameBuffer reply{};
  std::copy(bytes.begin(), bytes.end(), reply.begin());
  if (options.format != "text") return PrintReadBack(reply, options.format, kExitBadInput, io);
  const std::string report = BuildParamReport(reply);
  // Only type codes 1..10 have a report; say so rather than print nothing.
  if (report.empty()) {
    io.err << Format(Tr("报告为空: 型号代码 %s 不在 1 到 10 之间"), {std::to_string(reply[5])})
           << "\n";
  }
  io.out << UnixLines(report) << std::flush;
  return kExitOk;
}

}  // namespace brantel::cli

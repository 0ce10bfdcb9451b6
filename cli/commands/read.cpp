// brantel-cli read: the connected controller's settings and measurements.
#include <ostream>

#include "cli_support.h"
#include "command_session.h"
#include "commands/commands.h"
#include "i18n/tr.h"

namespace brantel::cli {

// Fetches the connected controller's reply through one CommandSession and prints it:
// ReadParameters makes the text report, while json and kv take the raw reply and format it with
// PrintReadBack. Each return after the session is built passes its exit code through
// session.Finish.
std::string ReadHelp() {
  return Tr("用法: brantel-cli read [--format text|json|kv]\n"
           "读取控制器的参数和测量值，把报告打印在标准输出上。没有控制器应答时，\n"
           "在 \"未连接上设备!\" 之后为每个尝试过的串口打印一行：设备、适配器和原因。\n"
           "上次应答的串口记在 $XDG_STATE_HOME/brantel/last_port，下次运行时先尝试。\n"
           "  --format text  报告文字（默认）\n"
           "  --format json  结构化数据：型号代码、产品、按控件名称的设置（页面显示的值和单位）、\n"
           "                 测量值（名称、数值、单位；无温度传感器时温度为 null）；见 README\n"
           "  --format kv    同样的数据，每行一个 key=value\n");
}

int ReadCommand(const CliOptions& options, Streams& io) {
  CommandSession session(options, io, {.pages = false});
  if (!session.ready()) return session.Finish(kExitFileError);
  AppState& app = session.app();
  if (options.format == "text") {
    return session.Finish(
        WriteExit(ReadParameters(app, session.ui(), session.sinks()), app, io));
  }
  // The structured formats are built from the raw frame, so it is collected first and printed only
  // once the read has succeeded; a failed read leaves standard output untouched here.
  FrameBuffer reply{};
  const CommandResult result = ReadReply(app, session.ui(), session.sinks(), &reply);
  if (result != CommandResult::kSuccess) return session.Finish(WriteExit(result, app, io));
  return session.Finish(PrintReadBack(reply, options.format, kExitUnknownReply, io));
}

}  // namespace brantel::cli

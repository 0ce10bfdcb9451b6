// brantel-cli profile pull FILE: a profile of what the connected controller
// holds (copying a working pole).
#include <ostream>

#include "app/copy_read.h"
#include "cli_log.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "commissioning/profile.h"
#include "controller/page_from_reply.h"
#include "platform/text.h"

namespace brantel::cli {

int RunProfilePull(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  CliLogSession log(options, io, *app);
  CliTrace trace;
  if (!trace.Attach(options, *app, io)) return log.Finish(kExitFileError);
  const CopiedPole copied = ReadIntoPage(*app, ui);
  if (copied.result != CommandResult::kSuccess) {
    if (copied.result == CommandResult::kNoDevice) PrintAttempts(*app, io);
    return log.Finish(ExitFor(copied.result));
  }
  // Settings the reply does not carry come from the page; a page whose data
  // file could not be read shows defaults there, not the values last written.
  if (!copied.kept.empty() && !copied.page->load_status().ok) {
    io.err << Tr("数据文件读取失败，未保存参数方案") << "\n";
    return log.Finish(kExitFileError);
  }
  // Say which settings come from the page.
  if (!copied.kept.empty()) {
    std::string names;
    for (const ControlDef* c : copied.kept) names += (names.empty() ? "" : " ") + c->name;
    io.err << Format(Tr("控制器应答中没有这些设置，方案中取页面的值: %s"), {names}) << "\n";
  }
  const std::string& file = options.args[1];
  const Status saved = SaveProfile(*copied.page, app->current_model, PathFromUtf8(file));
  if (!saved) {
    io.err << saved.message << "\n";
    return log.Finish(kExitFileError);
  }
  io.err << Format(Tr("已保存参数方案: %s"), {file}) << "\n";
  return log.Finish(kExitOk);
}

}  // namespace brantel::cli

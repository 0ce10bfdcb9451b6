// brantel-cli write: sets a page's values, checks, saves and writes them.
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "app/checked_write.h"
#include "app/commands.h"
#include "app/write_flow.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "command_session.h"
#include "commands/commands.h"
#include "commissioning/profile.h"
#include "controller/readback.h"
#include "i18n/tr.h"
#include "pages/assignments.h"
#include "report/reply_layout.h"
#include "link/frame.h"
#include "platform/text.h"

namespace brantel::cli {

namespace {

// Prints the comparison of a verified write; returns its exit code.
int ReportVerify(const WriteResult& result, Streams& io) {
  if (!result.read_back) {
    io.err << Tr("校验未完成: 写入后读回时控制器没有应答") << "\n";
    return kExitNoDevice;
  }
  const VerifyResult& v = result.verify;
  if (!v.type_matches) {
    io.err << Format(Tr("校验失败: 读回的控制器型号代码 %s 与写入的页面不符"),
                     {std::to_string(static_cast<int>(v.read_type))})
           << "\n";
    return kExitVerifyMismatch;
  }
  for (const SettingDifference& d : v.differences) {
    io.err << Format(Tr("校验不一致: %s"), {DifferenceLine(d)}) << "\n";
  }
  if (!v.differences.empty()) {
    io.err << Format(Tr("校验失败: %s 项设置与写入的不一致（共比较 %s 项）"),
                     {std::to_string(v.differences.size()), std::to_string(v.compared)})
           << "\n";
    return kExitVerifyMismatch;
  }
  io.err << Format(Tr("校验通过: %s 项设置与写入的一致"), {std::to_string(v.compared)}) << "\n";
  return kExitOk;
}

// With --model auto: the model of the connected controller, into
// `detected_model`.
int DetectModel(CommandSession& session, Streams& io, std::string* detected_model) {
  AppState& app = session.app();
  const DetectOutcome found = DetectConnected(app, session.ui(), session.sinks());
  if (found.result != CommandResult::kSuccess) return WriteExit(found.result, app, io);
  if (!found.controller || found.controller->entry == nullptr) {
    io.err << Tr(kMsgModelMismatch) << "\n"
           << Format(Tr("未知的控制器: 型号代码 %s"),
                     {std::to_string(static_cast<int>(found.reply[kReplyRecordStart]))})
           << "\n";
    return kExitRefused;
  }
  *detected_model = found.controller->entry->label;
  io.err << Format(Tr("已识别: %s (%s)"), {Tr(*detected_model), found.controller->page->class_name})
         << "\n";
  return kExitOk;
}

}  // namespace

std::string WriteHelp() {
  return Tr("用法: brantel-cli write MODEL [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "      brantel-cli write --profile FILE [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "      brantel-cli write --model MODEL|auto [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "像窗口一样载入页面，设置给出的值，检查并保存，再写入控制器，打印控制器的应答。\n"
           "KEY 为控件编号（1011）或名称（lamp_on_voltage）。VALUE：编辑框为输入的文字；\n"
           "复选框为 1 或 0；下拉框为选项序号或选项文字（可编辑的下拉框可为空，即不选）。\n"
           "复选框按给出顺序先设置（与点击效果相同，仅在状态改变时），其余的值随后设置。\n"
           "编辑框不接受的字符或超出范围的值会被拒绝，不保存也不发送。\n"
           "  --profile FILE  从参数方案取型号和值，随后的 KEY=VALUE 覆盖方案中的值；\n"
           "                  先读取所连控制器，型号与方案的页面不符时什么也不发送（退出码 4）\n"
           "  --model MODEL   型号，代替第一个参数；auto 表示先读取所连控制器，用与之相符的型号\n"
           "  --dry-run   只检查，把 80 字节的写入帧以十六进制打印在一行上；不保存也不发送\n"
           "              （--profile 时也不读取控制器；--model auto 仍需读取以识别型号）\n"
           "  --verify    写入成功后读回控制器，逐项比较应答中的每个设置；不一致的设置各占一行\n"
           "              打印在标准错误上（名称、写入值、读回值），退出码 7\n");
}

int RunWrite(const CliOptions& options, Streams& io) {
  const bool detect = options.model && *options.model == "auto";
  // Every request is recorded; a dry run that sends nothing opens no log.
  CommandSession session(options, io, {.log = !options.dry_run || detect});
  if (!session.ready()) return session.Finish(kExitFileError);
  AppState* const app = &session.app();
  CliUi& ui = session.ui();
  const auto finish = [&session](int code) { return session.Finish(code); };

  // Where the model comes from: the profile, --model (auto: the connected
  // controller) or the first argument; the rest are KEY=VALUE.
  Profile profile;
  std::string model;
  std::vector<std::string> values = options.args;
  if (detect) {
    if (const int code = DetectModel(session, io, &model); code != kExitOk) {
      return finish(code);
    }
  } else if (options.model) {
    model = *options.model;
  } else if (const int code = ModelFromArguments(options, io, &profile, &model, &values);
             code != kExitOk) {
    return code;
  }
  int page_code = kExitOk;
  PageState* page =
      PageWithValues(*app, model, options.profile.empty() ? nullptr : &profile, options.profile,
                     values, io, &page_code);
  if (page == nullptr) return page_code;

  if (options.dry_run) {
    const CollectResult collected = page->CollectParams(/*save=*/false);
    if (!collected.ok()) {
      ui.ShowPageError(collected.message);
      return collected.outcome == CollectResult::Outcome::kSaveFailed ? kExitFileError
                                                                      : kExitBadInput;
    }
    const FrameBuffer frame = BuildWriteFrame(page->block(), app->current_code, app->new_code);
    io.out << HexLine(frame.data(), kWriteFrameLength) << '\n';
    return finish(kExitOk);
  }
  // The page is checked and its request built here; the write flow then
  // reads the controller when the page must fit it (a profile names its
  // page), saves the data file, sends and reads back.
  CommandResult prepared = CommandResult::kSuccess;
  const std::optional<WriteRequest> request =
      PrepareWrite(*app, page, ui, session.sinks(), &prepared);
  if (!request) return finish(ExitFor(prepared));
  WriteOptions steps;
  steps.verify = options.verify;
  steps.check = CheckFor(!options.profile.empty() ? PageSource::kProfile
                         : detect                 ? PageSource::kDetected
                                                  : PageSource::kChosen);
  const WriteResult result = RunWrite(*app, ui, session.sinks(), *request, steps);
  if (result.result == CommandResult::kWrongController) {
    io.err << WrongControllerText(result.controller, page->def()) << "\n";
    return finish(kExitRefused);
  }
  if (result.result != CommandResult::kSuccess) return finish(WriteExit(result.result, *app, io));
  if (!options.verify) return finish(kExitOk);
  return finish(ReportVerify(result, io));
}

}  // namespace brantel::cli

// brantel-cli write: sets a page's values, checks, saves and writes them.
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/detect_connected.h"
#include "app/write_flow.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "command_session.h"
#include "commands/commands.h"
#include "commissioning/profile.h"
#include "controller/readback.h"
#include "i18n/tr.h"
#include "link/frame.h"
#include "pages/assignments.h"
#include "platform/text.h"
#include "report/reply_layout.h"

namespace brantel::cli {

namespace {

// Prints how the read-back of a verified write came out; returns its exit code.
int ReportVerify(const WriteResult& result, Streams& io) {
  const std::optional<VerifyOutcome> outcome = VerifyOutcomeOf(result);
  if (!outcome) return kExitOk;
  io.err << VerifyOutcomeText(*outcome, result.verify) << "\n";
  switch (*outcome) {
    case VerifyOutcome::kPassed:
      return kExitOk;
    case VerifyOutcome::kNoReadBack:
      return kExitNoDevice;
    case VerifyOutcome::kWrongType:
    case VerifyOutcome::kDifferent:
      break;
  }
  return kExitVerifyMismatch;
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

int WriteCommand(const CliOptions& options, Streams& io) {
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

  // The page is checked and its request built here, for a dry run as for a
  // write; the write flow then reads the controller when the page must fit
  // it (a profile names its page), saves the data file, sends and reads back.
  // A dry run's refusal is no write that was refused: it is not recorded.
  const PreparedWrite prepared =
      PrepareWrite(*app, page, options.dry_run ? nullptr : session.sinks().observer);
  if (!prepared.request) {
    if (!prepared.refusal.message.empty()) ui.ShowPageError(prepared.refusal.message);
    return finish(ExitFor(prepared.refusal.result));
  }
  const WriteRequest& request = *prepared.request;
  if (options.dry_run) {
    io.out << HexLine(request.frame.data(), kWriteFrameLength) << '\n';
    return finish(kExitOk);
  }
  WriteOptions steps;
  steps.verify = options.verify;
  steps.check = CheckFor(!options.profile.empty() ? PageSource::kProfile
                         : detect                 ? PageSource::kDetected
                                                  : PageSource::kChosen);
  const WriteResult result = RunWrite(*app, ui, session.sinks(), request, steps);
  if (result.result == CommandResult::kWrongController) {
    io.err << WrongControllerText(result.controller, page->def()) << "\n";
    return finish(kExitRefused);
  }
  if (result.result != CommandResult::kSuccess) return finish(WriteExit(result.result, *app, io));
  if (!options.verify) return finish(kExitOk);
  return finish(ReportVerify(result, io));
}

}  // namespace brantel::cli

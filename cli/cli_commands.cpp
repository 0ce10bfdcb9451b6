/*
 * Carries out one parsed command line and turns its outcome into an exit code. RunCommand refuses
 * malformed codes, then passes control to one handler by subcommand name. The handlers for pages
 * and controllers build an AppState from the options; the report handler works on captured bytes
 * alone. Read and write attach the trace before they open the log session, and the result of the
 * exchange goes through the session's Finish, which can turn a success into a log error. A write
 * fills the page first and sends only once the request is complete.
 */
#include "cli_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "pages/assignments.h"
#include "pages/catalogue.h"
#include "app/checked_write.h"
#include "app/commands.h"
#include "app/write_flow.h"
#include "app/last_port.h"
#include "commissioning/profile.h"
#include "controller/readback.h"
#include "cli_batch.h"
#include "commands/monitor.h"
#include "cli_log.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "i18n/tr.h"
#include "link/factory_code.h"
#include "link/frame.h"
#include "link/port_list.h"
#include "pages/numeric_input.h"
#include "platform/text.h"
#include "report/capture_reader.h"
#include "report/param_report.h"
#include "report/reply_layout.h"

namespace brantel::cli {

namespace {

// These words go into tab-separated output and are not translated, so scripts see the same text in
// either language. The switch has no default, which lets a compiler warn when a family is added; a
// value outside the enumeration gives an empty string.
const char* FamilyName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return "lead-acid";
    case Family::kLithium:
      return "lithium";
    case Family::kMppt:
      return "mppt";
  }
  return "";
}

// An edit control is split further by its input kind, so a number field shows as "decimal" or
// "whole"; "edit" remains for other input kinds.
const char* KindName(const ControlDef& c) {
  switch (c.kind) {
    case ControlKind::kEdit:
      return c.input == InputKind::kDecimal ? "decimal"
             : c.input == InputKind::kWhole ? "whole"
                                            : "edit";
    case ControlKind::kModeCombo:
      return "list";
    case ControlKind::kEditableCombo:
      return "combo";
    case ControlKind::kCheck:
      return "check";
    case ControlKind::kLabel:
      return "label";
  }
  return "";
}

int RunModels(Streams& io) {
  for (const CatalogueEntry& e : ModelCatalogue::Entries()) {
    // The casts to int print the type code as a number even if it is stored in a byte, which a
    // stream would write as a character.
    io.out << e.level << '\t' << Tr(e.label) << '\t' << e.page_class << '\t'
           << static_cast<int>(e.type_code) << '\t' << FamilyName(e.family) << '\t' << Tr(e.title)
           << '\n';
  }
  return kExitOk;
}

// Prints one line of eight tab-separated columns per control: id, name, kind, range, unit, value,
// state and text. It needs at least one entry in options.args, which it reads without a test.
int RunFields(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    const ControlState& s = page->control(c.id);
    std::string range = "-";
    // An edit field that takes no numbers keeps the "-" placeholder, as do labels.
    if (c.kind == ControlKind::kEdit && c.input != InputKind::kNone) {
      const int decimals = c.input == InputKind::kDecimal ? 2 : 0;
      range = FormatFixed(c.min, decimals) + "-" + FormatFixed(c.max, decimals);
    } else if (IsCombo(c)) {
      // The placeholder is dropped before the items are appended. The number before "=" is the
      // item's index, so two items A and B give "0=A,1=B".
      range.clear();
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        range += (i ? "," : "") + std::to_string(i) + "=" + Tr(c.items[i]);
      }
    } else if (c.kind == ControlKind::kCheck) {
      range = "0,1";
    }
    // A label holds no setting, so its translated text stands in the value column.
    std::string value = c.kind == ControlKind::kLabel ? Tr(s.text) : ShownValue(c, s);
    // A negative selection means that no list item is chosen; then there is no item text to add
    // after the value.
    if (IsCombo(c) && s.selected >= 0) value += " " + Tr(s.text);
    std::string state = s.enabled ? "enabled" : "disabled";
    if (!s.visible) state += ",hidden";
    if (c.read_only) state += ",read-only";
    // Label and text are joined without a separator; a hint gets a space before it only when
    // something precedes it.
    std::string text = Tr(c.label) + Tr(c.text);
    if (!c.hint.empty()) text += (text.empty() ? "" : " ") + Tr(c.hint);
    io.out << c.id << '\t' << c.name << '\t' << KindName(c) << '\t' << range << '\t'
           << (c.unit.empty() ? "-" : c.unit) << '\t' << value << '\t' << state << '\t' << text
           << '\n';
  }
  // The rows are printed even when data files failed to load. Only the exit code tells a script
  // that the values may not be those of its files.
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

int RunShow(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    // Labels carry no setting. The lines that remain have the KEY=VALUE shape that write takes as
    // its arguments.
    if (c.kind == ControlKind::kLabel) continue;
    io.out << c.id << '=' << ShownValue(c, page->control(c.id)) << '\n';
  }
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

// The exit code of an exchange's result; when no controller answered, first
// one line per port tried with its reason.
int WriteExit(CommandResult result, const AppState& app, Streams& io) {
  if (result == CommandResult::kNoDevice) PrintAttempts(app, io);
  return ExitFor(result);
}

// Prints the comparison of a verified write; returns its exit code.
int ReportVerify(const WriteResult& result, Streams& io) {
  // Without a second reply there is nothing to compare, so this counts as a missing device and not
  // as a mismatch, although the write itself succeeded.
  if (!result.read_back) {
    io.err << Tr("校验未完成: 写入后读回时控制器没有应答") << "\n";
    return kExitNoDevice;
  }
  const VerifyResult& v = result.verify;
  // The type is judged before the settings, since a list of differences against a controller of
  // another type would say little.
  if (!v.type_matches) {
    io.err << Format(Tr("校验失败: 读回的控制器型号代码 %s 与写入的页面不符"),
                     {std::to_string(static_cast<int>(v.read_type))})
           << "\n";
    return kExitVerifyMismatch;
  }
  // Each difference gets its own line, then the totals follow: 2 differences among 30 compared
  // settings give two lines and a summary with 2 and 30.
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
int DetectModel(AppState& app, CliUi& ui, Streams& io, std::string* detected_model) {
  // detected_model is set only on the way to kExitOk, so a caller must test the returned code
  // before it uses the name.
  const DetectOutcome found = DetectConnected(app, ui);
  if (found.result != CommandResult::kSuccess) return WriteExit(found.result, app, io);
  // A controller that answered can still be unknown, or known without an entry in the model tree.
  // Both are refused, as no page could be chosen for the write.
  if (!found.controller || found.controller->entry == nullptr) {
    io.err << Tr(kMsgModelMismatch) << "\n"
           << Format(Tr("未知的控制器: 型号代码 %s"),
                     {std::to_string(static_cast<int>(found.reply[5]))})
           << "\n";
    return kExitRefused;
  }
  *detected_model = found.controller->entry->label;
  // The stored label stays untranslated because it is looked up as a model name afterwards; only
  // the message shows it in the user's language.
  io.err << Format(Tr("已识别: %s (%s)"), {Tr(*detected_model), found.controller->page->class_name})
         << "\n";
  return kExitOk;
}

// Works in three stages: settle the model, fill its page from the profile or the arguments, then
// either print the frame or send it. A failure in the first two stages ends the command before any
// settings are sent.
int RunWrite(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  CliTrace trace;
  if (!trace.Attach(options, *app, io)) return kExitFileError;
  // Every request is recorded; a dry run that sends nothing opens no log.
  std::optional<CliLogSession> log;
  // A dry run with --model auto still sends a detection request, so it needs the log as well.
  if (!options.dry_run || (options.model && *options.model == "auto")) {
    log.emplace(options, io, *app);
  }
  // Passes the code through unchanged when no log was opened. It holds log by reference and must
  // not outlive it.
  const auto finish = [&log](int code) { return log ? log->Finish(code) : code; };

  // Where the model comes from: the profile, --model (auto: the connected
  // controller) or the first argument; the rest are KEY=VALUE.
  Profile profile;
  std::string model;
  // A copy, because the model name may have to be taken off the front while options stays
  // constant.
  std::vector<std::string> values = options.args;
  if (!options.profile.empty()) {
    const Status loaded = LoadProfileFile(PathFromUtf8(options.profile), &profile);
    if (!loaded) {
      io.err << loaded.message << "\n";
      return kExitBadInput;
    }
    model = profile.model;
  } else if (options.model && *options.model == "auto") {
    // Detection may already have sent requests, so its failure also ends through finish, which
    // passes on their records.
    if (const int code = DetectModel(*app, ui, io, &model); code != kExitOk) {
      return finish(code);
    }
  } else if (options.model) {
    model = *options.model;
  } else {
    // Needs at least one argument. For "write KT-4810 a=1" the model becomes KT-4810 and values
    // keeps only "a=1".
    model = values.front();
    values.erase(values.begin());
  }
  PageState* page = PageForModel(*app, model, io);
  if (page == nullptr) return kExitBadInput;
  // Checked before anything else: the file may hold the user's values.
  if (!page->load_status().ok) {
    io.err << LoadFailedMessage(*page) << "\n";
    return kExitFileError;
  }

  if (!options.profile.empty()) {
    std::vector<std::pair<std::string, std::string>> overrides;
    // Each argument must already have the form KEY=VALUE here, because the result of the split is
    // used without a test.
    for (const std::string& arg : values) overrides.push_back(*SplitKeyValue(arg));
    const Status applied = ApplyProfile(*page, profile, options.profile, overrides);
    if (!applied) {
      io.err << applied.message << "\n";
      return kExitBadInput;
    }
  } else if (!ApplyAssignments(*page, values, io)) {
    return kExitBadInput;
  }

  if (options.dry_run) {
    // Runs the page's checks without saving, so a dry run leaves the data file alone. It must come
    // before the frame is built from the page's block.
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
  // An empty request means that preparation stopped; the reason is then in prepared and decides
  // the exit code.
  const std::optional<WriteRequest> request = PrepareWrite(*app, page, ui, &prepared);
  if (!request) return finish(ExitFor(prepared));
  WriteOptions steps;
  steps.verify = options.verify;
  if (!options.profile.empty()) steps.check = WriteCheck::kPageFits;
  // This four-argument RunWrite belongs to the write flow and is not a recursive call.
  const WriteResult result = RunWrite(*app, ui, *request, steps);
  // Handled apart from other failures because the message names both the connected controller's
  // type and the page's.
  if (result.result == CommandResult::kWrongController) {
    io.err << Tr(kMsgModelMismatch) << "\n"
           << Format(Tr("%s；未发送"), {TypeMismatchText(result.controller, page->def())}) << "\n";
    return finish(kExitRefused);
  }
  if (result.result != CommandResult::kSuccess) return finish(WriteExit(result.result, *app, io));
  // Without --verify no comparison was asked for, so ReportVerify must not judge the result.
  if (!options.verify) return finish(kExitOk);
  return finish(ReportVerify(result, io));
}

// The structured read-back of a reply, or a message when its type has none.
// `unknown_exit` is the exit code for a reply whose type has no report.
int PrintReadBack(const FrameBuffer& reply, const std::string& format, int unknown_exit,
                  Streams& io) {
  // Callers deal with "text" beforehand, so a format other than "json" means key=value lines here.
  // An unknown type is an unknown reply for read but bad input for report, hence the exit code
  // from the caller.
  const std::optional<ReadBack> read_back = BuildReadBack(reply);
  if (!read_back) {
    io.err << UnknownTypeMessage(reply[kReplyRecordStart]) << "\n";
    return unknown_exit;
  }
  io.out << (format == "json" ? ReadBackJson(*read_back) : ReadBackKeyValues(*read_back))
         << std::flush;
  return kExitOk;
}

int RunRead(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  CliTrace trace;
  if (!trace.Attach(options, *app, io)) return kExitFileError;
  CliLogSession log(options, io, *app);
  // The text report goes through the app's own read command, which shows it by way of ui; the
  // other formats need the raw reply to build their output.
  if (options.format == "text") return log.Finish(WriteExit(ReadParameters(*app, ui), *app, io));
  FrameBuffer reply{};
  const CommandResult result = ReadReply(*app, ui, &reply);
  if (result != CommandResult::kSuccess) return log.Finish(WriteExit(result, *app, io));
  return log.Finish(PrintReadBack(reply, options.format, kExitUnknownReply, io));
}

int RunScan(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliTrace trace;
  if (!trace.Attach(options, *app, io)) return kExitFileError;
  return RunScanCommand(options, io, *app);
}

int RunReport(const CliOptions& options, Streams& io) {
  std::string text;
  if (options.args.empty()) {
    // Without arguments the capture is read from standard input up to its end.
    text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
  } else {
    // The space keeps bytes given as separate arguments apart: FF and 55 become "FF 55 ".
    for (const std::string& arg : options.args) text += arg + " ";
  }
  // The size limit matters further down: the copy into the fixed reply buffer has no bounds check
  // of its own and relies on it.
  const Capture capture = ReadCapture(text, kFrameBufferSize);
  if (!capture.ok()) {
    io.err << Format(Tr("帧被拒绝: %s"), {capture.message}) << "\n";
    return kExitBadInput;
  }
  if (capture.skipped > 0) {
    // Leading bytes are only a notice; decoding goes on with the frame that was found.
    io.err << Format(Tr("跳过帧头 FF 55 之前的 %s 字节"), {std::to_string(capture.skipped)})
           << "\n";
  }
  const std::vector<std::uint8_t>& bytes = capture.bytes;
  // The bytes after the frame stay in the buffer, as they would after a
  // reception; the rest is zero like a fresh reply buffer.
  FrameBuffer reply{};
  std::copy(bytes.begin(), bytes.end(), reply.begin());
  // The structured formats fail on an unknown type, while the text format below prints a message
  // and still returns success.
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

}  // namespace

int RunCommand(const CliOptions& options, Streams& io) {
  // Every subcommand refuses a malformed code, also those that do not use it.
  if (const int code = CheckCodes(options, io); code != kExitOk) return code;
  // The names are compared in turn, and one without a branch here ends in the usage error at the
  // bottom.
  if (options.command == "models") return RunModels(io);
  if (options.command == "report") return RunReport(options, io);
  if (options.command == "log") return RunLog(options, io);
  if (options.command == "fields") return RunFields(options, io);
  if (options.command == "show") return RunShow(options, io);
  if (options.command == "write") return RunWrite(options, io);
  if (options.command == "read") return RunRead(options, io);
  if (options.command == "scan") return RunScan(options, io);
  if (options.command == "profile") return RunProfile(options, io);
  if (options.command == "detect") return RunDetect(options, io);
  if (options.command == "batch") return RunBatch(options, io);
  if (options.command == "monitor") return RunMonitor(options, io);
  io.err << Format(Tr("未知子命令: %s"), {options.command}) << "\n";
  return kExitUsage;
}

}  // namespace brantel::cli

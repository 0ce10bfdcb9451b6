#include "app/commands.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "i18n/tr.h"
#include "link/exchange.h"
#include "report/param_report.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

// Every command starts at the line speed of the controllers and forgets the
// length of the previous reply.
void ResetLink(LinkState& link) {
  link.baud = kBaudRate;
  link.reply_length = 0;
}

// Runs `request` through the port scan and exchange. `hooks` says what an
// answer is and what to do with it; both commands report a scan that found no
// controller (result kNoDevice) and tell the user which port is tried.
// The observed event receives the device tried last, the answer and the
// outcome text.
void RunExchange(AppState& app, CommandUi& ui, FrameTrace* trace, const FrameBuffer& request,
                 std::size_t request_length, ExchangeHooks hooks, CommandResult& result,
                 ObservedCommand& observed) {
  hooks.trace = trace;
  CommandEvent& event = observed.event();
  hooks.report_no_device = [&ui, &result, &event] {
    result = CommandResult::kNoDevice;
    event.outcome = Tr(kMsgNoDevice);
    ui.ShowOutcome(event.outcome);
  };
  hooks.progress = [&ui, &observed](int port_number, const std::string& device) {
    observed.Trying(device);
    ui.ShowProgress(port_number, device);
  };
  auto use_answer = std::move(hooks.use_answer);
  hooks.use_answer = [&event, use_answer](const FrameBuffer& reply, int length) {
    event.reply.assign(reply.begin(), reply.begin() + length);
    if (use_answer) use_answer(reply, length);
  };
  FrameBuffer reply{};
  ExchangeFrame(app.port(), app.link, request, request_length, hooks, reply);
  if (const Status kept = app.KeepAnsweringPort(); !kept) ui.ShowNote(kept.message);
}

CommandEvent RequestEvent(const char* command, const FrameBuffer& request,
                          std::size_t request_length) {
  CommandEvent event;
  event.command = command;
  event.request.assign(request.begin(), request.begin() + request_length);
  return event;
}

}  // namespace

std::string WriteStatusMessage(std::uint8_t status) {
  switch (status) {
    case kStatusOk:
      return Tr(kMsgWriteOk);
    case kStatusWrongType:
    case kStatusWrongTypeAlt:
      return Tr(kMsgModelMismatch);
    case kStatusWrongCode:
    case kStatusWrongCodeAlt:
      return Tr(kMsgCodeMismatch);
    default:
      return Tr(kMsgWriteFailed);
  }
}

std::string UnknownTypeMessage(std::uint8_t type_code) {
  return Format(Tr("控制器型号代码 %s 无法识别，没有可显示的报告"), {std::to_string(type_code)});
}

std::string LoadFailedMessage(const PageState& page) {
  return Format(Tr("页面的数据文件未能载入，不保存也不写入: %s"), {page.load_status().message});
}

namespace {

// The read exchange; `use` gets the answer while the port is still open and
// says what it made of it. The record is logged as `logged_as`; `annotate`
// may add to it.
CommandResult RunRead(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                      const std::function<CommandResult(const FrameBuffer&)>& use,
                      const char* logged_as = "read", const ReadAnnotation& annotate = {},
                      bool send_new_code = true) {
  ResetLink(app.link);
  const FrameBuffer request =
      BuildReadFrame(app.current_code, send_new_code ? app.new_code : kNoNewCode);
  CommandResult result = CommandResult::kNoDevice;

  ExchangeHooks hooks;
  hooks.is_answer = IsReadAnswer;
  ObservedCommand observed(logged_as != nullptr ? sinks.observer : nullptr,
                           RequestEvent(logged_as != nullptr ? logged_as : "", request,
                                        kReadFrameLength));
  CommandEvent& event = observed.event();
  hooks.use_answer = [&](const FrameBuffer& reply, int) {
    event.type_code = reply[kReplyRecordStart];
    result = use(reply);
    event.outcome = result == CommandResult::kSuccess
                        ? std::string(Tr("读取成功"))
                        : UnknownTypeMessage(reply[kReplyRecordStart]);
    if (annotate) annotate(reply, event);
  };
  hooks.forget_on_non_answer = true;
  RunExchange(app, ui, sinks.trace, request, kReadFrameLength, std::move(hooks), result,
              observed);
  event.ok = result == CommandResult::kSuccess;
  observed.Finish();
  return result;
}

}  // namespace

CommandResult ReadParameters(AppState& app, CommandUi& ui, const CommandSinks& sinks) {
  return RunRead(app, ui, sinks, [&ui](const FrameBuffer& reply) {
    const std::string report = BuildParamReport(reply);
    // The report box shows what the report holds, empty or not; an empty one
    // is no success and says why.
    ui.ShowReport(report);
    if (report.empty()) {
      ui.ShowReason(UnknownTypeMessage(reply[kReplyRecordStart]));
      return CommandResult::kUnknownType;
    }
    return CommandResult::kSuccess;
  });
}

bool IsReadAnswer(const FrameBuffer& /*reply*/, int length) {
  return length != static_cast<int>(kReadFrameLength);
}

namespace {

// Keeps the answer in `reply` (may be null): a read with no report.
std::function<CommandResult(const FrameBuffer&)> KeepAnswer(FrameBuffer* reply) {
  return [reply](const FrameBuffer& answer) {
    if (reply != nullptr) *reply = answer;
    return CommandResult::kSuccess;
  };
}

}  // namespace

CommandResult ReadReply(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                        FrameBuffer* reply, const char* logged_as,
                        const ReadAnnotation& annotate) {
  return RunRead(app, ui, sinks, KeepAnswer(reply), logged_as, annotate);
}

CommandResult LookingRead(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                          FrameBuffer* reply, const char* logged_as) {
  return RunRead(app, ui, sinks, KeepAnswer(reply), logged_as, {}, /*send_new_code=*/false);
}

}  // namespace brantel

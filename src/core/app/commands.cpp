/*
 * Builds requests, runs them through the frame exchange and turns answers into results, log events
 * and user messages. RunRead is the common path under ReadParameters, ReadReply and LookingRead,
 * which differ in the function that judges the reply and in whether the new factory code is sent.
 * It fills some exchange hooks and passes them to SendRequest, which adds its own so that the
 * observer and the ui hear of ports tried, the answer or a missing device. The exchange works on
 * the app's port and link state, which carry over from one command to the next.
 */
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

void ResetLink(LinkState& link) {
  link.baud = kBaudRate;
  link.reply_length = 0;
}

// Copies the first `length` bytes, so `length` must not exceed the buffer's size.
CommandEvent RequestEvent(const char* command, const FrameBuffer& request, std::size_t length) {
  CommandEvent event;
  event.command = command;
  event.request.assign(request.begin(), request.begin() + length);
  return event;
}

RequestRoute ScanRoute(AppState& app, CommandUi& ui, ObservedCommand& observed) {
  // The route only borrows app, ui and observed; they must outlive the exchange that uses it.
  return RequestRoute{app.port(), app.link, &observed, &ui, &app};
}

Answer SendRequest(const RequestRoute& route, const FrameBuffer& request, std::size_t length,
                   ExchangeHooks hooks) {
  Answer answer;
  ObservedCommand* const observed = route.observed;
  CommandUi* const ui = route.ui;
  // Replaces whatever the caller put in this hook. The outcome goes into the event before
  // ShowOutcome, which returns only once the message has closed.
  hooks.report_no_device = [&answer, observed, ui] {
    answer.no_device = true;
    if (observed != nullptr) observed->event().outcome = Tr(kMsgNoDevice);
    if (ui != nullptr) ui->ShowOutcome(Tr(kMsgNoDevice));
  };
  hooks.progress = [observed, ui](int port_number, const std::string& device) {
    if (observed != nullptr) observed->Trying(device);
    if (ui != nullptr) ui->ShowProgress(port_number, device);
  };
  auto use = std::move(hooks.use_answer);
  // Wraps the caller's hook. The answer and the event's bytes are stored first, so the caller's
  // hook can already rely on the logged reply; only the first n bytes are logged, while
  // answer.reply keeps the whole buffer.
  hooks.use_answer = [&answer, observed, use](const FrameBuffer& reply, int n) {
    answer.answered = true;
    answer.reply = reply;
    answer.length = n;
    if (observed != nullptr) observed->event().reply.assign(reply.begin(), reply.begin() + n);
    if (use) use(reply, n);
  };
  FrameBuffer reply{};
  ExchangeFrame(route.port, route.link, request, length, hooks, reply);
  // Runs after the exchange whether or not anything answered. A failure becomes a note and leaves
  // `answer` untouched, so a good exchange still counts.
  if (route.app != nullptr) {
    if (const Status kept = route.app->KeepAnsweringPort(); !kept && ui != nullptr) {
      ui->ShowNote(kept.message);
    }
  }
  return answer;
}

WriteStatus WriteStatusOf(std::uint8_t status) {
  switch (status) {
    case kStatusOk:
      return {CommandResult::kSuccess, Tr(kMsgWriteOk)};
    case kStatusWrongType:
    case kStatusWrongTypeAlt:
      return {CommandResult::kRefused, Tr(kMsgModelMismatch)};
    case kStatusWrongCode:
    case kStatusWrongCodeAlt:
      return {CommandResult::kRefused, Tr(kMsgCodeMismatch)};
    // Status values not listed above count as a failed write, never as success.
    default:
      return {CommandResult::kRefused, Tr(kMsgWriteFailed)};
  }
}

std::string ProgressText(int port_number, const std::string& device) {
  // Port number 3 with an empty device shows just COM3; otherwise the device path follows in
  // brackets.
  const std::string com = "COM" + std::to_string(port_number);
  return device.empty() ? Format(Tr("正在尝试 %s…"), {com})
                        : Format(Tr("正在尝试 %s (%s)…"), {com, device});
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
  // Stands unless use_answer runs, so an exchange without an accepted answer ends as kNoDevice.
  CommandResult result = CommandResult::kNoDevice;

  ExchangeHooks hooks;
  hooks.is_answer = IsReadAnswer;
  // A null logged_as drops the observer: the event is still filled, but nobody is told. The name
  // becomes "" because a std::string cannot be built from a null pointer.
  ObservedCommand observed(logged_as != nullptr ? sinks.observer : nullptr,
                           RequestEvent(logged_as != nullptr ? logged_as : "", request,
                                        kReadFrameLength));
  CommandEvent& event = observed.event();
  hooks.use_answer = [&](const FrameBuffer& reply, int) {
    // The request went out with type 0; by Done the event carries the type that answered.
    event.type_code = reply[kReplyRecordStart];
    result = use(reply);
    event.outcome = result == CommandResult::kSuccess
                        ? std::string(Tr("读取成功"))
                        : UnknownTypeMessage(reply[kReplyRecordStart]);
    // Runs last, so an annotation sees the outcome set above and may replace it.
    if (annotate) annotate(reply, event);
  };
  // A good frame that is no read answer then ends as no device, which agrees with the initial
  // value of `result`.
  hooks.forget_on_non_answer = true;
  hooks.trace = sinks.trace;
  SendRequest(ScanRoute(app, ui, observed), request, kReadFrameLength, std::move(hooks));
  // Must precede Finish, which hands the event to the observer and ignores later calls.
  event.ok = result == CommandResult::kSuccess;
  observed.Finish();
  return result;
}

// Keeps the answer in `reply` (may be null): a read with no report.
std::function<CommandResult(const FrameBuffer&)> KeepAnswer(FrameBuffer* reply) {
  // Succeeds for unknown type codes too, so callers that need a known type must check the reply
  // themselves.
  return [reply](const FrameBuffer& answer) {
    if (reply != nullptr) *reply = answer;
    return CommandResult::kSuccess;
  };
}

}  // namespace

CommandResult ReadParameters(AppState& app, CommandUi& ui, const CommandSinks& sinks) {
  return RunRead(app, ui, sinks, [&ui](const FrameBuffer& reply) {
    const std::string report = BuildParamReport(reply);
    // The report box shows what the report holds, empty or not; an empty one
    // is no success and says why.
    ui.ShowReport(report);
    // An unknown type reaches the user as an empty report plus a reason, and RunRead logs the same
    // text as the outcome.
    if (report.empty()) {
      ui.ShowReason(UnknownTypeMessage(reply[kReplyRecordStart]));
      return CommandResult::kUnknownType;
    }
    return CommandResult::kSuccess;
  });
}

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

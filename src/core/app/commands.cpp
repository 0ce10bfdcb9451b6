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
void RunExchange(AppState& app, CommandUi& ui, const FrameBuffer& request,
                 std::size_t request_length, ExchangeHooks hooks, CommandResult& result,
                 CommandEvent& event) {
  hooks.report_no_device = [&ui, &result, &event] {
    result = CommandResult::kNoDevice;
    event.outcome = Tr(kMsgNoDevice);
    ui.ShowOutcome(event.outcome);
  };
  hooks.progress = [&ui, &event](int port_number, const std::string& device) {
    event.device = device;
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

CommandEvent RequestEvent(const char* command, const std::string& model, const PageState* page,
                          const FrameBuffer& request, std::size_t request_length) {
  CommandEvent event;
  event.command = command;
  event.model = model;
  if (page != nullptr) event.page_class = page->def().class_name;
  event.request.assign(request.begin(), request.begin() + request_length);
  return event;
}
std::optional<FrameBuffer> CollectAndBuild(AppState& app, CommandUi& ui, CommandResult* result,
                                           bool save);

}  // namespace

std::string WriteStatusMessage(std::uint8_t status) {
  switch (status) {
    case kStatusOk:
      return Tr(kMsgWriteOk);
    case kStatusWrongType:
    case 0xE1:
      return Tr(kMsgModelMismatch);
    case kStatusWrongCode:
    case 0xE2:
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

std::optional<FrameBuffer> PrepareWrite(AppState& app, CommandUi& ui, CommandResult* result) {
  return CollectAndBuild(app, ui, result, /*save=*/true);
}

std::optional<PreparedWrite> PrepareUnsavedWrite(AppState& app, CommandUi& ui,
                                                 CommandResult* result) {
  std::optional<FrameBuffer> frame = CollectAndBuild(app, ui, result, /*save=*/false);
  if (!frame) return std::nullopt;
  const PageState* page = app.CurrentPage();
  return PreparedWrite{page->def().family, page->block(), *frame};
}

CommandResult SaveAndSendWrite(AppState& app, CommandUi& ui, const PreparedWrite& write) {
  const Status saved = app.store().WriteBlock(write.family, write.block);
  if (!saved.ok) {
    ui.ShowPageError(saved.message);
    return CommandResult::kSaveFailed;
  }
  return SendWrite(app, ui, write.frame);
}

namespace {

std::optional<FrameBuffer> CollectAndBuild(AppState& app, CommandUi& ui, CommandResult* result,
                                           bool save) {
  CommandResult ignored;
  CommandResult& out = result != nullptr ? *result : ignored;
  ResetLink(app.link);

  // A model that names no entry has no block to send; sending zeros would
  // overwrite the controller's settings with nothing the user chose.
  PageState* page = app.CurrentPage();
  if (page == nullptr) {
    out = CommandResult::kNoPage;
    return std::nullopt;
  }

  // The values on a page whose own data file could not be read are not the
  // user's: saving them would overwrite what that file holds.
  if (const Status& loaded = page->load_status(); !loaded.ok) {
    ui.ShowPageError(LoadFailedMessage(*page));
    out = CommandResult::kSaveFailed;
    return std::nullopt;
  }

  const CollectResult collected = page->CollectParams(save);
  switch (collected.outcome) {
    case CollectResult::Outcome::kCheckFailed:
      ui.ShowPageError(collected.message);
      out = CommandResult::kPageRefused;
      return std::nullopt;
    case CollectResult::Outcome::kSaveFailed:
      // Values that could not be kept are not sent either: the user must
      // hear about the file first.
      ui.ShowPageError(collected.message);
      out = CommandResult::kSaveFailed;
      return std::nullopt;
    case CollectResult::Outcome::kSaved:
      break;
  }
  out = CommandResult::kSuccess;
  return BuildWriteFrame(page->block(), app.current_code, app.new_code);
}

}  // namespace

CommandResult SendWrite(AppState& app, CommandUi& ui, const FrameBuffer& frame) {
  ResetLink(app.link);
  // Stays kIgnored when a good frame of another length came on the
  // remembered port: nothing is shown then.
  CommandResult result = CommandResult::kIgnored;

  ExchangeHooks hooks;
  hooks.is_answer = [](const FrameBuffer&, int length) {
    return length == static_cast<int>(kWriteReplyLength);
  };
  ObservedCommand observed(
      app.observer, RequestEvent("write", app.current_model, app.CurrentPage(), frame,
                                 kWriteFrameLength));
  CommandEvent& event = observed.event();
  event.type_code = frame[5];  // block byte 0, the type code
  hooks.use_answer = [&](const FrameBuffer& reply, int) {
    const std::uint8_t status = reply[kCommandAt];
    result = status == kStatusOk ? CommandResult::kSuccess : CommandResult::kRefused;
    event.outcome = WriteStatusMessage(status);
    ui.ShowOutcome(event.outcome);
  };
  hooks.forget_on_non_answer = false;
  RunExchange(app, ui, frame, kWriteFrameLength, std::move(hooks), result, event);
  if (result == CommandResult::kIgnored) event.outcome = Tr("应答长度不符，已忽略");
  event.ok = result == CommandResult::kSuccess;
  observed.Finish();
  return result;
}

CommandResult WriteParameters(AppState& app, CommandUi& ui) {
  CommandResult result = CommandResult::kSuccess;
  std::optional<FrameBuffer> frame = PrepareWrite(app, ui, &result);
  if (!frame) return result;
  return SendWrite(app, ui, *frame);
}

namespace {

// The read exchange; `use` gets the answer while the port is still open and
// says what it made of it. The record is logged as `logged_as`; `annotate`
// may add to it.
CommandResult RunRead(AppState& app, CommandUi& ui,
                      const std::function<CommandResult(const FrameBuffer&)>& use,
                      const char* logged_as = "read", const ReadAnnotation& annotate = {}) {
  ResetLink(app.link);
  const FrameBuffer request = BuildReadFrame(app.current_code, app.new_code);
  CommandResult result = CommandResult::kNoDevice;

  ExchangeHooks hooks;
  // The request echoed back by the line is 35 bytes long: never an answer.
  hooks.is_answer = [](const FrameBuffer&, int length) {
    return length != static_cast<int>(kReadFrameLength);
  };
  ObservedCommand observed(app.observer,
                           RequestEvent(logged_as, "", nullptr, request, kReadFrameLength));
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
  RunExchange(app, ui, request, kReadFrameLength, std::move(hooks), result, event);
  event.ok = result == CommandResult::kSuccess;
  observed.Finish();
  return result;
}

}  // namespace

CommandResult ReadParameters(AppState& app, CommandUi& ui) {
  return RunRead(app, ui, [&ui](const FrameBuffer& reply) {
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

CommandResult ReadReply(AppState& app, CommandUi& ui, FrameBuffer* reply, const char* logged_as,
                        const ReadAnnotation& annotate) {
  return RunRead(
      app, ui,
      [reply](const FrameBuffer& answer) {
        if (reply != nullptr) *reply = answer;
        return CommandResult::kSuccess;
      },
      logged_as, annotate);
}

}  // namespace brantel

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
void RunExchange(AppState& app, CommandUi& ui, const FrameBuffer& request,
                 std::size_t request_length, ExchangeHooks hooks, CommandResult& result) {
  hooks.report_no_device = [&ui, &result] {
    result = CommandResult::kNoDevice;
    ui.ShowOutcome(Tr(kMsgNoDevice));
  };
  hooks.progress = [&ui](int port_number, const std::string& device) {
    ui.ShowProgress(port_number, device);
  };
  FrameBuffer reply{};
  ExchangeFrame(app.port(), app.link, request, request_length, hooks, reply);
  if (const Status kept = app.KeepAnsweringPort(); !kept) ui.ShowNote(kept.message);
}

}  // namespace

std::string WriteStatusMessage(std::uint8_t status) {
  switch (status) {
    case 0x00:
      return Tr(kMsgWriteOk);
    case 0x01:
    case 0xE1:
      return Tr(kMsgModelMismatch);
    case 0x02:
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

  const CollectResult collected = page->CollectParams();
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

CommandResult SendWrite(AppState& app, CommandUi& ui, const FrameBuffer& frame) {
  ResetLink(app.link);
  // Stays kIgnored when a good frame of another length came on the
  // remembered port: nothing is shown then.
  CommandResult result = CommandResult::kIgnored;

  ExchangeHooks hooks;
  hooks.is_answer = [](const FrameBuffer&, int length) {
    return length == static_cast<int>(kWriteReplyLength);
  };
  hooks.use_answer = [&](const FrameBuffer& reply, int) {
    const std::uint8_t status = reply[4];
    result = status == 0x00 ? CommandResult::kSuccess : CommandResult::kRefused;
    ui.ShowOutcome(WriteStatusMessage(status));
  };
  hooks.forget_on_non_answer = false;
  RunExchange(app, ui, frame, kWriteFrameLength, std::move(hooks), result);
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
// says what it made of it.
CommandResult RunRead(AppState& app, CommandUi& ui,
                      const std::function<CommandResult(const FrameBuffer&)>& use) {
  ResetLink(app.link);
  const FrameBuffer request = BuildReadFrame(app.current_code, app.new_code);
  CommandResult result = CommandResult::kNoDevice;

  ExchangeHooks hooks;
  // The request echoed back by the line is 35 bytes long: never an answer.
  hooks.is_answer = [](const FrameBuffer&, int length) {
    return length != static_cast<int>(kReadFrameLength);
  };
  hooks.use_answer = [&](const FrameBuffer& reply, int) {
    result = use(reply);
  };
  hooks.forget_on_non_answer = true;
  RunExchange(app, ui, request, kReadFrameLength, std::move(hooks), result);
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

CommandResult ReadReply(AppState& app, CommandUi& ui, FrameBuffer* reply) {
  return RunRead(app, ui, [reply](const FrameBuffer& answer) {
    if (reply != nullptr) *reply = answer;
    return CommandResult::kSuccess;
  });
}

}  // namespace brantel

#include "app/write_flow.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "i18n/tr.h"
#include "link/exchange.h"
#include "pages/numeric_input.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

constexpr const char* kMsgNotRecorded = N_("配置记录正被另一个程序占用（超过 1 秒），写入未发送");

std::string Describe(const DetectedController& c) {
  std::string text = Format(Tr("型号代码 %s %s（%s）"),
                            {std::to_string(c.type_code), c.product, BatteryName(c.battery)});
  if (c.page != nullptr) text += Format(Tr(" 对应页面 %s"), {c.page->class_name});
  return text;
}

// The record of a request made for `request`, with its model and page.
CommandEvent WriteEvent(const char* command, const WriteRequest& request, const FrameBuffer& frame,
                        std::size_t length) {
  CommandEvent event = RequestEvent(command, frame, length);
  event.model = request.model;
  event.page_class = request.page_class;
  return event;
}

// Records a write refused before anything was sent, with the reason the
// user saw. Nothing without an observer.
void LogRefusal(CommandObserver* observer, const std::string& model, const PageDef& page,
                const std::string& reason) {
  if (observer == nullptr) return;
  CommandEvent event;
  event.command = "write";
  event.model = model;
  event.page_class = page.class_name;
  event.type_code = page.type_code;
  ObservedCommand observed(observer, std::move(event));
  observed.event().outcome = Format(Tr("%s；未发送"), {reason});
  observed.event().ok = false;
}

// The read that decides whether the controller takes the request.
struct CheckRead {
  bool answered = false;  // else no controller answered: `result` says how it ended
  CommandResult result = CommandResult::kNoDevice;
  FrameBuffer reply{};
  Status fits;  // whether the controller that answered takes the request
};

// The requests of one write, on whatever carries them. The flow below is
// the same for every carrier; only how a request travels and what is shown
// differs.
class Carrier {
 public:
  virtual ~Carrier() = default;
  // The read that decides whether the controller takes the request, logged
  // as "detect". `record` false keeps the read itself out of the log (a
  // refusal is recorded either way).
  virtual CheckRead Check(const WriteRequest& request, bool record) = 0;
  // Records a write refused before sending, with its reason.
  virtual void Refused(const WriteRequest& request, const std::string& reason) = 0;
  // Saves the block: kSuccess, or how the write ends (shown already).
  virtual CommandResult Save(const WriteRequest& request) = 0;
  // The write request: how it ended and the message of its answer.
  virtual WriteStatus Write(const WriteRequest& request) = 0;
  // The read-back; `annotate` fills the log record with the comparison.
  // Nothing when no controller answered.
  virtual std::optional<FrameBuffer> VerifyRead(const WriteRequest& request,
                                                const ReadAnnotation& annotate) = 0;
};

// The app's scan list, shown through the CommandUi.
class ScanCarrier : public Carrier {
 public:
  ScanCarrier(AppState& app, CommandUi& ui, const CommandSinks& sinks)
      : app_(app), ui_(ui), sinks_(sinks) {}

  CheckRead Check(const WriteRequest& request, bool record) override {
    CheckRead read;
    read.result = LookingRead(app_, ui_, sinks_, &read.reply, record ? "detect" : nullptr);
    read.answered = read.result == CommandResult::kSuccess;
    if (read.answered) read.fits = CheckController(request, read.reply);
    return read;
  }

  void Refused(const WriteRequest& request, const std::string& reason) override {
    LogRefusal(sinks_.observer, request.model, *request.page, reason);
  }

  CommandResult Save(const WriteRequest& request) override {
    const Status saved = app_.store().WriteBlock(request.page->family, request.block);
    if (saved.ok) return CommandResult::kSuccess;
    ui_.ShowPageError(saved.message);
    return CommandResult::kSaveFailed;
  }

  WriteStatus Write(const WriteRequest& request) override {
    ResetLink(app_.link);
    // The pending record says which type the request is for.
    CommandEvent pending = WriteEvent("write", request, request.frame, kWriteFrameLength);
    pending.type_code = request.block[0];
    ObservedCommand observed(sinks_.observer, std::move(pending));
    CommandEvent& event = observed.event();
    if (observed.blocked()) {
      // Nothing goes out that the log does not hold.
      event.outcome = Tr(kMsgNotRecorded);
      ui_.ShowOutcome(event.outcome);
      return {CommandResult::kNotRecorded, event.outcome};
    }
    ExchangeHooks hooks;
    hooks.is_answer = IsWriteAnswer;
    hooks.use_answer = [this](const FrameBuffer& reply, int) {
      ui_.ShowOutcome(WriteStatusOf(reply[kCommandAt]).message);
    };
    hooks.forget_on_non_answer = false;
    hooks.trace = sinks_.trace;
    const Answer answer = SendRequest(ScanRoute(app_, ui_, observed), request.frame,
                                      kWriteFrameLength, std::move(hooks));
    // A good frame of another length on the remembered port is ignored:
    // nothing is shown then.
    WriteStatus status{CommandResult::kIgnored, Tr("应答长度不符，已忽略")};
    if (answer.answered) {
      status = WriteStatusOf(answer.reply[kCommandAt]);
    } else if (answer.no_device) {
      status = {CommandResult::kNoDevice, Tr(kMsgNoDevice)};
    }
    event.outcome = status.message;
    event.ok = status.result == CommandResult::kSuccess;
    observed.Finish();
    return status;
  }

  std::optional<FrameBuffer> VerifyRead(const WriteRequest&,
                                        const ReadAnnotation& annotate) override {
    FrameBuffer reply{};
    if (ReadReply(app_, ui_, sinks_, &reply, "verify", annotate) != CommandResult::kSuccess) {
      return std::nullopt;
    }
    return reply;
  }

 private:
  AppState& app_;
  CommandUi& ui_;
  const CommandSinks& sinks_;
};

// One fixed port, nothing shown: the batch station's worker.
class LineCarrier : public Carrier {
 public:
  explicit LineCarrier(WriteLine& line) : line_(line) {}

  CheckRead Check(const WriteRequest& request, bool record) override {
    const FrameBuffer read = BuildReadFrame(request.current_code, kNoNewCode);
    ObservedCommand observed(record ? line_.observer : nullptr,
                             WriteEvent("detect", request, read, kReadFrameLength));
    CommandEvent& e = observed.event();
    const Answer answer = Send(read, kReadFrameLength, observed);
    CheckRead out;
    if (!answer.answered) {
      e.outcome = Tr(kMsgNoDevice);
      return out;
    }
    out.answered = true;
    out.result = CommandResult::kSuccess;
    out.reply = answer.reply;
    out.fits = CheckController(request, answer.reply);
    e.type_code = answer.reply[kReplyRecordStart];
    e.ok = out.fits.ok;
    e.outcome = out.fits.ok ? std::string(Tr("识别成功")) : out.fits.message;
    return out;
  }

  // The batch's detect record already says why.
  void Refused(const WriteRequest&, const std::string&) override {}
  CommandResult Save(const WriteRequest&) override { return CommandResult::kSuccess; }

  WriteStatus Write(const WriteRequest& request) override {
    CommandEvent pending = WriteEvent("write", request, request.frame, kWriteFrameLength);
    pending.type_code = request.block[0];
    ObservedCommand observed(line_.observer, std::move(pending));
    CommandEvent& e = observed.event();
    if (observed.blocked()) {
      e.outcome = Tr(kMsgNotRecorded);
      return {CommandResult::kNotRecorded, e.outcome};
    }
    const Answer written = Send(request.frame, kWriteFrameLength, observed);
    const WriteStatus status = written.answered
                                   ? WriteStatusOf(written.reply[kCommandAt])
                                   : WriteStatus{CommandResult::kNoDevice, Tr(kMsgNoDevice)};
    e.outcome = status.message;
    e.ok = status.result == CommandResult::kSuccess;
    return status;
  }

  std::optional<FrameBuffer> VerifyRead(const WriteRequest& request,
                                        const ReadAnnotation& annotate) override {
    const FrameBuffer read = BuildReadFrame(request.current_code, kNoNewCode);
    ObservedCommand observed(line_.observer, WriteEvent("verify", request, read, kReadFrameLength));
    CommandEvent& e = observed.event();
    const Answer back = Send(read, kReadFrameLength, observed);
    if (!back.answered) {
      e.outcome = Tr(kMsgNoDevice);
      return std::nullopt;
    }
    e.type_code = back.reply[kReplyRecordStart];
    annotate(back.reply, e);
    return back.reply;
  }

 private:
  // A request on the line's port; a good frame that is no answer counts as
  // no controller.
  Answer Send(const FrameBuffer& request, std::size_t length, ObservedCommand& observed) {
    ExchangeHooks hooks;
    hooks.is_answer = length == kWriteFrameLength ? IsWriteAnswer : IsReadAnswer;
    hooks.forget_on_non_answer = true;
    return SendRequest({line_.port, line_.link, &observed}, request, length, std::move(hooks));
  }

  WriteLine& line_;
};

// The comparison of the written block with a read-back, as the log keeps it.
std::vector<std::string> DifferenceLines(const VerifyResult& verify) {
  std::vector<std::string> lines;
  for (const SettingDifference& d : verify.differences) lines.push_back(DifferenceLine(d));
  if (!verify.type_matches) lines.push_back(Tr("型号代码不符"));
  return lines;
}

// Check, save, send, read back: the same steps whatever carries them.
WriteResult Flow(Carrier& carrier, const WriteRequest& request, const WriteOptions& options) {
  WriteResult out;
  out.verify_asked = options.verify;
  // Reads the controller; false when the write must end (no answer, or a
  // controller the request does not fit, which is recorded as refused).
  const auto check = [&](bool record) {
    out.checked = true;
    const CheckRead read = carrier.Check(request, record);
    out.check_reply = read.reply;
    if (!read.answered) {
      out.result = read.result;
      return false;
    }
    out.controller = DetectController(out.check_reply);
    if (read.fits) return true;
    out.result = CommandResult::kWrongController;
    out.reason = read.fits.message;
    carrier.Refused(request, out.reason);
    return false;
  };
  // A profile's page is checked before anything is saved; its read is the
  // detect the log has always shown.
  if (options.check == WriteCheck::kPageFits && !check(/*record=*/true)) return out;
  if (options.save) {
    if (const CommandResult saved = carrier.Save(request); saved != CommandResult::kSuccess) {
      out.result = saved;
      return out;
    }
  }
  // A page whose type code two battery kinds share fits only the controller
  // of its battery: it is saved as any page is, then checked before sending.
  if (options.check == WriteCheck::kSharedTypes &&
      BatteriesShareTypeCode(request.page->type_code) && !check(/*record=*/false)) {
    return out;
  }
  const WriteStatus written = carrier.Write(request);
  out.result = written.result;
  out.outcome = written.message;
  if (out.result != CommandResult::kSuccess || !options.verify) return out;

  const ReadAnnotation annotate = [&](const FrameBuffer& answer, CommandEvent& event) {
    out.verify = CompareWithReply(*request.page, request.block, answer);
    out.differences = DifferenceLines(out.verify);
    event.model = request.model;
    event.page_class = request.page_class;
    event.ok = true;
    event.verify = out.differences.empty() ? "pass" : "mismatch";
    event.outcome = out.differences.empty() ? Tr("校验一致") : Tr("校验不一致");
    event.differences = out.differences;
  };
  if (const std::optional<FrameBuffer> back = carrier.VerifyRead(request, annotate)) {
    out.read_back = true;
    out.read_back_reply = *back;
  }
  if (out.read_back && !out.differences.empty()) out.reason = Tr("校验不一致");
  return out;
}

}  // namespace

bool ControllerFits(const DetectedController& controller, const PageDef& page) {
  return controller.page != nullptr && controller.page->class_name == page.class_name;
}

Status CheckController(const WriteRequest& request, const FrameBuffer& reply) {
  const std::optional<DetectedController> found = DetectController(reply);
  if (found && ControllerFits(*found, *request.page)) return Status::Ok();
  return Status::Fail(std::string(Tr(kMsgModelMismatch)) + " " +
                      TypeMismatchText(found, *request.page));
}

std::string TypeMismatchText(const std::optional<DetectedController>& controller,
                             const PageDef& page) {
  const std::string connected =
      controller ? Describe(*controller) : std::string(Tr("未知型号的控制器"));
  return Format(Tr("已连接: %s；要写入: 型号代码 %s 页面 %s"),
                {connected, std::to_string(page.type_code), page.class_name});
}

std::string WrongControllerText(const std::optional<DetectedController>& controller,
                                const PageDef& page) {
  return std::string(Tr(kMsgModelMismatch)) + "\n" +
         Format(Tr("%s；未发送"), {TypeMismatchText(controller, page)});
}

std::optional<std::string> FirstRangeProblem(const PageState& page) {
  for (const ControlDef& c : page.def().controls) {
    if (c.kind != ControlKind::kEdit || c.input == InputKind::kNone) continue;
    const ControlState& state = page.control(c.id);
    // A box the user cannot reach is not held against the write: no message
    // could lead to it.
    if (!state.enabled || !state.visible) continue;
    if (std::optional<std::string> message = RangeMessage(c.input, c.min, c.max, state.text)) {
      return message;
    }
  }
  return std::nullopt;
}

PreparedWrite PrepareWrite(const WriteSource& source, CommandObserver* observer) {
  PageState& page = source.page;
  // A refusal the log keeps, with the reason the user sees.
  const auto refuse = [&](CommandResult result, std::string message) {
    LogRefusal(observer, source.model, page.def(), message);
    return PreparedWrite{std::nullopt, {result, std::move(message)}};
  };
  // The values on a page whose own data file could not be read are not the
  // user's: saving them would overwrite what that file holds.
  if (source.saved && !page.load_status().ok) {
    return refuse(CommandResult::kSaveFailed, LoadFailedMessage(page));
  }
  // Every box in its range, with the message leaving the box shows.
  if (std::optional<std::string> out_of_range = FirstRangeProblem(page)) {
    return refuse(CommandResult::kPageRefused, std::move(*out_of_range));
  }
  const CollectResult collected = page.CollectParams(/*save=*/false);
  if (!collected.ok()) {
    return PreparedWrite{std::nullopt, {CommandResult::kPageRefused, collected.message}};
  }
  WriteRequest request;
  request.model = source.model;
  request.page = &page.def();
  request.page_class = page.def().class_name;
  request.block = page.block();
  request.current_code = source.current_code;
  request.frame = BuildWriteFrame(request.block, source.current_code, source.new_code);
  return PreparedWrite{std::move(request), {}};
}

PreparedWrite PrepareWrite(AppState& app, PageState* page, CommandObserver* observer) {
  ResetLink(app.link);
  if (page == nullptr) page = app.CurrentPage();
  // A model that names no entry has no block to send; sending zeros would
  // overwrite the controller's settings with nothing the user chose.
  if (page == nullptr) return PreparedWrite{std::nullopt, {CommandResult::kNoPage, ""}};
  return PrepareWrite(WriteSource{*page, app.current_model, app.current_code, app.new_code},
                      observer);
}

WriteCheck CheckFor(PageSource source) {
  switch (source) {
    case PageSource::kProfile:
      return WriteCheck::kPageFits;
    case PageSource::kDetected:
      return WriteCheck::kNone;
    case PageSource::kChosen:
      break;
  }
  return WriteCheck::kSharedTypes;
}

WriteResult RunWrite(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                     const WriteRequest& request, const WriteOptions& options) {
  ScanCarrier carrier(app, ui, sinks);
  return Flow(carrier, request, options);
}

WriteResult RunWriteOnLine(WriteLine& line, const WriteRequest& request,
                           const WriteOptions& options) {
  LineCarrier carrier(line);
  WriteOptions unsaved = options;
  unsaved.save = false;
  return Flow(carrier, request, unsaved);
}

std::optional<VerifyOutcome> VerifyOutcomeOf(const WriteResult& result) {
  if (!result.verify_asked || result.result != CommandResult::kSuccess) return std::nullopt;
  return OutcomeOf(result.read_back, result.verify);
}

}  // namespace brantel

#include "app/write_flow.h"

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

// Every command starts at the line speed of the controllers and forgets the
// length of the previous reply.
void ResetLink(LinkState& link) {
  link.baud = kBaudRate;
  link.reply_length = 0;
}

CommandEvent RequestEvent(const char* command, const WriteRequest& request,
                          const FrameBuffer& frame, std::size_t length) {
  CommandEvent event;
  event.command = command;
  event.model = request.model;
  event.page_class = request.page_class;
  event.request.assign(frame.begin(), frame.begin() + length);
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

// The requests of one write, on whatever carries them. The flow below is
// the same for every carrier; only how a request travels and what is shown
// differs.
class Carrier {
 public:
  virtual ~Carrier() = default;
  // The read that decides whether the controller takes the request, logged
  // as "detect". `judge` says why the reply does not fit ("" when it does).
  // False when no controller answered (`result` says how it ended).
  // `record` false keeps the read itself out of the log (a refusal is
  // recorded either way).
  virtual bool CheckRead(const WriteRequest& request,
                         const std::function<std::string(const FrameBuffer&, int)>& judge,
                         bool record, FrameBuffer* reply, std::string* reason,
                         CommandResult* result) = 0;
  // Records a write refused before sending, with its reason.
  virtual void Refused(const WriteRequest& request, const std::string& reason) = 0;
  // Saves the block; false when the write must end (shown already).
  virtual bool Save(const WriteRequest& request, CommandResult* result) = 0;
  // The write request; `outcome` gets the message of its answer.
  virtual CommandResult Write(const WriteRequest& request, std::string* outcome) = 0;
  // The read-back; `annotate` fills the log record with the comparison.
  // False when no controller answered.
  virtual bool VerifyRead(const WriteRequest& request, const ReadAnnotation& annotate,
                          FrameBuffer* reply, int* length) = 0;
};

// The app's scan list, shown through the CommandUi.
class ScanCarrier : public Carrier {
 public:
  ScanCarrier(AppState& app, CommandUi& ui, const CommandSinks& sinks)
      : app_(app), ui_(ui), sinks_(sinks) {}

  bool CheckRead(const WriteRequest&,
                 const std::function<std::string(const FrameBuffer&, int)>& judge, bool record,
                 FrameBuffer* reply, std::string* reason, CommandResult* result) override {
    *result = LookingRead(app_, ui_, sinks_, reply, record ? "detect" : nullptr);
    if (*result != CommandResult::kSuccess) return false;
    *reason = judge(*reply, 0);
    return true;
  }

  void Refused(const WriteRequest& request, const std::string& reason) override {
    if (request.page != nullptr) LogRefusal(sinks_.observer, request.model, *request.page, reason);
  }

  bool Save(const WriteRequest& request, CommandResult* result) override {
    const Status saved = app_.store().WriteBlock(request.page->family, request.block);
    if (saved.ok) return true;
    ui_.ShowPageError(saved.message);
    *result = CommandResult::kSaveFailed;
    return false;
  }

  CommandResult Write(const WriteRequest& request, std::string* outcome) override {
    ResetLink(app_.link);
    // Stays kIgnored when a good frame of another length came on the
    // remembered port: nothing is shown then.
    CommandResult result = CommandResult::kIgnored;
    // The pending record says which type the request is for.
    CommandEvent pending = RequestEvent("write", request, request.frame, kWriteFrameLength);
    pending.type_code = request.block[0];
    ObservedCommand observed(sinks_.observer, std::move(pending));
    CommandEvent& event = observed.event();
    if (observed.blocked()) {
      // Nothing goes out that the log does not hold.
      event.outcome = Tr(kMsgNotRecorded);
      ui_.ShowOutcome(event.outcome);
      *outcome = event.outcome;
      return CommandResult::kNotRecorded;
    }
    ExchangeHooks hooks;
    hooks.is_answer = [](const FrameBuffer&, int length) {
      return length == static_cast<int>(kWriteReplyLength);
    };
    hooks.use_answer = [&](const FrameBuffer& reply, int length) {
      event.reply.assign(reply.begin(), reply.begin() + length);
      const std::uint8_t status = reply[kCommandAt];
      result = status == kStatusOk ? CommandResult::kSuccess : CommandResult::kRefused;
      event.outcome = WriteStatusMessage(status);
      ui_.ShowOutcome(event.outcome);
    };
    hooks.forget_on_non_answer = false;
    hooks.trace = sinks_.trace;
    hooks.report_no_device = [&] {
      result = CommandResult::kNoDevice;
      event.outcome = Tr(kMsgNoDevice);
      ui_.ShowOutcome(event.outcome);
    };
    hooks.progress = [&](int port_number, const std::string& device) {
      observed.Trying(device);
      ui_.ShowProgress(port_number, device);
    };
    FrameBuffer reply{};
    ExchangeFrame(app_.port(), app_.link, request.frame, kWriteFrameLength, hooks, reply);
    if (const Status kept = app_.KeepAnsweringPort(); !kept) ui_.ShowNote(kept.message);
    if (result == CommandResult::kIgnored) event.outcome = Tr("应答长度不符，已忽略");
    event.ok = result == CommandResult::kSuccess;
    *outcome = event.outcome;
    observed.Finish();
    return result;
  }

  bool VerifyRead(const WriteRequest&, const ReadAnnotation& annotate, FrameBuffer* reply,
                  int* length) override {
    *length = 0;
    return ReadReply(app_, ui_, sinks_, reply, "verify", annotate) == CommandResult::kSuccess;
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

  bool CheckRead(const WriteRequest& request,
                 const std::function<std::string(const FrameBuffer&, int)>& judge, bool record,
                 FrameBuffer* reply, std::string* reason, CommandResult* result) override {
    const FrameBuffer read = BuildReadFrame(request.current_code, kNoNewCode);
    ObservedCommand observed(record ? line_.observer : nullptr,
                             RequestEvent("detect", request, read, kReadFrameLength));
    CommandEvent& e = observed.event();
    const Answer answer = Send(read, kReadFrameLength, observed);
    if (!answer.answered) {
      e.outcome = Tr(kMsgNoDevice);
      *result = CommandResult::kNoDevice;
      return false;
    }
    *reply = answer.reply;
    *reason = judge(answer.reply, answer.length);
    e.type_code = answer.reply[kReplyRecordStart];
    e.ok = reason->empty();
    e.outcome = reason->empty() ? std::string(Tr("识别成功")) : *reason;
    return true;
  }

  // The batch's detect record already says why.
  void Refused(const WriteRequest&, const std::string&) override {}
  bool Save(const WriteRequest&, CommandResult*) override { return true; }

  CommandResult Write(const WriteRequest& request, std::string* outcome) override {
    CommandEvent pending = RequestEvent("write", request, request.frame, kWriteFrameLength);
    pending.type_code = request.block[0];
    ObservedCommand observed(line_.observer, std::move(pending));
    CommandEvent& e = observed.event();
    if (observed.blocked()) {
      e.outcome = Tr(kMsgNotRecorded);
      *outcome = e.outcome;
      return CommandResult::kNotRecorded;
    }
    const Answer written = Send(request.frame, kWriteFrameLength, observed);
    e.outcome = written.answered ? WriteStatusMessage(written.reply[kCommandAt])
                                 : std::string(Tr(kMsgNoDevice));
    e.ok = written.answered && written.reply[kCommandAt] == kStatusOk;
    *outcome = e.outcome;
    if (!written.answered) return CommandResult::kNoDevice;
    return e.ok ? CommandResult::kSuccess : CommandResult::kRefused;
  }

  bool VerifyRead(const WriteRequest& request, const ReadAnnotation& annotate,
                  FrameBuffer* reply, int* length) override {
    const FrameBuffer read = BuildReadFrame(request.current_code, kNoNewCode);
    ObservedCommand observed(line_.observer,
                             RequestEvent("verify", request, read, kReadFrameLength));
    CommandEvent& e = observed.event();
    const Answer back = Send(read, kReadFrameLength, observed);
    if (!back.answered) {
      e.outcome = Tr(kMsgNoDevice);
      return false;
    }
    *reply = back.reply;
    *length = back.length;
    e.type_code = back.reply[kReplyRecordStart];
    annotate(back.reply, e);
    return true;
  }

 private:
  // A request on the line's port. The reply is kept when it is an answer: a
  // write's six-byte status frame, or a read's record (anything but the
  // 35-byte echo of the request).
  struct Answer {
    bool answered = false;
    FrameBuffer reply{};
    int length = 0;
  };

  Answer Send(const FrameBuffer& request, std::size_t length, ObservedCommand& observed) {
    CommandEvent* event = &observed.event();
    Answer out;
    ExchangeHooks hooks;
    const bool write = length == kWriteFrameLength;
    hooks.is_answer = [write](const FrameBuffer&, int n) {
      return write ? n == static_cast<int>(kWriteReplyLength)
                   : n != static_cast<int>(kReadFrameLength);
    };
    hooks.use_answer = [&out](const FrameBuffer& reply, int n) {
      out.answered = true;
      out.reply = reply;
      out.length = n;
    };
    hooks.forget_on_non_answer = true;
    hooks.progress = [&observed](int, const std::string& device) { observed.Trying(device); };
    FrameBuffer reply{};
    ExchangeFrame(line_.port, line_.link, request, length, hooks, reply);
    if (out.answered) event->reply.assign(out.reply.begin(), out.reply.begin() + out.length);
    return out;
  }

  WriteLine& line_;
};

std::string PageCheck(const WriteRequest& request, const FrameBuffer& reply) {
  const std::optional<DetectedController> found = DetectController(reply);
  if (request.page != nullptr) {
    if (found && ControllerFits(*found, *request.page)) return "";
    return std::string(Tr(kMsgModelMismatch)) + " " + TypeMismatchText(found, *request.page);
  }
  // A block made without a page: the type code decides.
  const int got = reply[kReplyRecordStart];
  const int wanted = request.block[0];
  if (got == wanted) return "";
  return std::string(Tr(kMsgModelMismatch)) + " " +
         Format(Tr("控制器型号代码 %s，参数方案型号代码 %s"),
                {std::to_string(got), std::to_string(wanted)});
}

// The comparison of the written block with a read-back, as the log keeps it.
std::vector<std::string> DifferenceLines(const VerifyResult& verify) {
  std::vector<std::string> lines;
  for (const SettingDifference& d : verify.differences) lines.push_back(DifferenceLine(d));
  if (!verify.type_matches) lines.push_back(Tr("型号代码不符"));
  return lines;
}

// Check, save, send, read back: the same steps whatever carries them.
WriteResult Flow(Carrier& carrier, const WriteRequest& request, const WriteOptions& options,
                 const std::function<std::string(const FrameBuffer&, int)>& judge,
                 const std::function<std::vector<std::string>(const ParamBlock&,
                                                              const FrameBuffer&, int)>& compare) {
  WriteResult out;
  out.verify_asked = options.verify;
  // Reads the controller; false when the write must end (no answer, or a
  // controller the request does not fit, which is recorded as refused).
  const auto check = [&](bool record) {
    out.checked = true;
    std::string reason;
    if (!carrier.CheckRead(request, judge, record, &out.check_reply, &reason, &out.result)) {
      return false;
    }
    out.controller = DetectController(out.check_reply);
    if (reason.empty()) return true;
    out.result = CommandResult::kWrongController;
    out.reason = std::move(reason);
    carrier.Refused(request, out.reason);
    return false;
  };
  // A profile's page is checked before anything is saved; its read is the
  // detect the log has always shown.
  if (options.check == WriteCheck::kPageFits && !check(/*record=*/true)) return out;
  if (options.save && !carrier.Save(request, &out.result)) return out;
  // A page whose type code two battery kinds share fits only the controller
  // of its battery: it is saved as any page is, then checked before sending.
  if (options.check == WriteCheck::kSharedTypes && request.page != nullptr &&
      BatteriesShareTypeCode(request.page->type_code) && !check(/*record=*/false)) {
    return out;
  }
  out.result = carrier.Write(request, &out.outcome);
  if (out.result != CommandResult::kSuccess || !options.verify) return out;

  const ReadAnnotation annotate = [&](const FrameBuffer& answer, CommandEvent& event) {
    if (request.page != nullptr) {
      out.verify = CompareWithReply(*request.page, request.block, answer);
      out.differences = DifferenceLines(out.verify);
    }
    if (compare) out.differences = compare(request.block, answer, 0);
    event.model = request.model;
    event.page_class = request.page_class;
    event.ok = true;
    event.verify = out.differences.empty() ? "pass" : "mismatch";
    event.outcome = out.differences.empty() ? Tr("校验一致") : Tr("校验不一致");
    event.differences = out.differences;
  };
  int length = 0;
  out.read_back = carrier.VerifyRead(request, annotate, &out.read_back_reply, &length);
  if (out.read_back && !out.differences.empty()) out.reason = Tr("校验不一致");
  return out;
}

}  // namespace

bool ControllerFits(const DetectedController& controller, const PageDef& page) {
  return controller.page != nullptr && controller.page->class_name == page.class_name;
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

std::optional<WriteRequest> PrepareWrite(AppState& app, PageState* page, CommandUi& ui,
                                         const CommandSinks& sinks, CommandResult* result) {
  CommandResult ignored;
  CommandResult& out = result != nullptr ? *result : ignored;
  ResetLink(app.link);
  if (page == nullptr) page = app.CurrentPage();
  // A model that names no entry has no block to send; sending zeros would
  // overwrite the controller's settings with nothing the user chose.
  if (page == nullptr) {
    out = CommandResult::kNoPage;
    return std::nullopt;
  }
  // The values on a page whose own data file could not be read are not the
  // user's: saving them would overwrite what that file holds.
  if (const Status& loaded = page->load_status(); !loaded.ok) {
    ui.ShowPageError(LoadFailedMessage(*page));
    LogRefusal(sinks.observer, app.current_model, page->def(), LoadFailedMessage(*page));
    out = CommandResult::kSaveFailed;
    return std::nullopt;
  }
  // Every box in its range, with the message leaving the box shows.
  if (const std::optional<std::string> out_of_range = FirstRangeProblem(*page)) {
    ui.ShowPageError(*out_of_range);
    LogRefusal(sinks.observer, app.current_model, page->def(), *out_of_range);
    out = CommandResult::kPageRefused;
    return std::nullopt;
  }
  const CollectResult collected = page->CollectParams(/*save=*/false);
  if (!collected.ok()) {
    ui.ShowPageError(collected.message);
    out = CommandResult::kPageRefused;
    return std::nullopt;
  }
  out = CommandResult::kSuccess;
  WriteRequest request;
  request.model = app.current_model;
  request.page = &page->def();
  request.page_class = page->def().class_name;
  request.block = page->block();
  request.current_code = app.current_code;
  request.frame = BuildWriteFrame(request.block, app.current_code, app.new_code);
  return request;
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
  return Flow(
      carrier, request, options,
      [&request](const FrameBuffer& reply, int) { return PageCheck(request, reply); }, {});
}

WriteResult WriteCurrentPage(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                             const WriteOptions& options) {
  WriteResult out;
  const std::optional<WriteRequest> request = PrepareWrite(app, nullptr, ui, sinks, &out.result);
  if (!request) return out;
  return RunWrite(app, ui, sinks, *request, options);
}

WriteResult RunWriteOnLine(WriteLine& line, const WriteRequest& request,
                           const WriteOptions& options) {
  LineCarrier carrier(line);
  WriteOptions unsaved = options;
  unsaved.save = false;
  return Flow(
      carrier, request, unsaved,
      [&](const FrameBuffer& reply, int length) {
        return line.check ? line.check(reply, length) : PageCheck(request, reply);
      },
      line.compare);
}

std::string VerifyFailureText(const WriteResult& result) {
  if (result.result != CommandResult::kSuccess) return "";
  if (!result.read_back) return Tr("写入后校验未完成：读回时控制器没有应答");
  if (!result.verify.type_matches) {
    return Format(Tr("写入后校验失败：读回的控制器型号代码 %s 与写入的页面不符"),
                  {std::to_string(result.verify.read_type)});
  }
  if (result.verify.differences.empty()) return "";
  std::string text = Format(Tr("写入后校验发现 %s 项设置不一致："),
                            {std::to_string(result.verify.differences.size())});
  for (const SettingDifference& d : result.verify.differences) text += "\n" + DifferenceLine(d);
  return text;
}

}  // namespace brantel

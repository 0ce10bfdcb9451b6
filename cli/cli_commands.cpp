#include "cli_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/app_state.h"
#include "app/catalogue.h"
#include "app/commands.h"
#include "i18n/tr.h"
#include "link/factory_code.h"
#include "link/frame.h"
#include "link/port_list.h"
#include "report/param_report.h"
#include "pages/numeric_input.h"

namespace brantel::cli {

namespace {

// The report's "\r\n" line ends as plain "\n".
std::string UnixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string HexLine(const std::uint8_t* data, std::size_t count) {
  std::string line;
  char pair[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    if (i > 0) line += ' ';
    line += pair;
  }
  return line;
}

// Prints every outcome on its own line of the error stream; the report goes
// to the output stream.
class CliUi : public CommandUi {
 public:
  CliUi(Streams& io, bool show_progress) : io_(io), show_progress_(show_progress) {}

  void ShowOutcome(const std::string& text) override { io_.err << text << "\n"; }
  void ShowPageError(const std::string& text) override { io_.err << text << "\n"; }
  void ShowReason(const std::string& text) override { io_.err << text << "\n"; }
  void ShowReport(const std::string& text) override {
    report_ = text;
    if (print_report_) io_.out << UnixLines(text) << std::flush;
  }
  void ShowProgress(int port_number, const std::string& device) override {
    if (!show_progress_) return;
    const std::string com = "COM" + std::to_string(port_number);
    io_.err << (device.empty() ? Format(Tr("正在尝试 %s…"), {com})
                               : Format(Tr("正在尝试 %s (%s)…"), {com, device}))
            << "\n"
            << std::flush;
  }

  void set_print_report(bool print) { print_report_ = print; }
  const std::string& report() const { return report_; }

 private:
  Streams& io_;
  bool show_progress_;
  bool print_report_ = true;
  std::string report_;
};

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

// Options checked before any state is built, so that a bad code changes
// nothing on disk.
int CheckCodes(const CliOptions& options, Streams& io) {
  if (options.factory_code && !PackFactoryCode(*options.factory_code)) {
    io.err << Format(Tr("厂方编码无效: \"%s\"（须为六位数字）"), {*options.factory_code}) << "\n";
    return kExitBadInput;
  }
  if (options.new_factory_code && !options.new_factory_code->empty() &&
      !PackFactoryCode(*options.new_factory_code)) {
    io.err << Format(Tr("新厂方编码无效: \"%s\"（须为六位数字，或为空）"),
                     {*options.new_factory_code})
           << "\n";
    return kExitBadInput;
  }
  return kExitOk;
}

std::unique_ptr<AppState> MakeApp(const CliOptions& options, Streams& io) {
  AppOptions app_options;
  app_options.data_root = options.data_dir;
  app_options.ports = options.ports;
  if (options.factory_code) app_options.factory_code = *options.factory_code;
  auto app = std::make_unique<AppState>(app_options);
  if (options.new_factory_code && !options.new_factory_code->empty()) {
    app->new_code = *PackFactoryCode(*options.new_factory_code);
  }
  for (const std::string& warning : app->warnings()) io.err << warning << "\n";
  for (const std::string& error : app->load_errors()) io.err << error << "\n";
  return app;
}

// A tree label (in either language), or a page class name (taken as the
// first product entry that shows that page). Returns the label, or nothing.
std::optional<std::string> ResolveModel(const std::string& model) {
  if (ModelCatalogue::Find(model) != nullptr) return model;
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    if (!entry.has_children && entry.page_class == model) return entry.label;
  }
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    if (ToEnglish(entry.label.c_str()) == model) return entry.label;
  }
  return std::nullopt;
}

PageState* PageForModel(AppState& app, const std::string& model, Streams& io) {
  const std::optional<std::string> label = ResolveModel(model);
  if (!label) {
    io.err << Format(Tr("未知型号: %s（'brantel-cli models' 列出所有型号）"), {model}) << "\n";
    return nullptr;
  }
  app.current_model = *label;
  PageState* page = app.CurrentPage();
  if (page == nullptr) io.err << Format(Tr("型号没有参数页面: %s"), {model}) << "\n";
  return page;
}

const ControlDef* FindControl(const PageDef& def, const std::string& key) {
  for (const ControlDef& c : def.controls) {
    if (c.name == key || std::to_string(c.id) == key) return &c;
  }
  return nullptr;
}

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

bool IsCombo(const ControlDef& c) {
  return c.kind == ControlKind::kModeCombo || c.kind == ControlKind::kEditableCombo;
}

// The value as `show` prints it and `write` takes it back.
std::string ShownValue(const ControlDef& c, const ControlState& s) {
  if (c.kind == ControlKind::kCheck) return s.checked ? "1" : "0";
  if (IsCombo(c)) return s.selected < 0 ? "" : std::to_string(s.selected);
  return s.text;
}

// The range message of an edit box, also for a value that lies in range but
// holds a character the box filters out.
std::string RangeText(const ControlDef& c, const std::string& text) {
  if (std::optional<std::string> message = RangeMessage(c.input, c.min, c.max, text)) {
    return *message;
  }
  return RangeMessage(c.input, c.min, c.max, FormatFixed(c.max + 1, 0)).value_or("");
}

// One character of a UTF-8 text: its code point and its bytes. A broken
// sequence gives U+FFFD for its first byte, which no numeric box accepts.
struct Utf8Char {
  char32_t code;
  std::string bytes;
};

std::vector<Utf8Char> SplitUtf8(const std::string& text) {
  std::vector<Utf8Char> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80             ? 0
                              : (lead & 0xE0) == 0xC0 ? 1
                              : (lead & 0xF0) == 0xE0 ? 2
                              : (lead & 0xF8) == 0xF0 ? 3
                                                      : 4;  // not a lead byte
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (extra == 0) {
      code = lead;
    } else if (extra <= 3 && i + extra < text.size()) {
      char32_t cp = lead & (0x3F >> extra);
      bool ok = true;
      for (std::size_t k = 1; k <= extra && ok; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
      }
      if (ok) {
        code = cp;
        length = extra + 1;
      }
    }
    chars.push_back({code, text.substr(i, length)});
    i += length;
  }
  return chars;
}

// Whether every character of `text`, typed one after the other into an empty
// box, gets through the box's filter.
bool TypesThrough(InputKind kind, const std::string& text) {
  std::string typed;
  for (const Utf8Char& ch : SplitUtf8(text)) {
    if (!AcceptsChar(kind, typed, ch.code)) return false;
    typed += ch.bytes;
  }
  return true;
}

struct Assignment {
  const ControlDef* control;
  std::string value;
  int index = -1;       // combo boxes
  bool ticked = false;  // check boxes
};

// Checks one KEY=VALUE against the page; prints why it is refused.
std::optional<Assignment> ParseAssignment(const PageDef& def, const std::string& arg, Streams& io) {
  const std::size_t eq = arg.find('=');
  const std::string key = arg.substr(0, eq);
  Assignment a{FindControl(def, key), arg.substr(eq + 1)};
  if (a.control == nullptr) {
    io.err << Format(Tr("页面 %s 没有控件 %s（'brantel-cli fields MODEL' 列出所有控件）"),
                     {def.class_name, key})
           << "\n";
    return std::nullopt;
  }
  const ControlDef& c = *a.control;
  const std::string id = std::to_string(c.id);
  switch (c.kind) {
    case ControlKind::kLabel:
      io.err << Format(Tr("控件 %s (%s) 是文字标签，不能设置"), {id, c.name}) << "\n";
      return std::nullopt;
    case ControlKind::kCheck:
      if (a.value != "1" && a.value != "0") {
        io.err << Format(Tr("控件 %s (%s) 是复选框，值须为 1 或 0"), {id, c.name}) << "\n";
        return std::nullopt;
      }
      a.ticked = a.value == "1";
      return a;
    case ControlKind::kModeCombo:
    case ControlKind::kEditableCombo: {
      const bool digits = !a.value.empty() && a.value.size() <= 3 &&
                          a.value.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stoi(a.value) < static_cast<int>(c.items.size())) {
        a.index = std::stoi(a.value);
        return a;
      }
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (c.items[i] == a.value || ToEnglish(c.items[i].c_str()) == a.value) {
          a.index = static_cast<int>(i);
          return a;
        }
      }
      io.err << Format(Tr("控件 %s (%s) 没有选项 \"%s\"；可选:"), {id, c.name, a.value});
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        io.err << " " << i << "=" << Tr(c.items[i]);
      }
      io.err << "\n";
      return std::nullopt;
    }
    case ControlKind::kEdit:
      // Read-only and disabled boxes may be set too: scripts reach every
      // value the block holds.
      if (!TypesThrough(c.input, a.value) || RangeMessage(c.input, c.min, c.max, a.value)) {
        io.err << RangeText(c, a.value) << "\n";
        io.err << Format(Tr("控件 %s (%s) 不接受 \"%s\""), {id, c.name, a.value}) << "\n";
        return std::nullopt;
      }
      return a;
  }
  return std::nullopt;
}

// Every value is checked before the first one is applied, so a refusal
// leaves the page untouched.
bool ApplyAssignments(PageState& page, const std::vector<std::string>& args, Streams& io) {
  std::vector<Assignment> assignments;
  for (const std::string& arg : args) {
    std::optional<Assignment> a = ParseAssignment(page.def(), arg, io);
    if (!a) return false;
    assignments.push_back(*a);
  }
  // Check boxes first, like clicks: their rules may hide, show or fill
  // other controls, which the later values then override.
  for (const Assignment& a : assignments) {
    if (a.control->kind != ControlKind::kCheck) continue;
    if (page.control(a.control->id).checked != a.ticked) page.Click(a.control->id);
  }
  for (const Assignment& a : assignments) {
    if (a.control->kind == ControlKind::kCheck) continue;
    if (IsCombo(*a.control)) {
      page.Select(a.control->id, a.index);
    } else {
      page.SetText(a.control->id, a.value);
    }
  }
  return true;
}

int ExitFor(CommandResult result) {
  switch (result) {
    case CommandResult::kSuccess:
      return kExitOk;
    case CommandResult::kPageRefused:
    case CommandResult::kNoPage:
      return kExitBadInput;
    case CommandResult::kSaveFailed:
      return kExitFileError;
    case CommandResult::kNoDevice:
    case CommandResult::kIgnored:
      return kExitNoDevice;
    case CommandResult::kRefused:
      return kExitRefused;
    case CommandResult::kUnknownType:
      return kExitUnknownReply;
  }
  return kExitNoDevice;
}

int RunModels(Streams& io) {
  for (const CatalogueEntry& e : ModelCatalogue::Entries()) {
    io.out << e.level << '\t' << Tr(e.label) << '\t' << e.page_class << '\t'
           << static_cast<int>(e.type_code) << '\t' << FamilyName(e.family) << '\t' << Tr(e.title)
           << '\n';
  }
  return kExitOk;
}

int RunFields(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    const ControlState& s = page->control(c.id);
    std::string range = "-";
    if (c.kind == ControlKind::kEdit && c.input != InputKind::kNone) {
      const int decimals = c.input == InputKind::kDecimal ? 2 : 0;
      range = FormatFixed(c.min, decimals) + "-" + FormatFixed(c.max, decimals);
    } else if (IsCombo(c)) {
      range.clear();
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        range += (i ? "," : "") + std::to_string(i) + "=" + Tr(c.items[i]);
      }
    } else if (c.kind == ControlKind::kCheck) {
      range = "0,1";
    }
    std::string value = c.kind == ControlKind::kLabel ? Tr(s.text) : ShownValue(c, s);
    if (IsCombo(c) && s.selected >= 0) value += " " + Tr(s.text);
    std::string state = s.enabled ? "enabled" : "disabled";
    if (!s.visible) state += ",hidden";
    if (c.read_only) state += ",read-only";
    std::string text = Tr(c.label) + Tr(c.text);
    if (!c.hint.empty()) text += (text.empty() ? "" : " ") + Tr(c.hint);
    io.out << c.id << '\t' << c.name << '\t' << KindName(c) << '\t' << range << '\t'
           << (c.unit.empty() ? "-" : c.unit) << '\t' << value << '\t' << state << '\t' << text
           << '\n';
  }
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

int RunShow(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    if (c.kind == ControlKind::kLabel) continue;
    io.out << c.id << '=' << ShownValue(c, page->control(c.id)) << '\n';
  }
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

int RunWrite(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  // Checked before anything else: the file may hold the user's values.
  if (!page->load_status().ok) {
    io.err << LoadFailedMessage(*page) << "\n";
    return kExitFileError;
  }
  const std::vector<std::string> values(options.args.begin() + 1, options.args.end());
  if (!ApplyAssignments(*page, values, io)) return kExitBadInput;

  CliUi ui(io, options.verbose || io.err_is_terminal);
  if (options.dry_run) {
    const CollectResult collected = page->CollectParams(/*save=*/false);
    if (!collected.ok()) {
      ui.ShowPageError(collected.message);
      return collected.outcome == CollectResult::Outcome::kSaveFailed ? kExitFileError
                                                                      : kExitBadInput;
    }
    const FrameBuffer frame = BuildWriteFrame(page->block(), app->current_code, app->new_code);
    io.out << HexLine(frame.data(), kWriteFrameLength) << '\n';
    return kExitOk;
  }
  return ExitFor(WriteParameters(*app, ui));
}

int RunRead(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  return ExitFor(ReadParameters(*app, ui));
}

int RunScan(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  Port& port = app->port();
  int listed = 0;
  for (int n = 1; n <= port.PortCount() && n <= kMaxPorts; ++n) {
    const std::string device = port.DeviceName(n);
    if (device.empty()) continue;
    io.out << "COM" << n << '\t' << device << '\n';
    ++listed;
  }
  if (listed == 0) io.err << Tr("扫描列表为空（用 --port DEV 指定串口）") << "\n";

  CliUi ui(io, options.verbose || io.err_is_terminal);
  ui.set_print_report(false);
  const CommandResult result = ReadParameters(*app, ui);
  // A reply without a report still names the port that answered.
  if (result != CommandResult::kSuccess && result != CommandResult::kUnknownType) {
    return ExitFor(result);
  }
  const int answered = app->link.remembered_port;
  std::string first_line = UnixLines(ui.report());
  first_line = first_line.substr(0, first_line.find('\n'));
  io.out << Tr("应答: ") << "COM" << answered << '\t' << port.DeviceName(answered);
  if (!first_line.empty()) io.out << '\t' << first_line;
  io.out << '\n';
  return ExitFor(result);
}

// Hex pairs with any white space between (or none); nothing else.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>* bytes, std::string* problem) {
  std::string digits;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) {
      *problem = Format(Tr("不是十六进制数字: '%s'"), {std::string(1, ch)});
      return false;
    }
    digits += ch;
  }
  if (digits.empty()) {
    *problem = Tr("没有数据");
    return false;
  }
  if (digits.size() % 2 != 0) {
    *problem = Tr("十六进制数字的个数是奇数");
    return false;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

int RunReport(const CliOptions& options, Streams& io) {
  std::string text;
  if (options.args.empty()) {
    text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
  } else {
    for (const std::string& arg : options.args) text += arg + " ";
  }
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (!ParseHex(text, &bytes, &problem)) {
    io.err << Format(Tr("无效的帧数据: %s"), {problem}) << "\n";
    return kExitBadInput;
  }
  if (bytes.size() > kFrameBufferSize) {
    io.err << Format(Tr("无效的帧数据: %s 字节，超过接收缓冲区的 %s 字节"),
                     {std::to_string(bytes.size()), std::to_string(kFrameBufferSize)})
           << "\n";
    return kExitBadInput;
  }
  int frame_length = 0;
  if (CheckFrame(bytes.data(), bytes.size(), &frame_length) != kFrameOk) {
    io.err << Tr("帧被拒绝: 帧头、长度或校验和不对") << "\n";
    return kExitBadInput;
  }
  // The bytes after the frame stay in the buffer, as they would after a
  // reception; the rest is zero like a fresh reply buffer.
  FrameBuffer reply{};
  std::copy(bytes.begin(), bytes.end(), reply.begin());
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
  if (options.command == "models") return RunModels(io);
  if (options.command == "report") return RunReport(options, io);
  if (options.command == "fields") return RunFields(options, io);
  if (options.command == "show") return RunShow(options, io);
  if (options.command == "write") return RunWrite(options, io);
  if (options.command == "read") return RunRead(options, io);
  if (options.command == "scan") return RunScan(options, io);
  io.err << Format(Tr("未知子命令: %s"), {options.command}) << "\n";
  return kExitUsage;
}

}  // namespace brantel::cli

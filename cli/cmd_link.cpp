#include "cmd_link.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "app/commands.h"
#include "app/port_scan.h"
#include "i18n/tr.h"
#include "link/port_list.h"
#include "platform/files.h"
#include "platform/text.h"

namespace brantel::cli {
namespace {

// Tabs and line ends inside a field would break the listing.
std::string Field(const std::string& value) {
  if (value.empty()) return "-";
  std::string text = value;
  for (char& ch : text) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return text;
}

nlohmann::ordered_json JsonText(const std::string& value) {
  return value.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

}  // namespace

CliTrace::~CliTrace() {
  if (app_ != nullptr) app_->link.trace = nullptr;
  CloseAppendFile(file_);
}

bool CliTrace::Attach(const CliOptions& options, AppState& app, Streams& io) {
  if (!options.trace) return true;
  FrameTrace::Writer writer;
  if (options.trace_file.empty()) {
    std::ostream* err = &io.err;
    writer = [err](const std::string& line) { *err << line << '\n' << std::flush; };
  } else {
    std::string error;
    file_ = OpenAppendFile(PathFromUtf8(options.trace_file), &error);
    if (file_ == -1) {
      io.err << Format(Tr("无法打开通信记录文件 %s: %s"), {options.trace_file, error}) << "\n";
      return false;
    }
    const std::intptr_t file = file_;
    writer = [file](const std::string& line) { AppendToFile(file, line + "\n"); };
  }
  writer_ = writer;
  trace_ = std::make_unique<FrameTrace>(std::move(writer));
  app_ = &app;
  app.link.trace = trace_.get();
  return true;
}

void PrintAttempts(const AppState& app, Streams& io) {
  if (app.link.attempts.empty()) {
    io.err << "  " << Tr("扫描列表中没有串口（系统控制台不参与扫描）；用 --port DEV 指定串口")
           << "\n";
    return;
  }
  for (const PortAttempt& attempt : app.link.attempts) {
    io.err << "  " << AttemptLine(attempt) << "\n";
  }
}

int RunScanCommand(const CliOptions& options, Streams& io, AppState& app) {
  const bool show_progress = options.verbose || io.err_is_terminal;
  auto progress = [&io, show_progress](int port_number, const std::string& device) {
    if (!show_progress) return;
    const std::string com = "COM" + std::to_string(port_number);
    io.err << (device.empty() ? Format(Tr("正在尝试 %s…"), {com})
                              : Format(Tr("正在尝试 %s (%s)…"), {com, device}))
           << "\n"
           << std::flush;
  };
  Status kept;
  const std::vector<ScanEntry> entries = ScanAllPorts(app, progress, &kept);
  if (!kept) io.err << kept.message << "\n";

  if (options.format == "json") {
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const ScanEntry& e : entries) {
      const bool answered = e.attempt.kind == AttemptKind::kAnswer;
      ports.push_back({
          {"port", e.attempt.port_number},
          {"device", e.attempt.device},
          {"by_id", JsonText(e.info.by_id)},
          {"usb_id", JsonText(e.info.usb_id)},
          {"manufacturer", JsonText(e.info.manufacturer)},
          {"product", JsonText(e.info.product)},
          {"serial", JsonText(e.info.serial)},
          {"outcome", AttemptKey(e.attempt.kind)},
          {"type",
           answered ? nlohmann::ordered_json(e.type_code) : nlohmann::ordered_json(nullptr)},
          {"model", answered ? JsonText(e.product) : nlohmann::ordered_json(nullptr)},
          {"reason", answered ? nlohmann::ordered_json(nullptr)
                              : nlohmann::ordered_json(AttemptReason(e.attempt))},
      });
    }
    const int answered = app.link.remembered_port;
    nlohmann::ordered_json doc = {{"ports", ports},
                                  {"answered", answered != 0 ? nlohmann::ordered_json(answered)
                                                             : nlohmann::ordered_json(nullptr)}};
    // Invalid UTF-8 from sysfs is replaced rather than aborting the listing.
    io.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else {
    io.out << "port\tdevice\tby_id\tusb_id\tmanufacturer\tproduct\tserial\toutcome\ttype\tmodel"
              "\treason\n";
    for (const ScanEntry& e : entries) {
      const bool answered = e.attempt.kind == AttemptKind::kAnswer;
      io.out << "COM" << e.attempt.port_number << '\t' << Field(e.attempt.device) << '\t'
             << Field(e.info.by_id) << '\t' << Field(e.info.usb_id) << '\t'
             << Field(e.info.manufacturer) << '\t' << Field(e.info.product) << '\t'
             << Field(e.info.serial) << '\t' << AttemptKey(e.attempt.kind) << '\t'
             << (answered ? std::to_string(e.type_code) : "-") << '\t'
             << (answered ? Field(e.product) : "-") << '\t'
             << (answered ? "-" : Field(AttemptReason(e.attempt))) << '\n';
    }
  }
  io.out << std::flush;
  if (app.link.remembered_port != 0) {
    // A controller whose type code has no report still answered; say why
    // nothing describes it rather than end as a plain success.
    for (const ScanEntry& e : entries) {
      if (e.attempt.port_number != app.link.remembered_port) continue;
      if (!e.product.empty()) break;  // the report named the product
      io.err << UnknownTypeMessage(e.type_code) << "\n";
      return kExitUnknownReply;
    }
    return kExitOk;
  }
  io.err << kMsgNoDevice << "\n";
  if (entries.empty()) PrintAttempts(app, io);
  return kExitNoDevice;
}

}  // namespace brantel::cli

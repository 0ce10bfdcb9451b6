// brantel-cli scan: every port of the scan list and what answered on it.
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "cli_support.h"
#include "cmd_link.h"
#include "commands/commands.h"
#include "app/commands.h"
#include "app/port_scan.h"
#include "i18n/tr.h"
#include "link/port_list.h"

namespace brantel::cli {

namespace {

// Tabs and line ends inside a field would break the listing.
std::string Field(const std::string& value) {
  // A placeholder keeps an empty value visible as a cell of its own between two tabs.
  if (value.empty()) return "-";
  std::string text = value;
  for (char& ch : text) {
    // Replaced one for one, so "a\tb" becomes "a b" and the row keeps its number of columns.
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return text;
}

// An absent value is null in JSON, where the table prints "-".
nlohmann::ordered_json JsonText(const std::string& value) {
  return value.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

// Every port with its adapter and outcome (tab-separated or JSON).
int RunScanCommand(const CliOptions& options, Streams& io, AppState& app, FrameTrace* trace) {
  // Each port is announced as a read announces the ports it tries.
  CliUi ui(io, options.verbose || io.err_is_terminal);
  auto progress = [&ui](int port_number, const std::string& device) {
    ui.ShowProgress(port_number, device);
  };
  // A failure reported here is only a message on standard error: the listing is still printed and
  // the exit code does not depend on it.
  Status kept;
  const std::vector<ScanEntry> entries = ScanAllPorts(app, trace, progress, &kept);
  if (!kept) io.err << kept.message << "\n";

  if (options.format == "json") {
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const ScanEntry& e : entries) {
      const bool answered = e.attempt.kind == AttemptKind::kAnswer;
      // An answering port has a type and a null reason; any other has a reason and a null type and
      // model. An answering port can still have a null model, when its product is empty.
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
    // Read after the scan; 0 stands for no port and is written as null.
    const int answered = app.link.remembered_port;
    nlohmann::ordered_json doc = {{"ports", ports},
                                  {"answered", answered != 0 ? nlohmann::ordered_json(answered)
                                                             : nlohmann::ordered_json(nullptr)}};
    // Invalid UTF-8 from sysfs is replaced rather than aborting the listing.
    io.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else {
    // The header names eleven columns, and the rows below must write their cells in the same
    // order. Port 3 is "COM3" here but the bare number 3 in the JSON.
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
  // Flushed before the closing messages go to standard error, so that the listing comes first when
  // both streams share a terminal.
  io.out << std::flush;
  // The exit code follows the remembered port alone: success if its product is known,
  // kExitUnknownReply if not, and kExitNoDevice if no port is remembered.
  if (app.link.remembered_port != 0) {
    // A controller whose type code has no report still answered; say why
    // nothing describes it rather than end as a plain success.
    for (const ScanEntry& e : entries) {
      // Other ports that answered are passed over, so an unknown type on one of them shows in its
      // row but does not change the exit code.
      if (e.attempt.port_number != app.link.remembered_port) continue;
      if (!e.product.empty()) break;  // the report named the product
      io.err << UnknownTypeMessage(e.type_code) << "\n";
      return kExitUnknownReply;
    }
    return kExitOk;
  }
  io.err << kMsgNoDevice << "\n";
  // With entries, each row already gave its reason for not answering; only an empty list leaves
  // the attempts to be told here.
  if (entries.empty()) PrintAttempts(app, io);
  return kExitNoDevice;
}

}  // namespace

std::string ScanHelp() {
  return Tr(
        "用法: brantel-cli scan [--format tsv|json]\n"
        "向扫描列表中的每个串口发送读取请求（不在第一个应答处停止），每个串口一行，以制表符分隔，\n"
        "首行为表头：port（COM 编号）、device（设备路径）、by_id（/dev/serial/by-id "
        "下的固定名称）、\n"
        "usb_id（USB 厂商:产品）、manufacturer、product、serial（sysfs "
        "中的制造商、产品、序列号）、\n"
        "outcome（answer、timeout、permission-denied 等）、type（应答控制器的型号代码）、\n"
        "model（其型号）、reason（未应答的原因）。没有的值为 \"-\"。\n"
        "  --format json   以 JSON 输出同样的内容（没有的值为 null）\n"
        "第一个应答的串口会被记住，下次运行时先尝试。\n");
}

int ScanCommand(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io, /*with_pages=*/false);
  CliTrace trace;
  // Opened before a port is tried: if the trace cannot be opened, the command ends without
  // scanning.
  if (!trace.Open(options, io)) return kExitFileError;
  return RunScanCommand(options, io, *app, trace.get());
}

}  // namespace brantel::cli

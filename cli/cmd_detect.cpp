// brantel-cli detect: what is connected.
#include <ostream>

#include <nlohmann/json.hpp>

#include "app/checked_write.h"
#include "cli_log.h"
#include "cli_support.h"

namespace brantel::cli {

int RunDetect(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  CliLogSession log(options, io, *app);
  const DetectOutcome found = DetectConnected(*app, ui);
  if (found.result != CommandResult::kSuccess) return log.Finish(ExitFor(found.result));
  if (!found.controller) {
    io.err << "未知的控制器: 型号代码 " << static_cast<int>(found.reply[5])
           << " 不在 1 到 10 之间\n";
    return log.Finish(kExitRefused);
  }
  const DetectedController& c = *found.controller;
  const int port = app->link.remembered_port;
  const std::string model = c.entry != nullptr ? c.entry->label : "";
  const std::string page = c.page != nullptr ? c.page->class_name : "";
  if (options.format == "json") {
    nlohmann::ordered_json doc;
    doc["type_code"] = c.type_code;
    doc["product"] = c.product;
    doc["battery"] = BatteryName(c.battery);
    doc["model"] = model;
    doc["page"] = page;
    doc["port"] = app->port().DeviceName(port);
    io.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return log.Finish(kExitOk);
  }
  io.out << "type_code=" << static_cast<int>(c.type_code) << "\n"
         << "product=" << c.product << "\n"
         << "battery=" << BatteryName(c.battery) << "\n"
         << "model=" << model << "\n"
         << "page=" << page << "\n"
         << "port=" << app->port().DeviceName(port) << "\n";
  return log.Finish(kExitOk);
}

}  // namespace brantel::cli

// brantel-cli detect: what is connected.
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/checked_write.h"
#include "cli_log.h"
#include "cli_support.h"
#include "report/reply_layout.h"
#include "cmd_link.h"

namespace brantel::cli {

int RunDetect(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliUi ui(io, options.verbose || io.err_is_terminal);
  CliLogSession log(options, io, *app);
  CliTrace trace;
  // From here on every return goes through log.Finish, which can turn a success into kExitLogError
  // when the record could not be kept.
  if (!trace.Attach(options, *app, io)) return log.Finish(kExitFileError);
  const DetectOutcome found = DetectConnected(*app, ui);
  if (found.result != CommandResult::kSuccess) {
    if (found.result == CommandResult::kNoDevice) PrintAttempts(*app, io);
    return log.Finish(ExitFor(found.result));
  }
  if (!found.controller) {
    // The exchange itself succeeded, but no controller description came with the reply, so its
    // type byte is named in the message.
    io.err << UnknownTypeMessage(found.reply[kReplyRecordStart]) << "\n";
    return log.Finish(kExitUnknownReply);
  }
  const DetectedController& c = *found.controller;
  const int port = app->link.remembered_port;
  // A missing catalogue entry or page becomes an empty string, so both formats still print every
  // key.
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
    // With the replace handler, invalid UTF-8 becomes U+FFFD where dump() would otherwise throw;
    // false leaves non-ASCII text unescaped.
    io.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return log.Finish(kExitOk);
  }
  // The cast makes the code print as a number, since a byte-sized integer would stream as a
  // character.
  io.out << "type_code=" << static_cast<int>(c.type_code) << "\n"
         << "product=" << c.product << "\n"
         << "battery=" << BatteryName(c.battery) << "\n"
         << "model=" << model << "\n"
         << "page=" << page << "\n"
         << "port=" << app->port().DeviceName(port) << "\n";
  return log.Finish(kExitOk);
}

}  // namespace brantel::cli

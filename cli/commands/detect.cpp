// brantel-cli detect: what is connected.
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/detect_connected.h"
#include "cli_support.h"
#include "command_session.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "report/reply_layout.h"

namespace brantel::cli {

std::string DetectHelp() {
  return Tr("用法: brantel-cli detect [--format text|json]\n"
           "读取所连控制器，打印其型号代码（type_code）、产品（product）、电池（battery：\n"
           "lead-acid、lithium 或 unknown）、相符的型号树名称（model）和页面类（page），\n"
           "以及应答的串口（port），每行一个 key=value。\n");
}

// Once the session exists, each way out goes through session.Finish, which takes the intended exit
// code and returns the one to use. A new early return must do the same.
int DetectCommand(const CliOptions& options, Streams& io) {
  CommandSession session(options, io);
  if (!session.ready()) return session.Finish(kExitFileError);
  AppState* const app = &session.app();
  const DetectOutcome found = DetectConnected(*app, session.ui(), session.sinks());
  if (found.result != CommandResult::kSuccess) {
    // The list of attempts is printed just for the case where no device was found; other failures
    // go straight to their exit code.
    if (found.result == CommandResult::kNoDevice) PrintAttempts(*app, io);
    return session.Finish(ExitFor(found.result));
  }
  // A reply did arrive, but its type is not a known one. The message is built from the reply's
  // byte at kReplyRecordStart.
  if (!found.controller) {
    io.err << UnknownTypeMessage(found.reply[kReplyRecordStart]) << "\n";
    return session.Finish(kExitUnknownReply);
  }
  const DetectedController& c = *found.controller;
  // Read after the detection, so that it can name the port that has just answered.
  const std::string port = app->RememberedDevice();
  // A known type may still lack a tree entry or a page. The value is then empty but its key is
  // still printed, so readers find the same six keys in both formats.
  const std::string model = c.entry != nullptr ? c.entry->label : "";
  const std::string page = c.page != nullptr ? c.page->class_name : "";
  if (options.format == "json") {
    nlohmann::ordered_json doc;
    doc["type_code"] = c.type_code;
    doc["product"] = c.product;
    doc["battery"] = BatteryName(c.battery);
    doc["model"] = model;
    doc["page"] = page;
    doc["port"] = port;
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // library's default would throw here.
    io.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return session.Finish(kExitOk);
  }
  // The cast makes the code print as a number, where a byte-sized type would come out as a
  // character.
  io.out << "type_code=" << static_cast<int>(c.type_code) << "\n"
         << "product=" << c.product << "\n"
         << "battery=" << BatteryName(c.battery) << "\n"
         << "model=" << model << "\n"
         << "page=" << page << "\n"
         << "port=" << port << "\n";
  return session.Finish(kExitOk);
}

}  // namespace brantel::cli

/*
 * Sends one and the same read request to each port in turn and turns every outcome into a
 * ScanEntry. Each attempt is also appended to the app's link state, while a reply is decoded into
 * type code and product. Only after the loop is the first answering port stored and kept.
 */
#include "app/port_scan.h"

#include "link/exchange.h"
#include "link/frame.h"
#include "report/param_report.h"
#include "report/reply_layout.h"

namespace brantel {
namespace {

// The report's first line gives the product after its colon: the full-width
// one of the Chinese report or the ": " of the English one.
std::string ProductOf(const std::string& report) {
  // Without a line break find gives npos, and substr then takes the whole report.
  std::string line = report.substr(0, report.find("\r\n"));
  for (const std::string colon : {"\xEF\xBC\x9A", ": "}) {
    const std::size_t at = line.find(colon);
    if (at != std::string::npos) return line.substr(at + colon.size());
  }
  return line;
}

}  // namespace

std::vector<ScanEntry> ScanAllPorts(AppState& app, FrameTrace* trace,
                                    const std::function<void(int, const std::string&)>& progress,
                                    Status* kept) {
  app.link.baud = kBaudRate;
  app.link.attempts.clear();
  if (trace != nullptr) trace->Begin("scan");
  const FrameBuffer request = BuildReadFrame(app.current_code, app.new_code);
  Port& port = app.port();
  std::vector<ScanEntry> entries;
  int first_answer = 0;
  for (int n = 1; n <= port.PortCount() && n <= kMaxPorts; ++n) {
    ScanEntry entry;
    const std::string device = port.DeviceName(n);
    if (progress) progress(n, device);
    entry.info = DescribeDevice(device, app.roots());
    FrameBuffer reply{};
    entry.attempt =
        ProbePort(port, app.link, n, request, kReadFrameLength, IsReadAnswer, reply, trace);
    app.link.attempts.push_back(entry.attempt);
    if (entry.attempt.kind == AttemptKind::kAnswer) {
      entry.type_code = reply[kReplyRecordStart];
      entry.product = ProductOf(BuildParamReport(reply));
      // Ports count from 1, so 0 means none has answered yet; if ports 3 and 5 answer, 3 stays.
      if (first_answer == 0) first_answer = n;
    }
    entries.push_back(std::move(entry));
  }
  // When nothing answered this writes 0 over the port remembered before.
  app.link.remembered_port = first_answer;
  const Status saved = app.KeepAnsweringPort();
  if (kept != nullptr) *kept = saved;
  return entries;
}

}  // namespace brantel

/*
 * Turns monitor samples into CSV or JSON lines. The CSV header and every CSV line walk the same
 * column list, built once on first use, which keeps each value under its heading whatever type of
 * controller answered. The JSON form does not use that list and carries just the measurements the
 * sample holds.
 */
#include "commissioning/monitor_format.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "base/utc_time.h"
#include "controller/controller_record.h"
#include "controller/measurement_json.h"
#include "link/frame.h"
#include "pages/numeric_input.h"
#include "report/reply_layout.h"

namespace brantel {
namespace {

using Json = nlohmann::ordered_json;

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside the field is doubled: a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

const std::vector<Measurement>& MonitorColumns() {
  // Asked of the decoder itself, so the columns follow the reports: a
  // record of every type, lead-acid and lithium where the record says.
  static const std::vector<Measurement> columns = [] {
    std::vector<Measurement> out;
    std::set<std::string> seen;
    for (int type = 1; type <= 10; ++type) {
      for (const std::uint8_t marker : {0, 1}) {
        // All zero but for the type and the marker: the decoder is asked which measurements it
        // names, not for readings.
        FrameBuffer reply{};
        reply[kReplyRecordStart] = static_cast<std::uint8_t>(type);
        reply[kReplyRecordStart + record_a::kLeadAcidMarker] = marker;
        for (Measurement& m : ReplyMeasurements(reply)) {
          // The name alone decides what is new, so the first unit and decimals met for a name are
          // the ones its column keeps.
          if (seen.insert(m.name).second) {
            m.value.reset();
            out.push_back(std::move(m));
          }
        }
      }
    }
    return out;
  }();
  return columns;
}

std::string MonitorValueText(const Measurement& m) {
  if (!m.value) return "";
  return FormatFixed(*m.value, m.decimals);
}

std::string MonitorCsvHeader() {
  std::string line = "utc,port,device,label,type_code,gap,reason";
  for (const Measurement& m : MonitorColumns()) {
    line += ',' + CsvField(m.unit.empty() ? m.name : m.name + " (" + m.unit + ")");
  }
  return line;
}

std::string MonitorCsvLine(const MonitorSample& s) {
  // A gap leaves the type code field empty instead of writing the sample's -1.
  std::string line = FormatUtc(s.utc, UtcPrecision::kMilliseconds) + ',' +
                     std::to_string(s.port_number) + ',' +
                     CsvField(s.device) + ',' + CsvField(s.label) + ',' +
                     (s.gap ? std::string() : std::to_string(s.type_code)) + ',' +
                     CsvField(s.gap_key) + ',' + CsvField(s.gap_text);
  for (const Measurement& column : MonitorColumns()) {
    // The comma goes in before the search, so a measurement the sample lacks still holds its
    // place. A value whose name matches no column is left out of the line.
    line += ',';
    for (const Measurement& m : s.values) {
      if (m.name == column.name) {
        line += MonitorValueText(m);
        break;
      }
    }
  }
  return line;
}

std::string MonitorJsonLine(const MonitorSample& s) {
  Json doc;
  doc["utc"] = FormatUtc(s.utc, UtcPrecision::kMilliseconds);
  doc["port"] = s.port_number;
  doc["device"] = s.device;
  doc["label"] = s.label;
  // The two shapes differ in their keys: a gap has "gap" and "reason" but no "measurements", and a
  // reading the reverse.
  if (s.gap) {
    doc["type_code"] = nullptr;
    doc["gap"] = s.gap_key;
    doc["reason"] = s.gap_text;
  } else {
    doc["type_code"] = s.type_code;
    // As `read --format json`.
    doc["measurements"] = MeasurementsJson(s.values);
  }
  // An indent of -1 keeps the document on one line. Invalid UTF-8, in a device path or label for
  // instance, is replaced instead of making dump throw.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brantel

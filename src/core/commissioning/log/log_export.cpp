#include "commissioning/log/log_export.h"

#include <nlohmann/json.hpp>

namespace brantel {

const std::vector<std::string>& LogColumns() {
  static const std::vector<std::string> kColumns = {
      "id",         "uid",         "state",    "result",     "started_utc", "finished_utc",
      "host",       "user",        "command",  "port",       "adapter_serial", "model",
      "page",       "type_code",   "profile",  "profile_hash", "sent_hex",  "reply_hex",
      "outcome",    "verify",      "differences", "firmware", "label",     "note",
      "synced"};
  return kColumns;
}

std::vector<std::string> LogValues(const LogRecord& r) {
  return {std::to_string(r.id), r.uid,          r.state,       r.result,     r.started_utc,
          r.finished_utc,       r.host,         r.user,        r.command,    r.port,
          r.adapter_serial,     r.model,        r.page,        std::to_string(r.type_code),
          r.profile,            r.profile_hash, r.sent_hex,    r.reply_hex,  r.outcome,
          r.verify,             r.differences,  r.firmware,    r.label,      r.note,
          r.synced ? "1" : "0"};
}

std::string CsvCell(const std::string& value) {
  std::string cell = value;
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' ||
                        cell[0] == '\t' || cell[0] == '\r')) {
    cell.insert(cell.begin(), '\'');
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char ch : cell) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

std::string LogToCsv(const std::vector<LogRecord>& records) {
  std::string out;
  auto row = [&out](const std::vector<std::string>& cells, bool guard) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += ',';
      out += guard ? CsvCell(cells[i]) : cells[i];
    }
    out += "\r\n";
  };
  row(LogColumns(), false);
  for (const LogRecord& r : records) row(LogValues(r), true);
  return out;
}

std::string LogToJson(const std::vector<LogRecord>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  const std::vector<std::string>& columns = LogColumns();
  for (const LogRecord& r : records) {
    const std::vector<std::string> values = LogValues(r);
    nlohmann::ordered_json object;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == "id") {
        object[columns[i]] = r.id;
      } else if (columns[i] == "type_code") {
        object[columns[i]] = r.type_code;
      } else if (columns[i] == "synced") {
        object[columns[i]] = r.synced;
      } else {
        object[columns[i]] = values[i];
      }
    }
    array.push_back(std::move(object));
  }
  // Invalid UTF-8 from a label is replaced rather than thrown on.
  return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// A table cell: "-" for nothing, and no tab or line break that would split
// the row.
std::string TableCell(const std::string& value) {
  if (value.empty()) return "-";
  std::string cell = value;
  for (char& ch : cell) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return cell;
}

}  // namespace

std::string LogToTable(const std::vector<LogRecord>& records) {
  std::string out = "id\ttime\tstate\tresult\tcommand\tport\tlabel\ttype\toutcome\n";
  for (const LogRecord& r : records) {
    out += std::to_string(r.id) + '\t' + r.started_utc + '\t' + r.state + '\t' +
           TableCell(r.result) + '\t' + r.command + '\t' + TableCell(r.port) + '\t' +
           TableCell(r.label) + '\t' + std::to_string(r.type_code) + '\t' +
           TableCell(r.outcome) + '\n';
  }
  return out;
}

}  // namespace brantel

// The commissioning records as text: an aligned table for people, CSV for
// spreadsheets, JSON for scripts. Written a record at a time (LogWriter,
// ExportLog), so an export of a fleet's years takes no more memory than one
// of a day.
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "commissioning/log/log_query.h"
#include "commissioning/log/log_record.h"
#include "platform/files.h"

namespace brantel {

// Column names of the CSV header and keys of the JSON objects, in order.
const std::vector<std::string>& LogColumns();
// A stored command, state or result word ("write", "done", "ok", ...) as a
// window shows it: the stored word in English, its Chinese form in Chinese.
// Anything else comes back as it is.
std::string LogValueShown(const std::string& stored);
// The record's values in LogColumns() order.
std::vector<std::string> LogValues(const LogRecord& record);

enum class LogFormat {
  // Tab-separated summary lines with a header row: id, time, state, result,
  // command, port, label, type, outcome.
  kTable,
  // RFC 4180 CSV with a header row and "\r\n" line ends. Cells a
  // spreadsheet would take for a formula (starting with = + - @, tab or
  // carriage return) get a leading apostrophe, since labels and notes are
  // typed by people.
  kCsv,
  // One JSON array of objects (keys as LogColumns(); type_code and id as
  // numbers, synced and simulated as booleans), indented by two.
  kJson,
};

// Writes records in `format` to `out` as they are added, in pieces of a
// few tens of kilobytes: the header (or the array's opening) with the first
// record or at Finish, the rest once Finish is called.
class LogWriter {
 public:
  LogWriter(LogFormat format, TextSink out);
  // False once `out` has refused a piece (nothing more is written then).
  bool Add(const LogRecord& record);
  bool Finish();
  std::uint64_t count() const { return count_; }

 private:
  void Start();
  bool Flush();

  const LogFormat format_;
  const TextSink out_;
  std::string buffer_;
  std::uint64_t count_ = 0;
  bool started_ = false;
  bool ok_ = true;
};

// Writes the records that match `filter`, in `order`, to `out`, reading
// them one at a time. `count` (may be null) receives how many were written.
Status ExportLog(LogReader& reader, const LogFilter& filter, const LogOrder& order,
                 LogFormat format, const TextSink& out, std::uint64_t* count = nullptr);

// The same for records already in memory, as one text.
std::string LogToText(LogFormat format, const std::vector<LogRecord>& records);
inline std::string LogToCsv(const std::vector<LogRecord>& records) {
  return LogToText(LogFormat::kCsv, records);
}
inline std::string LogToJson(const std::vector<LogRecord>& records) {
  return LogToText(LogFormat::kJson, records);
}
inline std::string LogToTable(const std::vector<LogRecord>& records) {
  return LogToText(LogFormat::kTable, records);
}

std::string CsvCell(const std::string& value);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_

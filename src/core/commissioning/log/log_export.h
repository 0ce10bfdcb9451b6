// The commissioning records as text: an aligned table for people, CSV for
// spreadsheets, JSON for scripts.
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_

#include <string>
#include <vector>

#include "commissioning/log/log_record.h"

namespace brantel {

// Column names of the CSV header and keys of the JSON objects, in order.
const std::vector<std::string>& LogColumns();
// The record's values in LogColumns() order.
std::vector<std::string> LogValues(const LogRecord& record);

// RFC 4180 CSV with a header row and "\r\n" line ends. Cells a spreadsheet
// would take for a formula (starting with = + - @, tab or carriage return)
// get a leading apostrophe, since labels and notes are typed by people.
std::string LogToCsv(const std::vector<LogRecord>& records);
std::string CsvCell(const std::string& value);
// A JSON array of objects (keys as LogColumns(); type_code and id as numbers,
// synced as a boolean).
std::string LogToJson(const std::vector<LogRecord>& records);
// Tab-separated summary lines with a header row: id, time, state, result,
// command, port, label, type, outcome.
std::string LogToTable(const std::vector<LogRecord>& records);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_EXPORT_H_

/*
 * Turns commissioning records into table, CSV or JSON text. VisitColumns walks the columns of a
 * record once and small visitors decide what becomes of each, so the header, the values, the CSV
 * rows and the JSON objects share one order. LogWriter collects the text in a buffer and hands it
 * to the sink whenever a record has filled a piece, with the remainder going out at Finish().
 * ExportLog feeds it from a LogReader, LogToText from a vector. Once the sink refuses a piece, the
 * writer stays failed.
 */
#include "commissioning/log/log_export.h"

#include <nlohmann/json.hpp>

#include "i18n/tr.h"

namespace brantel {

namespace {

// Hands each column of `r` in order to the visitor: Text(name, value),
// Number(name, value) or Flag(name, value). The one place that names the
// columns and their kinds.
template <typename Visitor>
void VisitColumns(const LogRecord& r, Visitor& v) {
  // The order of these calls is the column order of the CSV and JSON output, so moving a line
  // changes the exported format.
  v.Number("id", r.id);
  v.Text("uid", r.uid);
  v.Text("state", r.state);
  v.Text("result", r.result);
  v.Text("started_utc", r.started_utc);
  v.Text("finished_utc", r.finished_utc);
  v.Text("host", r.host);
  v.Text("user", r.user);
  v.Text("command", r.command);
  v.Text("port", r.port);
  v.Text("adapter_serial", r.adapter_serial);
  v.Text("model", r.model);
  v.Text("page", r.page);
  v.Number("type_code", r.type_code);
  v.Text("profile", r.profile);
  v.Text("profile_hash", r.profile_hash);
  v.Text("sent_hex", r.sent_hex);
  v.Text("reply_hex", r.reply_hex);
  v.Text("outcome", r.outcome);
  v.Text("verify", r.verify);
  v.Text("differences", r.differences);
  v.Text("firmware", r.firmware);
  v.Text("label", r.label);
  v.Text("note", r.note);
  v.Flag("synced", r.synced);
  v.Flag("simulated", r.simulated);
}

// Every value as the CSV and the table show it ("1"/"0" for the flags).
struct ValueList {
  std::vector<std::string> values;
  void Text(const char*, const std::string& value) { values.push_back(value); }
  void Number(const char*, std::int64_t value) { values.push_back(std::to_string(value)); }
  void Flag(const char*, bool value) { values.push_back(value ? "1" : "0"); }
};

// Ignores the values, so LogColumns() can run it over an empty record to get the names.
struct NameList {
  std::vector<std::string> names;
  void Text(const char* name, const std::string&) { names.emplace_back(name); }
  void Number(const char* name, std::int64_t) { names.emplace_back(name); }
  void Flag(const char* name, bool) { names.emplace_back(name); }
};

// The apostrophe goes inside the quotes, where a spreadsheet sees it as the first character of the
// cell: =A1,B1 becomes "'=A1,B1". Inner quotes are doubled, so a "b" becomes "a ""b""". A negative
// number held as text also gets the apostrophe, while Number() columns do not pass through here.
void AppendCsvCell(const std::string& value, std::string* out) {
  const bool formula = !value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' ||
                                          value[0] == '@' || value[0] == '\t' || value[0] == '\r');
  const bool quoted = value.find_first_of(",\"\r\n") != std::string::npos;
  if (quoted) *out += '"';
  if (formula) *out += '\'';
  if (!quoted) {
    *out += value;
    return;
  }
  for (char ch : value) {
    if (ch == '"') *out += '"';
    *out += ch;
  }
  *out += '"';
}

// Made anew for each record, since `first` is what keeps a comma from starting the row. The line
// end is left to LogWriter::Add.
struct CsvRow {
  std::string* out;
  bool first = true;
  void Separate() {
    if (!first) *out += ',';
    first = false;
  }
  void Text(const char*, const std::string& value) {
    Separate();
    AppendCsvCell(value, out);
  }
  void Number(const char*, std::int64_t value) {
    Separate();
    *out += std::to_string(value);
  }
  void Flag(const char*, bool value) {
    Separate();
    *out += value ? '1' : '0';
  }
};

// A JSON string exactly as nlohmann::json writes it (no escapes beyond
// JSON's own, UTF-8 kept, invalid UTF-8 replaced): plain ASCII directly,
// anything else through the library.
void AppendJsonString(const std::string& value, std::string* out) {
  bool plain = true;
  for (char ch : value) {
    const auto byte = static_cast<unsigned char>(ch);
    // Besides what JSON must escape, this sends DEL and every byte of a multi-byte UTF-8 character
    // to the library, which also handles invalid sequences.
    if (byte < 0x20 || byte > 0x7E || ch == '"' || ch == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    *out += '"';
    *out += value;
    *out += '"';
    return;
  }
  *out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One object of the array as nlohmann::json's dump with an indent of two
// sets it one level in.
struct JsonObject {
  std::string* out;
  bool first = true;
  // The first key opens the object and each later one ends the line before it with a comma. The
  // closing brace is written by LogWriter::Add after the last column.
  void Key(const char* name) {
    *out += first ? "  {\n    \"" : ",\n    \"";
    first = false;
    *out += name;
    *out += "\": ";
  }
  void Text(const char* name, const std::string& value) {
    Key(name);
    AppendJsonString(value, out);
  }
  void Number(const char* name, std::int64_t value) {
    Key(name);
    *out += std::to_string(value);
  }
  void Flag(const char* name, bool value) {
    Key(name);
    *out += value ? "true" : "false";
  }
};

// A table cell: "-" for nothing, and no tab or line break that would split
// the row.
void AppendTableCell(const std::string& value, std::string* out) {
  if (value.empty()) {
    *out += '-';
    return;
  }
  for (char ch : value) *out += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
}

// Pieces of about this size go to the output.
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

const std::vector<std::string>& LogColumns() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> kColumns = [] {
    NameList list;
    VisitColumns(LogRecord{}, list);
    return list.names;
  }();
  return kColumns;
}

std::string LogValueShown(const std::string& stored) {
  // The catalogue gives each word back as stored in English.
  static const struct {
    const char* stored;
    const char* shown;
  } kWords[] = {
      {"write", N_("写入")},      {"read", N_("读取")},     {"verify", N_("校验")},
      {"detect", N_("识别")},     {"pending", N_("待完成")}, {"done", N_("已完成")},
      {"ok", N_("正常")},         {"failed", N_("未成功")}, {"mismatch", N_("不一致")},
      {"pass", N_("一致")},
  };
  // The whole word must match, in the same case; "Done" would come back unchanged.
  for (const auto& word : kWords) {
    if (stored == word.stored) return Tr(word.shown);
  }
  return stored;
}

std::vector<std::string> LogValues(const LogRecord& r) {
  ValueList list;
  VisitColumns(r, list);
  return list.values;
}

std::string CsvCell(const std::string& value) {
  std::string cell;
  AppendCsvCell(value, &cell);
  return cell;
}

LogWriter::LogWriter(LogFormat format, TextSink out) : format_(format), out_(std::move(out)) {}

void LogWriter::Start() {
  started_ = true;
  switch (format_) {
    case LogFormat::kTable:
      buffer_ += "id\ttime\tstate\tresult\tcommand\tport\tlabel\ttype\toutcome\n";
      break;
    case LogFormat::kCsv:
      for (const std::string& column : LogColumns()) {
        // The first column is recognised by its name, which works because no name occurs twice.
        if (column != LogColumns().front()) buffer_ += ',';
        buffer_ += column;
      }
      buffer_ += "\r\n";
      break;
    case LogFormat::kJson:
      break;  // "[" comes with the first record: an empty array is "[]"
  }
}

bool LogWriter::Flush() {
  // A refusal is remembered in ok_, and the sink is not called again after it. The buffer is
  // emptied in either case.
  if (ok_ && !buffer_.empty()) ok_ = out_(buffer_);
  buffer_.clear();
  return ok_;
}

bool LogWriter::Add(const LogRecord& r) {
  if (!ok_) return false;
  if (!started_) Start();
  switch (format_) {
    case LogFormat::kTable:
      buffer_ += std::to_string(r.id);
      buffer_ += '\t';
      buffer_ += r.started_utc;
      buffer_ += '\t';
      buffer_ += r.state;
      buffer_ += '\t';
      AppendTableCell(r.result, &buffer_);
      buffer_ += '\t';
      buffer_ += r.command;
      buffer_ += '\t';
      AppendTableCell(r.port, &buffer_);
      buffer_ += '\t';
      AppendTableCell(r.label, &buffer_);
      buffer_ += '\t';
      buffer_ += std::to_string(r.type_code);
      buffer_ += '\t';
      AppendTableCell(r.outcome, &buffer_);
      buffer_ += '\n';
      break;
    case LogFormat::kCsv: {
      CsvRow row{&buffer_};
      VisitColumns(r, row);
      buffer_ += "\r\n";
      break;
    }
    case LogFormat::kJson: {
      // count_ has not been raised for this record yet, so 0 means it is the first one and opens
      // the array.
      buffer_ += count_ == 0 ? "[\n" : ",\n";
      JsonObject object{&buffer_};
      VisitColumns(r, object);
      // No line break after the brace: the next record puts its comma there, or Finish() the
      // closing bracket.
      buffer_ += "\n  }";
      break;
    }
  }
  ++count_;
  // Checked after a whole record, so a record is not split between pieces and a piece may be
  // somewhat larger than kPieceBytes. Below that size the sink is not touched and the answer is
  // true.
  return buffer_.size() < kPieceBytes || Flush();
}

bool LogWriter::Finish() {
  if (!ok_) return false;
  // Without any record the header is still written here, so an empty CSV or table export has its
  // column names.
  if (!started_) Start();
  if (format_ == LogFormat::kJson) buffer_ += count_ == 0 ? "[]\n" : "\n]\n";
  return Flush();
}

Status ExportLog(LogReader& reader, const LogFilter& filter, const LogOrder& order,
                 LogFormat format, const TextSink& out, std::uint64_t* count) {
  LogWriter writer(format, out);
  // ForEach reports Ok when Add() stops it, so a refused piece does not show in `read`; it shows
  // in Finish(), which returns false from then on.
  Status read = reader.ForEach(filter, order,
                               [&writer](const LogRecord& record) { return writer.Add(record); });
  // Finish() is skipped after a read error, which is then the error returned.
  const bool written = read && writer.Finish();
  if (count != nullptr) *count = writer.count();
  if (!read) return read;
  if (!written) return Status::Fail(Tr("无法写出导出的数据"));
  return Status::Ok();
}

std::string LogToText(LogFormat format, const std::vector<LogRecord>& records) {
  std::string text;
  // This sink accepts every piece, so the results of Add() and Finish() need no check below.
  LogWriter writer(format, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  for (const LogRecord& record : records) writer.Add(record);
  writer.Finish();
  return text;
}

}  // namespace brantel

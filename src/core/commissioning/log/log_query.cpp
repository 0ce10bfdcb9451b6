/*
 * Reads commissioning records from SQLite with statements built from a filter and an order.
 * AddFilter adds conditions and their values side by side in an Sql, OrderBy adds the sorting, and
 * ReadRecord turns each row into a LogRecord. LogReader runs these statements over a whole result,
 * a count, or a page that starts from a key instead of an offset. LogPager sits on top and answers
 * requests by row position: it fixes the highest id when opened, so records added later do not
 * shift the rows, and remembers the keys at page edges to avoid counting.
 */
#include "commissioning/log/log_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <utility>
#include <variant>

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_system.h"
#include "commissioning/log/sqlite_statement.h"
#include "i18n/tr.h"
#include "platform/text.h"

namespace brantel {

namespace fs = std::filesystem;

namespace {

// ReadRecord takes these by position, so a column added or moved here must be added or moved there
// as well.
constexpr const char* kRecordColumns =
    "id, uid, state, result, started_utc, finished_utc, host, user, command, port, "
    "adapter_serial, model, page, type_code, profile, profile_hash, sent_hex, reply_hex, "
    "outcome, verify, differences, firmware, label, note, synced, simulated";

// Expects a statement that has just stepped to a row and whose columns begin with kRecordColumns
// in that order.
LogRecord ReadRecord(Statement& select) {
  LogRecord r;
  int c = 0;
  r.id = select.Int(c++);
  r.uid = select.Text(c++);
  r.state = select.Text(c++);
  r.result = select.Text(c++);
  r.started_utc = select.Text(c++);
  r.finished_utc = select.Text(c++);
  r.host = select.Text(c++);
  r.user = select.Text(c++);
  r.command = select.Text(c++);
  r.port = select.Text(c++);
  r.adapter_serial = select.Text(c++);
  r.model = select.Text(c++);
  r.page = select.Text(c++);
  r.type_code = static_cast<int>(select.Int(c++));
  r.profile = select.Text(c++);
  r.profile_hash = select.Text(c++);
  r.sent_hex = select.Text(c++);
  r.reply_hex = select.Text(c++);
  r.outcome = select.Text(c++);
  r.verify = select.Text(c++);
  r.differences = select.Text(c++);
  r.firmware = select.Text(c++);
  r.label = select.Text(c++);
  r.note = select.Text(c++);
  r.synced = select.Int(c++) != 0;
  r.simulated = select.Int(c++) != 0;
  return r;
}

// The least string above every string that begins with `prefix` ("" when
// there is none): byte order, as SQLite compares text.
std::string PrefixEnd(std::string prefix) {
  // The last byte is raised by one: "2024-05" gives "2024-06" and "2024-09" gives "2024-0:", as
  // ':' follows '9'. A byte 0xFF cannot be raised, so it is dropped and the byte before it is
  // tried.
  while (!prefix.empty()) {
    const auto last = static_cast<unsigned char>(prefix.back());
    if (last < 0xFF) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return "";
}

// The characters with which a GLOB pattern stops being literal text.
constexpr const char* kGlobSpecial = "*?[";

// A statement's text and the values of its parameters, in order.
struct Sql {
  // Each "?" added to the text needs its value added to `values` at the same point, since BindTo
  // matches them by order alone.
  std::string text;
  std::vector<std::variant<std::string, std::int64_t>> values;
  bool has_where = false;

  void And(const std::string& clause) {
    text += has_where ? " AND " : " WHERE ";
    text += clause;
    has_where = true;
  }
  void BindTo(Statement& statement) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers parameters from 1.
      const int index = static_cast<int>(i) + 1;
      if (const auto* text_value = std::get_if<std::string>(&values[i])) {
        statement.Bind(index, *text_value);
      } else {
        statement.Bind(index, std::get<std::int64_t>(values[i]));
      }
    }
  }
};

// The start-time bounds as a condition on `column` ("started_utc", or
// "+started_utc" to keep SQLite from reading through its index).
void AddTimeRange(const LogFilter& filter, const std::string& column, Sql* sql) {
  if (!filter.since.empty()) {
    sql->And(column + " >= ?");
    sql->values.emplace_back(filter.since);
  }
  if (!filter.until.empty()) {
    // Everything that begins with the bound is at or before it.
    sql->And(column + " < ?");
    // An until of "2024-05-31" becomes "< 2024-05-32", which takes in "2024-05-31T23:59:59Z"; a
    // plain "<=" would leave out that whole day, since the longer text sorts higher.
    sql->values.emplace_back(PrefixEnd(filter.until));
  }
}

// The filter's conditions. With `ids_from_time` the start-time bounds are
// turned into a range of ids through the start-time index, and the records
// are read in id order from that range: no sort, nothing outside it read.
void AddFilter(const LogFilter& filter, bool ids_from_time, Sql* sql) {
  const bool timed = !filter.since.empty() || !filter.until.empty();
  if (ids_from_time && timed) {
    Sql range;
    AddTimeRange(filter, "started_utc", &range);
    // (Named, or SQLite would look for the lowest id by reading the records
    // in id order until one is in the range.)
    const std::string from = "FROM records INDEXED BY records_started" + range.text;
    // If no record lies in the time range, min and max are NULL, the comparisons are not true and
    // nothing is returned.
    sql->And("id >= (SELECT min(id) " + from + ")");
    sql->values.insert(sql->values.end(), range.values.begin(), range.values.end());
    sql->And("id <= (SELECT max(id) " + from + ")");
    // The range text now stands in the statement twice, so its values are needed twice.
    sql->values.insert(sql->values.end(), range.values.begin(), range.values.end());
    // Ids need not follow the start times, for instance after the clock was set back, so a record
    // between the two ids can still lie outside the bounds and is tested itself.
    AddTimeRange(filter, "+started_utc", sql);
  } else {
    AddTimeRange(filter, "started_utc", sql);
  }
  if (!filter.label_glob.empty()) {
    const std::size_t wildcard = filter.label_glob.find_first_of(kGlobSpecial);
    if (wildcard == std::string::npos) {
      sql->And("label = ?");  // an exact label: one look-up in the index
      sql->values.emplace_back(filter.label_glob);
    } else {
      // The pattern's literal beginning bounds a range of the label index.
      const std::string prefix = filter.label_glob.substr(0, wildcard);
      // A pattern that starts with a wildcard has no literal beginning, so GLOB alone decides. For
      // "AB*" the range is from "AB" to below "AC".
      if (!prefix.empty()) {
        sql->And("label >= ?");
        sql->values.emplace_back(prefix);
        if (const std::string end = PrefixEnd(prefix); !end.empty()) {
          sql->And("label < ?");
          sql->values.emplace_back(end);
        }
      }
      // Still needed after the range, which covers only the literal beginning: "AB?1" must not
      // take "AB22".
      sql->And("label GLOB ?");
      sql->values.emplace_back(filter.label_glob);
    }
  }
  if (filter.unsynced_only) sql->And("synced = 0");
  if (filter.without_simulated) sql->And("simulated = 0");
  if (filter.max_id) {
    // Not a range of the table to read: the count of a snapshot goes through
    // an index then, and the other bounds choose how the records are found.
    sql->And("+id <= ?");
    sql->values.emplace_back(*filter.max_id);
  }
}

// A column name cannot be a bound parameter, so it goes into the text as one of these fixed words.
const char* SortColumn(LogSort by) {
  switch (by) {
    case LogSort::kStarted:
      return "started_utc";
    case LogSort::kLabel:
      return "label";
    case LogSort::kId:
      break;
  }
  return "id";
}

std::string OrderBy(const LogOrder& order) {
  const std::string direction = order.descending ? " DESC" : "";
  // Ids are unique, so no second sort column is needed.
  if (order.by == LogSort::kId) return " ORDER BY id" + direction;
  // The id settles ties between equal times or labels. Without it their order would be open, and a
  // page continued from a key could repeat or miss records.
  return std::string(" ORDER BY ") + SortColumn(order.by) + direction + ", id" + direction;
}

// Turns the value and the id around together, since OrderBy gives both the same direction; the
// result is the exact mirror of the order.
LogOrder Reversed(LogOrder order) {
  order.descending = !order.descending;
  return order;
}

// The comparison that puts a value after (or at) the key's in `order`.
std::string After(const LogOrder& order, bool inclusive) {
  if (order.descending) return inclusive ? " <= ?" : " < ?";
  return inclusive ? " >= ?" : " > ?";
}

const std::regex& TimePattern() {
  static const std::regex kPattern(
      R"((\d{4})-(\d{2})-(\d{2})(([T ])(\d{2}):(\d{2})(:(\d{2})(\.\d{1,3})?)?)?Z?)");
  return kPattern;
}

}  // namespace

// The value and id together mark one place in the sort order. For sorting by id the value stays
// empty and is not used by Page().
LogKey KeyOf(const LogRecord& record, LogSort by) {
  switch (by) {
    case LogSort::kStarted:
      return {record.started_utc, record.id};
    case LogSort::kLabel:
      return {record.label, record.id};
    case LogSort::kId:
      break;
  }
  return {"", record.id};
}

std::optional<std::string> LogTimeBound(const std::string& text) {
  std::smatch m;
  if (!std::regex_match(text, m, TimePattern())) return std::nullopt;
  // A trailing Z is taken only after a time.
  if (!m[4].matched && text.back() == 'Z') return std::nullopt;
  // Parts that were left out count as 0 and pass the range checks. The pattern allows four digits
  // at most, so stoi cannot overflow.
  const auto number = [&m](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
  const std::chrono::year_month_day day{std::chrono::year(number(1)),
                                        std::chrono::month(static_cast<unsigned>(number(2))),
                                        std::chrono::day(static_cast<unsigned>(number(3)))};
  // The pattern checks only digits; this refuses days that do not exist, such as 2023-02-29, and
  // times such as 24:00.
  if (!day.ok() || number(6) >= 24 || number(7) >= 60 || number(9) >= 60) return std::nullopt;
  // As stored: a T between day and time, and no Z (the stored times end in
  // one after their seconds, which a shorter bound must not be compared with).
  std::string bound = text;
  if (bound.back() == 'Z') bound.pop_back();
  // The day takes the first ten characters, so index 10 is the separator: "2024-05-31 08:30Z" ends
  // as "2024-05-31T08:30".
  if (bound.size() > 10) bound[10] = 'T';
  return bound;
}

// ---- LogReader -------------------------------------------------------------

Result<std::unique_ptr<LogReader>> LogReader::Open(const fs::path& file) {
  const std::string name = PathToUtf8(file);
  // SQLITE_OPEN_NOFOLLOW refuses links as well; asking first allows a message that names the
  // cause.
  if (log_system::IsLink(file)) {
    return Status::Fail(Format(Tr("无法打开配置记录 %s: %s"), {name, Tr("是符号链接，不会跟随")}));
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. It holds the detailed reason,
    // so it is read before the close, which is needed on this path too.
    const std::string reason = db != nullptr
                                   ? LogFailureReason(sqlite3_extended_errcode(db),
                                                      sqlite3_system_errno(db), sqlite3_errmsg(db))
                                   : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Status::Fail(Format(Tr("无法打开配置记录 %s: %s"), {name, reason}));
  }
  // Another connection may hold a lock on the file; reads then wait up to this long before they
  // fail as busy.
  sqlite3_busy_timeout(db, kLogBusyWaitMs);
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<LogReader>(new LogReader(db, file, true));
}

// The connection stays the caller's: it is not closed here and must outlive this reader.
LogReader::LogReader(sqlite3* borrowed, fs::path file)
    : LogReader(borrowed, std::move(file), false) {}

LogReader::LogReader(sqlite3* db, fs::path file, bool owned)
    : db_(db), file_(std::move(file)), owned_(owned) {}

LogReader::~LogReader() {
  if (owned_) sqlite3_close(db_);
}

// Reads the connection's most recent error, so call it right after the failed step, before
// anything else uses db_.
Status LogReader::Failed() const {
  return Status::Fail(Format(
      Tr("无法读取配置记录 %s: %s"),
      {PathToUtf8(file_), LogFailureReason(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_),
                                           sqlite3_errmsg(db_))}));
}

namespace {

Sql SelectRecords(const LogFilter& filter, const LogOrder& order) {
  Sql sql;
  sql.text = std::string("SELECT ") + kRecordColumns + " FROM records";
  // Only the id order gains from turning times into ids; the start-time order can read through its
  // own index directly.
  AddFilter(filter, order.by == LogSort::kId, &sql);
  sql.text += OrderBy(order);
  return sql;
}

}  // namespace

Status LogReader::ForEach(const LogFilter& filter, const LogOrder& order, const RecordSink& each) {
  const Sql sql = SelectRecords(filter, order);
  Statement select(db_, sql.text.c_str());
  if (!select.ok()) return Failed();
  sql.BindTo(select);
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) {
    // Stopping at the sink's wish counts as success, so a caller that must tell a full read from a
    // stopped one has to remember it itself.
    if (!each(ReadRecord(select))) return Status::Ok();
  }
  // Anything but DONE, such as a busy or interrupted read, is a failure, even if some records were
  // already handed on.
  return rc == SQLITE_DONE ? Status::Ok() : Failed();
}

Result<std::int64_t> LogReader::Count(const LogFilter& filter) {
  Sql sql;
  sql.text = "SELECT count(*) FROM records";
  AddFilter(filter, false, &sql);
  Statement select(db_, sql.text.c_str());
  if (!select.ok()) return Failed();
  sql.BindTo(select);
  if (select.Step() != SQLITE_ROW) return Failed();
  return select.Int(0);
}

Result<std::int64_t> LogReader::MaxId() {
  // max(id) is NULL for an empty table; coalesce makes it 0.
  Statement select(db_, "SELECT coalesce(max(id), 0) FROM records");
  if (!select.ok() || select.Step() != SQLITE_ROW) return Failed();
  return select.Int(0);
}

// Returns up to `limit` records that follow the key `after` in the order, or the first ones
// without a key. Starting from a key keeps a page deep in the log as quick as an early one, where
// an OFFSET would step over everything before it.
Result<std::vector<LogRecord>> LogReader::Page(const LogFilter& filter, const LogOrder& order,
                                               const std::optional<LogKey>& after,
                                               bool include_after, int limit) {
  std::vector<LogRecord> rows;
  const auto run = [&](const Sql& sql) -> Status {
    Statement select(db_, sql.text.c_str());
    if (!select.ok()) return Failed();
    sql.BindTo(select);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) rows.push_back(ReadRecord(select));
    return rc == SQLITE_DONE ? Status::Ok() : Failed();
  };
  const std::string columns = std::string("SELECT ") + kRecordColumns + " FROM records";
  if (limit <= 0) return rows;
  // One statement is enough here: without a key nothing is skipped, and by id the key is a single
  // comparison.
  if (!after || order.by == LogSort::kId) {
    Sql sql;
    sql.text = columns;
    AddFilter(filter, order.by == LogSort::kId, &sql);
    if (after) {
      sql.And("id" + After(order, include_after));
      sql.values.emplace_back(after->id);
    }
    sql.text += OrderBy(order) + " LIMIT ?";
    sql.values.emplace_back(std::int64_t{limit});
    if (Status s = run(sql); !s) return s;
    return rows;
  }
  // After (value, id): first the rest of the records with that value, in id
  // order, then those with a later value. Each is one seek in the index.
  const std::string column = SortColumn(order.by);
  // Example: by label after ("A", 7) with limit 10, this reads label = 'A' with id > 7. If it
  // finds 3, the second statement reads up to 7 records with label > 'A'.
  Sql same;
  same.text = columns;
  AddFilter(filter, false, &same);
  same.And(column + " = ?");
  same.values.emplace_back(after->value);
  same.And("id" + After(order, include_after));
  same.values.emplace_back(after->id);
  same.text += std::string(" ORDER BY id") + (order.descending ? " DESC" : "") + " LIMIT ?";
  same.values.emplace_back(std::int64_t{limit});
  if (Status s = run(same); !s) return s;
  if (static_cast<int>(rows.size()) < limit) {
    Sql later;
    later.text = columns;
    AddFilter(filter, false, &later);
    // Exclusive even with include_after, because records with the key's own value were all covered
    // by the first statement.
    later.And(column + After(order, false));
    later.values.emplace_back(after->value);
    later.text += OrderBy(order) + " LIMIT ?";
    later.values.emplace_back(std::int64_t{limit - static_cast<int>(rows.size())});
    if (Status s = run(later); !s) return s;
  }
  return rows;
}

// Finds the key at a position by stepping over `offset` rows, so the cost grows with the offset;
// LogPager uses it only when no nearby key is known.
Result<std::optional<LogKey>> LogReader::KeyAt(const LogFilter& filter, const LogOrder& order,
                                               std::int64_t offset) {
  // Only the key's columns: the counting runs through an index where one
  // holds them.
  Sql sql;
  // The empty text takes the place of the sort value, so both forms are read as column 0 and
  // column 1 below.
  sql.text = order.by == LogSort::kId
                 ? std::string("SELECT '', id FROM records")
                 : std::string("SELECT ") + SortColumn(order.by) + ", id FROM records";
  AddFilter(filter, order.by == LogSort::kId, &sql);
  sql.text += OrderBy(order) + " LIMIT 1 OFFSET ?";
  sql.values.emplace_back(offset);
  Statement select(db_, sql.text.c_str());
  if (!select.ok()) return Failed();
  sql.BindTo(select);
  const int rc = select.Step();
  // An offset beyond the last record is no error; the empty optional says there is none.
  if (rc == SQLITE_DONE) return std::optional<LogKey>();
  if (rc != SQLITE_ROW) return Failed();
  return std::optional<LogKey>(LogKey{select.Text(0), select.Int(1)});
}

Result<std::string> LogReader::QueryPlan(const LogFilter& filter, const LogOrder& order) {
  const Sql sql = SelectRecords(filter, order);
  // SQLite describes the plan without running the query; its fourth column holds the readable
  // text.
  const std::string explain = "EXPLAIN QUERY PLAN " + sql.text;
  Statement select(db_, explain.c_str());
  if (!select.ok()) return Failed();
  sql.BindTo(select);
  std::string plan;
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) plan += select.Text(3) + "\n";
  if (rc != SQLITE_DONE) return Failed();
  return plan;
}

// SQLite allows this call from another thread while the connection is open. The statement that is
// running ends with an error, which its method returns as a failure.
void LogReader::Interrupt() { sqlite3_interrupt(db_); }

// ---- LogPager --------------------------------------------------------------

namespace {

// Keys kept before they are dropped and found again by counting.
constexpr std::size_t kMaxPagerKeys = 4096;

// True when max_id is the only bound that can be set, so every record up to it belongs to the
// result.
bool OnlySnapshot(const LogFilter& filter) {
  return filter.since.empty() && filter.until.empty() && filter.label_glob.empty() &&
         !filter.unsynced_only && !filter.without_simulated;
}

}  // namespace

Result<std::unique_ptr<LogPager>> LogPager::Open(LogReader& reader, LogFilter filter,
                                                 LogOrder order) {
  Result<std::int64_t> max_id = reader.MaxId();
  if (!max_id) return max_id.status();
  // A limit the caller already set is kept if it is lower.
  filter.max_id = filter.max_id ? std::min(*filter.max_id, *max_id) : *max_id;
  return std::unique_ptr<LogPager>(new LogPager(reader, std::move(filter), order));
}

LogPager::LogPager(LogReader& reader, LogFilter filter, LogOrder order)
    : reader_(reader), filter_(std::move(filter)), order_(order) {}

Result<std::int64_t> LogPager::Size() {
  // Counted once and kept; a failed count is not kept, so the next call tries again.
  if (!size_) {
    Result<std::int64_t> count = reader_.Count(filter_);
    if (!count) return count;
    size_ = *count;
    // Without a filter the ids of a log that lost no record run without a
    // gap: a position is then an id, no counting needed.
    if (order_.by == LogSort::kId && OnlySnapshot(filter_) && *size_ > 0) {
      Result<std::optional<LogKey>> first = reader_.KeyAt(filter_, LogOrder{}, 0);
      if (!first) return first.status();
      // Ids are distinct, so the span equals the count only when none is missing: from 21 to 120
      // there are 120 - 21 + 1 = 100 ids, and 100 records fill them.
      if (*first && *filter_.max_id - (*first)->id + 1 == *size_) first_id_ = (*first)->id;
    }
  }
  return *size_;
}

Result<std::optional<LogKey>> LogPager::KeyAtPosition(std::int64_t position) {
  Result<std::int64_t> size = Size();
  if (!size) return size.status();
  if (position >= *size) return std::optional<LogKey>();
  if (first_id_) {
    // With ids 21 to 120, position 5 is id 26 in ascending and id 115 in descending order.
    const std::int64_t id = order_.descending ? *filter_.max_id - position : *first_id_ + position;
    return std::optional<LogKey>(LogKey{"", id});
  }
  // Counted from the nearer end.
  if (position <= *size / 2) return reader_.KeyAt(filter_, order_, position);
  // Position 900 of 1000 is position 99 from the other end, so 99 rows are stepped over instead of
  // 900.
  return reader_.KeyAt(filter_, Reversed(order_), *size - 1 - position);
}

Result<std::vector<LogRecord>> LogPager::Rows(std::int64_t first, int count) {
  std::vector<LogRecord> rows;
  if (first < 0 || count <= 0) return rows;
  Result<std::vector<LogRecord>> read = rows;
  // Tries the cheapest start first: the top of the list, the key just before the page, the key
  // just after it, and only then a search by position.
  if (first == 0) {
    read = reader_.Page(filter_, order_, std::nullopt, false, count);
  } else if (auto before = keys_.find(first - 1); before != keys_.end()) {
    read = reader_.Page(filter_, order_, before->second, false, count);
  } else if (auto next = keys_.find(first + count); next != keys_.end()) {
    // Reads away from the known key in the mirrored order, nearest record first, so the rows must
    // be turned round afterwards.
    read = reader_.Page(filter_, Reversed(order_), next->second, false, count);
    if (read) std::reverse(read->begin(), read->end());
  } else {
    Result<std::optional<LogKey>> key = KeyAtPosition(first);
    if (!key) return key.status();
    if (!*key) return rows;
    // The key belongs to the first wanted row itself, so it is included here, unlike the
    // neighbouring keys above.
    read = reader_.Page(filter_, order_, **key, true, count);
  }
  if (!read) return read;
  if (!read->empty()) {
    // Dropping them loses no data; a later page may only need a search by position again.
    if (keys_.size() >= kMaxPagerKeys) keys_.clear();
    // Both edges are kept so that scrolling either way finds a neighbour: after rows 100 to 149, a
    // page from 150 uses key 149 and a page of 50 from row 50 uses key 100.
    keys_[first] = KeyOf(read->front(), order_.by);
    keys_[first + static_cast<std::int64_t>(read->size()) - 1] = KeyOf(read->back(), order_.by);
  }
  return read;
}

}  // namespace brantel

// Reading the commissioning log without holding it in memory: records are
// read one at a time in a chosen order (ForEach), counted, or fetched a page
// at a time by position (LogPager) for a view that shows a few rows of
// millions. Filters on the start time and the label go through the log's
// indexes (records_started, records_label): a day, an exact label or a
// pattern with a literal prefix ("R3-*") is found without reading the whole
// file.
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_QUERY_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_QUERY_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "commissioning/log/log_record.h"

struct sqlite3;

namespace brantel {

struct LogFilter {
  // Records started at or after this UTC time ("" = no start), in the form
  // LogTimeBound gives.
  std::string since;
  // Records started at or before this UTC time, to the precision it is given
  // in: a day alone takes in the whole day ("" = no end).
  std::string until;
  std::string label_glob;  // shell-style pattern on the label ("" = all)
  bool unsynced_only = false;
  bool without_simulated = false;  // leave out records of simulated controllers
  // Only records up to this id: a snapshot that records added later do not
  // enter (none = all).
  std::optional<std::int64_t> max_id;
};

// The order records are read in; ties (equal times or labels) go by id, the
// order they were made in.
enum class LogSort { kId, kStarted, kLabel };
struct LogOrder {
  LogSort by = LogSort::kId;
  bool descending = false;
};

// A record's place in an order: its start time or label (unused for kId)
// and its id.
struct LogKey {
  std::string value;
  std::int64_t id = 0;
};
LogKey KeyOf(const LogRecord& record, LogSort by);

// Told each record in turn; false stops the reading.
using RecordSink = std::function<bool(const LogRecord&)>;

// A start time as a person types it -- YYYY-MM-DD, optionally with
// THH:MM[:SS[.fff]] (or a space for the T) and a trailing Z -- in the form
// the records store ("2026-05-01T10:00"); nothing when it is not such a
// time or names a day or time that does not exist (2026-02-30, 24:00).
std::optional<std::string> LogTimeBound(const std::string& text);

// A connection that reads the log: its own (Open), for a reader on a thread
// of its own that must not hold up the log's writers, or the log's, borrowed
// while its owner holds the log's lock. One thread at a time.
class LogReader {
 public:
  // Opens the log file at `file` (made by CommissionLog::Open, which brings
  // its schema up to date) for reading only; never through a link.
  static Result<std::unique_ptr<LogReader>> Open(const std::filesystem::path& file);
  LogReader(sqlite3* borrowed, std::filesystem::path file);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Every matching record in `order`, one at a time; the memory taken does
  // not grow with the number of records.
  Status ForEach(const LogFilter& filter, const LogOrder& order, const RecordSink& each);
  Result<std::int64_t> Count(const LogFilter& filter);
  // The highest id in the log (0 when it is empty).
  Result<std::int64_t> MaxId();
  // Up to `limit` matching records in `order` that come after `after` (from
  // the first when there is none); with `include_after`, `after` itself too.
  Result<std::vector<LogRecord>> Page(const LogFilter& filter, const LogOrder& order,
                                      const std::optional<LogKey>& after, bool include_after,
                                      int limit);
  // The key of the matching record at `offset` in `order` (none past the end).
  Result<std::optional<LogKey>> KeyAt(const LogFilter& filter, const LogOrder& order,
                                      std::int64_t offset);
  // How SQLite reads the records for ForEach (EXPLAIN QUERY PLAN, one step a
  // line): which index serves a filter.
  Result<std::string> QueryPlan(const LogFilter& filter, const LogOrder& order);
  // Cuts short the read running on the connection now, from any thread: it
  // fails as interrupted. A reader that has been given up on ends at once.
  void Interrupt();

 private:
  LogReader(sqlite3* db, std::filesystem::path file, bool owned);
  Status Failed() const;

  sqlite3* db_;
  std::filesystem::path file_;
  bool owned_;
};

// The matching records of a snapshot of the log in one order, read by
// position a few rows at a time: a page next to one read before continues
// from its last (or first) record through the index; another is found by
// counting from the nearer end. Records added after the pager was made are
// not part of it, so positions stay put.
class LogPager {
 public:
  static Result<std::unique_ptr<LogPager>> Open(LogReader& reader, LogFilter filter,
                                                LogOrder order);
  // How many records the snapshot holds (counted on the first call).
  Result<std::int64_t> Size();
  // The records at positions [first, first + count), fewer at the end.
  Result<std::vector<LogRecord>> Rows(std::int64_t first, int count);

 private:
  LogPager(LogReader& reader, LogFilter filter, LogOrder order);
  Result<std::optional<LogKey>> KeyAtPosition(std::int64_t position);

  LogReader& reader_;
  LogFilter filter_;
  LogOrder order_;
  std::optional<std::int64_t> size_;
  std::optional<std::int64_t> first_id_;  // set when the ids have no gap
  // Keys of the first and last row of each range read, by position.
  std::map<std::int64_t, LogKey> keys_;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_QUERY_H_

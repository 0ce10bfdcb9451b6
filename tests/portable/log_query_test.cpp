// Reading the commissioning log a record or a page at a time: the pager
// against the whole listing in every order, the snapshot it reads, the
// indexes behind the filters, the end date, and the migration that adds the
// label index. On every system.
#include "commissioning/log/log_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commissioning/log/commission_log.h"
#include "platform/text.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

struct Row {
  std::string started;
  std::string label;
  bool simulated = false;
};

// "2026-03-01T00:00:00.000Z" plus `minutes`.
std::string TimeAt(int minutes) {
  char text[32];
  const int day = 1 + minutes / (24 * 60);
  std::snprintf(text, sizeof text, "2026-03-%02dT%02d:%02d:00.000Z", day, minutes / 60 % 24,
                minutes % 60);
  return text;
}

class LogQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path());
    ASSERT_TRUE(opened) << opened.message();
    log_ = std::move(*opened);
    Result<std::unique_ptr<LogReader>> reader = log_->OpenReader();
    ASSERT_TRUE(reader) << reader.message();
    reader_ = std::move(*reader);
  }

  // Adds records straight to the file, in one transaction.
  void Add(const std::vector<Row>& rows) {
    Sql("BEGIN");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_,
                                 "INSERT INTO records (uid, state, started_utc, command, label, "
                                 "simulated) VALUES (?1, 'done', ?2, 'read', ?3, ?4)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (const Row& row : rows) {
      const std::string uid = "u" + std::to_string(next_uid_++);
      sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.started.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, row.simulated ? 1 : 0);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Sql("COMMIT");
  }

  void Sql(const std::string& sql) {
    if (db_ == nullptr) {
      ASSERT_EQ(sqlite3_open(PathToUtf8(dir_.path() / kCommissionLogName).c_str(), &db_),
                SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }

  std::vector<std::int64_t> Ids(const LogFilter& filter, const LogOrder& order = {}) {
    std::vector<std::int64_t> ids;
    const Status read = reader_->ForEach(filter, order, [&ids](const LogRecord& r) {
      ids.push_back(r.id);
      return true;
    });
    EXPECT_TRUE(read) << read.message;
    return ids;
  }

  void TearDown() override { sqlite3_close(db_); }

  test::TempDir dir_{"brantel-log-query"};
  std::unique_ptr<CommissionLog> log_;
  std::unique_ptr<LogReader> reader_;
  sqlite3* db_ = nullptr;
  int next_uid_ = 0;
};

// Labels repeat (many records without one), start times tie, some records
// are simulated.
std::vector<Row> Fleet(int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    Row row;
    row.started = TimeAt(i % 10 == 9 ? (i - 1) * 37 : i * 37);
    if (i % 3 != 0) row.label = "R" + std::to_string(i % 4) + "-" + std::to_string(100 + i % 23);
    row.simulated = i % 7 == 0;
    rows.push_back(row);
  }
  // Out of time order too, as after a clock put back.
  if (count > 400) rows[400].started = TimeAt(5);
  return rows;
}

std::vector<std::int64_t> IdsOf(const std::vector<LogRecord>& records) {
  std::vector<std::int64_t> ids;
  for (const LogRecord& r : records) ids.push_back(r.id);
  return ids;
}

// Every page the pager reads -- going forward, going back from the end, and
// jumping about -- holds the records the whole listing has at those
// positions, in every order and with each kind of filter; with ids that run
// without a gap and with ids that have one.
TEST_F(LogQueryTest, PagesMatchTheWholeListingInEveryOrder) {
  Add(Fleet(950));
  LogFilter timed;
  timed.since = "2026-03-05";
  timed.until = "2026-03-20";
  LogFilter pattern;
  pattern.label_glob = "R1-*";
  LogFilter real;
  real.without_simulated = true;
  const LogFilter filters[] = {LogFilter{}, timed, pattern, real};
  constexpr int kPage = 40;
  for (const bool with_gap : {false, true}) {
    if (with_gap) Sql("DELETE FROM records WHERE id BETWEEN 300 AND 304");
    for (const LogSort by : {LogSort::kId, LogSort::kStarted, LogSort::kLabel}) {
      for (const bool descending : {false, true}) {
        for (std::size_t f = 0; f < std::size(filters); ++f) {
          SCOPED_TRACE("gap " + std::to_string(with_gap) + ", sort " +
                       std::to_string(static_cast<int>(by)) + ", descending " +
                       std::to_string(descending) + ", filter " + std::to_string(f));
          const LogOrder order{by, descending};
          const std::vector<std::int64_t> all = Ids(filters[f], order);
          ASSERT_GT(all.size(), 40u);
          const auto n = static_cast<std::int64_t>(all.size());
          const auto expect_page = [&](LogPager& pager, std::int64_t first) {
            Result<std::vector<LogRecord>> rows = pager.Rows(first, kPage);
            ASSERT_TRUE(rows) << rows.message();
            const std::int64_t end = std::min(n, first + kPage);
            const std::vector<std::int64_t> want(all.begin() + first, all.begin() + end);
            EXPECT_EQ(IdsOf(*rows), want) << "from " << first;
          };
          const auto fresh = [&] {
            Result<std::unique_ptr<LogPager>> pager = LogPager::Open(*reader_, filters[f], order);
            EXPECT_TRUE(pager) << pager.message();
            return std::move(*pager);
          };
          auto forward = fresh();
          ASSERT_EQ(*forward->Size(), n);
          for (std::int64_t first = 0; first < n; first += kPage) expect_page(*forward, first);
          auto backward = fresh();
          for (std::int64_t first = (n - 1) / kPage * kPage; first >= 0; first -= kPage) {
            expect_page(*backward, first);
          }
          auto jumping = fresh();
          for (const std::int64_t first : {n - 1, n / 2 + 3, std::int64_t{7}, n - kPage - 5,
                                           n / 2 + 3 + kPage, std::int64_t{0}}) {
            expect_page(*jumping, first);
          }
          Result<std::vector<LogRecord>> past = jumping->Rows(n, kPage);
          ASSERT_TRUE(past);
          EXPECT_TRUE(past->empty());
        }
      }
    }
  }
}

// A pager reads the log as it was when it was made: records added later
// neither appear nor move the rows; a new pager has them.
TEST_F(LogQueryTest, APagerKeepsItsSnapshot) {
  Add(Fleet(120));
  const LogOrder newest_first{LogSort::kId, true};
  Result<std::unique_ptr<LogPager>> pager = LogPager::Open(*reader_, {}, newest_first);
  ASSERT_TRUE(pager);
  const std::vector<LogRecord> before = *(*pager)->Rows(0, 10);
  Add(Fleet(30));
  EXPECT_EQ(*(*pager)->Size(), 120);
  EXPECT_EQ(IdsOf(*(*pager)->Rows(0, 10)), IdsOf(before));
  EXPECT_EQ((*(*pager)->Rows(110, 20)).size(), 10u);
  Result<std::unique_ptr<LogPager>> later = LogPager::Open(*reader_, {}, newest_first);
  ASSERT_TRUE(later);
  EXPECT_EQ(*(*later)->Size(), 150);
  EXPECT_EQ((*(*later)->Rows(0, 1))[0].id, 150);
}

// A start-time bound, an exact label and a pattern with a literal beginning
// are read through the log's indexes, not by reading every record; each
// filter still finds exactly its records.
TEST_F(LogQueryTest, FiltersReadThroughTheIndexes) {
  Add({{TimeAt(0), "R3-001"},
       {TimeAt(10), "R3-002"},
       {TimeAt(20), "R30-01"},
       {TimeAt(30), "R4-001"},
       {TimeAt(40), "r3-001"},
       {TimeAt(24 * 60), "R3-001"},
       {TimeAt(24 * 60 + 5), ""},
       {TimeAt(24 * 60 + 9), "R3*x"}});
  const struct {
    const char* since;
    const char* until;
    const char* label;
    LogSort by;
    const char* index;  // "" when the filter cannot use one
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", "", "R3-001", LogSort::kId, "records_label", {1, 6}},
      {"", "", "R3-*", LogSort::kId, "records_label", {1, 2, 6}},
      {"", "", "R3*", LogSort::kLabel, "records_label", {8, 1, 6, 2, 3}},
      {"", "", "R3[*]x", LogSort::kId, "records_label", {8}},
      {"", "", "R[34]-00?", LogSort::kId, "records_label", {1, 2, 4, 6}},
      {"2026-03-02", "", "", LogSort::kId, "records_started", {6, 7, 8}},
      {"", "2026-03-01", "", LogSort::kStarted, "records_started", {1, 2, 3, 4, 5}},
      {"2026-03-01T00:10", "2026-03-01T00:20", "", LogSort::kId, "records_started", {2, 3}},
      {"", "", "*-001", LogSort::kId, "", {1, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.since) + " " + c.until + " " + c.label);
    LogFilter filter;
    if (c.since[0] != '\0') filter.since = LogTimeBound(c.since).value();
    if (c.until[0] != '\0') filter.until = LogTimeBound(c.until).value();
    filter.label_glob = c.label;
    std::vector<std::int64_t> ids = Ids(filter, LogOrder{c.by, false});
    if (c.by == LogSort::kId) EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids, c.ids);
    const Result<std::string> plan = reader_->QueryPlan(filter, LogOrder{c.by, false});
    ASSERT_TRUE(plan) << plan.message();
    if (c.index[0] != '\0') {
      EXPECT_NE(plan->find(c.index), std::string::npos) << *plan;
      EXPECT_EQ(plan->find("SCAN records\n"), std::string::npos) << *plan;
    }
    const Result<std::int64_t> count = reader_->Count(filter);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, static_cast<std::int64_t>(c.ids.size()));
  }
}

// An end date takes in the whole day; an end time everything up to it, to
// the precision it is given in. Bounds are taken as people type them.
TEST_F(LogQueryTest, AnEndDateTakesInTheWholeDay) {
  Add({{"2026-05-01T00:00:00.000Z", "a"},
       {"2026-05-01T23:59:59.999Z", "b"},
       {"2026-05-02T00:00:00.000Z", "c"},
       {"2026-05-02T10:30:15.500Z", "d"},
       {"2026-05-03T08:00:00.000Z", "e"}});
  const struct {
    const char* since;
    const char* until;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", "2026-05-01", {1, 2}},
      {"2026-05-02", "2026-05-02", {3, 4}},
      {"", "2026-05-02T10:30", {1, 2, 3, 4}},
      {"", "2026-05-02 10:30:14", {1, 2, 3}},
      {"", "2026-05-02T10:30:15.5Z", {1, 2, 3, 4}},
      {"2026-05-01T23:59:59.999Z", "2026-05-02", {2, 3, 4}},
      {"2026-05-02T10:30Z", "", {4, 5}},
      {"2026-05-03", "2026-05-01", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.since) + " .. " + c.until);
    LogFilter filter;
    if (c.since[0] != '\0') filter.since = LogTimeBound(c.since).value();
    if (c.until[0] != '\0') filter.until = LogTimeBound(c.until).value();
    EXPECT_EQ(Ids(filter), c.ids);
    EXPECT_EQ(Ids(filter, LogOrder{LogSort::kStarted, true}),
              std::vector<std::int64_t>(c.ids.rbegin(), c.ids.rend()));
  }
}

TEST(LogTimeBoundTest, TakesRealDatesAndTimesInTheStoredForm) {
  const struct {
    const char* text;
    const char* bound;  // nullptr: refused
  } cases[] = {
      {"2026-05-01", "2026-05-01"},
      {"2026-05-01 10:00", "2026-05-01T10:00"},
      {"2026-05-01T10:00:59", "2026-05-01T10:00:59"},
      {"2026-12-31T23:59:59.999Z", "2026-12-31T23:59:59.999"},
      {"2024-02-29", "2024-02-29"},
      {"2026-02-29", nullptr},
      {"2026-04-31", nullptr},
      {"2026-13-01", nullptr},
      {"2026-01-01T24:00", nullptr},
      {"2026-01-01T10:60", nullptr},
      {"2026-01-01Z", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> bound = LogTimeBound(c.text);
    if (c.bound == nullptr) {
      EXPECT_FALSE(bound) << c.text;
    } else {
      EXPECT_EQ(bound.value_or("(refused)"), c.bound) << c.text;
    }
  }
}

// A log of the previous version is given the label index when it is
// opened, its records kept; the start-time index is there too.
TEST_F(LogQueryTest, AnOlderLogGainsTheLabelIndex) {
  Add(Fleet(30));
  reader_.reset();
  log_.reset();
  Sql("DROP INDEX records_label; PRAGMA user_version = 2");
  Result<std::unique_ptr<CommissionLog>> reopened = CommissionLog::Open(dir_.path());
  ASSERT_TRUE(reopened) << reopened.message();
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_,
                               "SELECT (SELECT group_concat(name, ',') FROM (SELECT name FROM "
                               "sqlite_master WHERE type = 'index' AND name LIKE 'records_%' "
                               "ORDER BY name)), (SELECT count(*) FROM records), "
                               "(SELECT user_version FROM pragma_user_version)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
               "records_label,records_started,records_unsynced");
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 30);
  EXPECT_EQ(sqlite3_column_int(stmt, 2), kCommissionLogSchema);
  sqlite3_finalize(stmt);
}

// A read cut short from another thread fails as such; the reader reads on
// afterwards.
TEST_F(LogQueryTest, AnInterruptedReadFailsAndTheReaderGoesOn) {
  Add(Fleet(200));
  int seen = 0;
  const Status cut = reader_->ForEach({}, {}, [&](const LogRecord&) {
    if (++seen == 10) reader_->Interrupt();
    return true;
  });
  EXPECT_FALSE(cut);
  EXPECT_LT(seen, 200);
  EXPECT_EQ(Ids({}).size(), 200u);
}

}  // namespace
}  // namespace brantel

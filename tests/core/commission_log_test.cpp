// The commissioning log on a real SQLite file, and its export formats.
#include "commissioning/log/commission_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commissioning/log/log_export.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// Runs the commissioning log against a real SQLite database in a temporary folder, and checks the
// export helpers on plain values without one. A typical log test calls Begin, which stores a
// pending record and returns its id, then passes that id to Complete with the reply or outcome
// filled in, and reads the rows back through All. Some tests also open the same database over a
// raw SQLite connection, to inspect its settings or to break it under the log.
CommandEvent WriteEvent() {
  CommandEvent e;
  e.command = "write";
  e.model = "KT-4810";
  e.page_class = "UserDlg_LD_ShengYa";
  e.type_code = 6;
  e.request = std::vector<std::uint8_t>(80, 0x11);
  e.device = "/dev/pts/9";
  return e;
}

// A failed query is only a non-fatal failure here, so callers check the size with ASSERT, or use
// at(), before relying on a row.
std::vector<LogRecord> All(CommissionLog& log, LogFilter filter = {}) {
  Status status;
  std::vector<LogRecord> records = log.Query(filter, &status);
  EXPECT_TRUE(status.ok) << status.message;
  return records;
}

class CommissionLogTest : public ::testing::Test {
 protected:
  // ASSERT macros need a void function, so a failed open is recorded with EXPECT and null is
  // returned; each caller must check the pointer before using it.
  std::unique_ptr<CommissionLog> OpenLog() {
    Status status;
    std::unique_ptr<CommissionLog> log = CommissionLog::Open(dir_.path(), &status);
    EXPECT_TRUE(log != nullptr) << status.message;
    return log;
  }
  // GoogleTest builds a new fixture for each test, so no records carry over. A log held in a test
  // body is destroyed before this member, hence closed before the folder object goes.
  test::TempDir dir_{"brantel-log"};
};

TEST_F(CommissionLogTest, PendingRecordIsCompletedWithTheOutcome) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  LogContext context{"P-017", "north gate", "road.json", "abc123"};
  CommandEvent event = WriteEvent();
  const std::int64_t id = log->Begin(context, event);
  ASSERT_GT(id, 0);

  std::vector<LogRecord> records = All(*log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "pending");
  EXPECT_EQ(records[0].result, "");
  EXPECT_EQ(records[0].label, "P-017");
  EXPECT_EQ(records[0].profile, "road.json");
  EXPECT_EQ(records[0].uid.size(), 32u);
  EXPECT_FALSE(records[0].host.empty());
  EXPECT_FALSE(records[0].user.empty());

  event.reply = {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA};
  event.outcome = "写入成功!";
  event.ok = true;
  ASSERT_TRUE(log->Complete(id, event));
  records = All(*log);
  ASSERT_EQ(records.size(), 1u);
  const LogRecord& r = records[0];
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.result, "ok");
  EXPECT_EQ(r.reply_hex, "FF55000200AA");
  EXPECT_EQ(r.outcome, "写入成功!");
  EXPECT_EQ(r.port, "/dev/pts/9");
  EXPECT_EQ(r.type_code, 6);
  EXPECT_FALSE(r.finished_utc.empty());
  // This compares text, so it relies on both stamps sharing a format that sorts by time; equality
  // is allowed because both steps can fall in the same tick.
  EXPECT_GE(r.finished_utc, r.started_utc);
  EXPECT_EQ(log->error_count(), 0);
}

TEST_F(CommissionLogTest, VerifyMismatchKeepsItsDifferences) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  CommandEvent event = WriteEvent();
  event.command = "verify";
  const std::int64_t id = log->Begin({}, event);
  // The command itself succeeded, yet the stored result must be "mismatch": a failed verification
  // takes precedence over ok.
  event.ok = true;
  event.verify = "mismatch";
  event.differences = {"lamp_on_voltage: 写入 5.50, 读回 5.60", "1020: 写入 300, 读回 0"};
  ASSERT_TRUE(log->Complete(id, event));
  const LogRecord r = All(*log).at(0);
  EXPECT_EQ(r.result, "mismatch");
  EXPECT_EQ(r.verify, "mismatch");
  EXPECT_EQ(r.differences, "lamp_on_voltage: 写入 5.50, 读回 5.60\n1020: 写入 300, 读回 0");
}

TEST_F(CommissionLogTest, FactoryCodesAndChecksumAreMasked) {
  std::vector<std::uint8_t> request(35, 0);
  request[0] = 0xFF;
  request[1] = 0x55;
  // Bytes 28 to 33 become 0x6C to 0x71, distinct from the zeros around them, so an unmasked one
  // would show in the hex.
  for (int i = 28; i <= 33; ++i) request[i] = static_cast<std::uint8_t>(0x50 + i);
  request[34] = 0x77;
  const std::string hex = MaskedRequestHex(request);
  ASSERT_EQ(hex.size(), 70u);
  EXPECT_EQ(hex.substr(0, 4), "FF55");
  // Two digits per byte put byte 28 at offset 56; the six codes and the checksum at byte 34 make 7
  // masked bytes, or 14 asterisks, and 56 + 14 gives the 70 above.
  EXPECT_EQ(hex.substr(56), "**************");
  EXPECT_EQ(hex.find("6C"), std::string::npos);  // 0x50 + 28
}

TEST_F(CommissionLogTest, FiltersBySinceAndLabelPattern) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  for (const char* label : {"A-1", "A-2", "B-1", ""}) {
    LogContext context;
    context.label = label;
    log->Complete(log->Begin(context, WriteEvent()), WriteEvent());
  }
  LogFilter by_label;
  by_label.label_glob = "A-*";
  std::vector<LogRecord> a = All(*log, by_label);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].label, "A-1");
  EXPECT_EQ(a[1].label, "A-2");

  LogFilter future;
  future.since = "2999-01-01";
  EXPECT_TRUE(All(*log, future).empty());
  LogFilter past;
  past.since = "2000-01-01";
  // The count of four includes the record with the empty label: a filter without a label pattern
  // must not drop unlabelled rows.
  EXPECT_EQ(All(*log, past).size(), 4u);
}

TEST_F(CommissionLogTest, RefusesALinkInPlaceOfTheDatabase) {
  const fs::path elsewhere = dir_.path() / "elsewhere.sqlite";
  { test::WriteFile(elsewhere, {}); }
  // The link's target exists and is empty, so a database created through the link would show up as
  // a non-zero size.
  fs::create_symlink(elsewhere, dir_.path() / kCommissionLogName);
  Status status;
  EXPECT_EQ(CommissionLog::Open(dir_.path(), &status), nullptr);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find(kCommissionLogName), std::string::npos) << status.message;
  EXPECT_EQ(fs::file_size(elsewhere), 0u);  // nothing written through the link
}

TEST_F(CommissionLogTest, SchemaIsVersionedAndANewerOneIsRefused) {
  { ASSERT_TRUE(OpenLog()); }
  const fs::path file = dir_.path() / kCommissionLogName;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kCommissionLogSchema);
  sqlite3_finalize(stmt);
  // WAL mode is stored in the database file, which is why this separate connection can see what
  // the log chose.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  // The column text belongs to the statement, so it is compared before this call; an unfinalized
  // statement would also make sqlite3_close fail as busy.
  sqlite3_finalize(stmt);
  // 99 stands for a newer schema only while kCommissionLogSchema stays below it.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // owner only

  Status status;
  EXPECT_EQ(CommissionLog::Open(dir_.path(), &status), nullptr);
  EXPECT_NE(status.message.find("99"), std::string::npos) << status.message;
}

TEST_F(CommissionLogTest, AFailedWriteIsReportedAtOnce) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  std::vector<std::string> told;
  log->set_error_sink([&told](const std::string& message) { told.push_back(message); });
  // A record that is not there cannot be completed.
  EXPECT_FALSE(log->Complete(12345, WriteEvent()));
  // The table is gone behind the log's back: neither step can be written.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / kCommissionLogName).c_str(), &db), SQLITE_OK);
  // The drop needs the write lock, so it would fail here if the idle log kept a write transaction
  // open.
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE records", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(log->Begin({}, WriteEvent()), -1);
  // One message per failed call, already delivered when the call returns: first the unknown id,
  // then the missing table.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("12345"), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("no such table"), std::string::npos) << told[1];
  EXPECT_EQ(log->error_count(), 2);
}

// Profile hashes: the standard test messages, including ones that end at and
// across the 64-byte block boundary where padding goes wrong.
TEST(Sha256HexTest, MatchesTheStandardDigests) {
  // The 56-byte message needs 56 + 1 + 8 = 65 bytes with its padding and length, so it spills into
  // a second block. A million bytes is exactly 15625 blocks, leaving the padding a block of its
  // own.
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
  }
}

TEST(LogExportTest, CsvCellsAreQuotedAndFormulasDefused) {
  // The apostrophe guard and the quoting are independent: "+1" gets only the apostrophe, while the
  // HYPERLINK cell gets both, because it also contains quotes that must be doubled.
  const struct {
    const char* value;
    const char* cell;
  } cases[] = {
      {"P-017", "P-017"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"灯杆 3", "灯杆 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvCell(c.value), c.cell) << c.value;
  }
}

TEST(LogExportTest, CsvAndJsonCarryEveryColumn) {
  LogRecord r;
  r.id = 7;
  r.uid = "U";
  r.state = "done";
  r.label = "=A1";
  r.note = "x,y";
  r.type_code = 9;
  r.synced = true;
  const std::string csv = LogToCsv({r});
  const std::size_t header_end = csv.find("\r\n");
  ASSERT_NE(header_end, std::string::npos);
  std::string header;
  for (const std::string& c : LogColumns()) header += (header.empty() ? "" : ",") + c;
  EXPECT_EQ(csv.substr(0, header_end), header);
  // This pins label, note and synced as the last three columns in that order, with true written as
  // 1 and the row ended by CRLF.
  EXPECT_NE(csv.find(",'=A1,\"x,y\",1\r\n"), std::string::npos) << csv;

  const nlohmann::json json = nlohmann::json::parse(LogToJson({r}));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["id"], 7);
  EXPECT_EQ(json[0]["type_code"], 9);
  EXPECT_EQ(json[0]["synced"], true);
  EXPECT_EQ(json[0]["label"], "=A1");  // JSON keeps the text as it is
  // Together with the header check this ties both formats to LogColumns, so a column added there
  // must also reach the JSON objects.
  EXPECT_EQ(json[0].size(), LogColumns().size());
}

}  // namespace
}  // namespace brantel

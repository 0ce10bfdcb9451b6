// The commissioning log on a real SQLite file, and its export formats; on
// every system (the system's own side is in commission_log_posix_test and
// commission_log_win_test).
#include "commissioning/log/commission_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commissioning/log/deferred_log.h"
#include "commissioning/log/log_export.h"
#include "i18n/tr.h"
#include "link/factory_code.h"
#include "link/frame.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// An event as it stands before sending: reply, outcome, ok and verify keep their defaults, and
// tests set them on their own copy. The model, page class and type code belong together in the
// model catalogue.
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

// A failed query is reported but gives an empty vector, since ASSERT cannot be used in a function
// that returns a value. Callers therefore check the size before they index the result.
std::vector<LogRecord> All(CommissionLog& log, LogFilter filter = {}) {
  Result<std::vector<LogRecord>> records = log.Query(filter);
  EXPECT_TRUE(records) << records.message();
  return records ? *records : std::vector<LogRecord>{};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory,
// while several OpenLog calls inside one test work on the same file.
class CommissionLogTest : public ::testing::Test {
 protected:
  // Returns null after reporting a failed open, so the caller has to assert the pointer before
  // using it.
  std::unique_ptr<CommissionLog> OpenLog() {
    Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir_.path());
    EXPECT_TRUE(log) << log.message();
    return log ? std::move(*log) : nullptr;
  }
  // Outlives the logs that tests hold as local variables, so the directory is still there when
  // they close.
  test::TempDir dir_{"brantel-log"};
};

// Follows one record through both steps: Begin stores it as pending before there is an outcome,
// and Complete finds it again by the returned id. A command that never gets its second step stays
// visible as pending.
TEST_F(CommissionLogTest, PendingRecordIsCompletedWithTheOutcome) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  LogContext context{"P-017", "north gate", "road.json", "abc123"};
  CommandEvent event = WriteEvent();
  const std::int64_t id = log->Begin(context, event);
  // Ids are positive; Begin reports failure with -1.
  ASSERT_GT(id, 0);

  std::vector<LogRecord> records = All(*log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "pending");
  EXPECT_EQ(records[0].result, "");
  EXPECT_EQ(records[0].label, "P-017");
  EXPECT_EQ(records[0].profile, "road.json");
  // The uid, host and user are in neither the context nor the event, so the log has to supply them
  // itself.
  EXPECT_EQ(records[0].uid.size(), 32u);
  EXPECT_FALSE(records[0].host.empty());
  EXPECT_FALSE(records[0].user.empty());

  event.reply = {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA};
  event.outcome = "写入成功!";
  event.ok = true;
  ASSERT_TRUE(log->Complete(id, event));
  records = All(*log);
  // Still one record: Complete changes the pending row and does not add a second.
  ASSERT_EQ(records.size(), 1u);
  const LogRecord& r = records[0];
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.result, "ok");
  // Two upper-case digits a byte without separators, so the six reply bytes give twelve
  // characters.
  EXPECT_EQ(r.reply_hex, "FF55000200AA");
  EXPECT_EQ(r.outcome, "写入成功!");
  EXPECT_EQ(r.port, "/dev/pts/9");
  EXPECT_EQ(r.type_code, 6);
  EXPECT_FALSE(r.finished_utc.empty());
  // Both times are text, so this comparison is one of time only while they share a fixed-width
  // format with the largest unit first. Equal values are allowed because both steps may fall
  // within the same tick.
  EXPECT_GE(r.finished_utc, r.started_utc);
  EXPECT_EQ(log->error_count(), 0);
}

// The write-ahead file outlives the program (no checkpoint and no removal at
// every exit), another program still reads every record through it, and it
// stays bounded however many short runs add to it.
TEST_F(CommissionLogTest, TheWriteAheadFileIsKeptReadAndBounded) {
  const fs::path db = dir_.path() / kCommissionLogName;
  // SQLite names this file by appending "-wal" to the full database name. Joining native strings
  // does the same for narrow and wide paths, whereas the path operator / would add a directory
  // level.
  const fs::path wal = fs::path(db.native() + fs::path("-wal").native());
  {
    auto log = OpenLog();
    ASSERT_TRUE(log);
    CommandEvent event = WriteEvent();
    event.ok = true;
    ASSERT_TRUE(log->Complete(log->Begin(LogContext{"KEPT-1"}, event), event));
  }
  // The log was closed at the end of the block above. By default SQLite checkpoints and deletes
  // this file when the last connection closes, so finding it here with content shows that the log
  // turns that off.
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_GT(fs::file_size(wal), 0u);

  sqlite3* reader = nullptr;
  // A second, read-only connection takes the part of the other program. SQLite expects the name in
  // UTF-8 on every system, hence the conversion.
  ASSERT_EQ(sqlite3_open_v2(PathToUtf8(db).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT state, label FROM records", -1, &select, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), "done");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)), "KEPT-1");
  // The column texts belong to the statement and are gone after this call, so they are compared
  // first. The statement must also go before the connection, as sqlite3_close refuses to close
  // while one is open.
  sqlite3_finalize(select);
  sqlite3_close(reader);

  // Many short runs: the file is checkpointed as it fills, not grown without end.
  for (int run = 0; run < 40; ++run) {
    // Opened and closed again on every pass, so the bound has to hold across connections and not
    // just within one long run.
    auto log = OpenLog();
    ASSERT_TRUE(log);
    for (int k = 0; k < 10; ++k) {
      CommandEvent event = WriteEvent();
      log->Complete(log->Begin(LogContext{"RUN-" + std::to_string(run)}, event), event);
    }
  }
  auto log = OpenLog();
  ASSERT_TRUE(log);
  // 40 runs of 10 records each, plus KEPT-1 from the start of the test.
  EXPECT_EQ(All(*log).size(), 401u);
  EXPECT_EQ(log->error_count(), 0);
  // The bound is twice the limit, which leaves the file room to pass the limit before it is
  // brought back.
  EXPECT_LE(fs::file_size(wal), static_cast<std::uintmax_t>(2 * kLogWalSizeLimit));
}

TEST_F(CommissionLogTest, VerifyMismatchKeepsItsDifferences) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  CommandEvent event = WriteEvent();
  event.command = "verify";
  const std::int64_t id = log->Begin({}, event);
  // The command itself succeeded; the verify result takes precedence over ok, so the record's
  // result becomes "mismatch" and not "ok".
  event.ok = true;
  event.verify = "mismatch";
  event.differences = {"lamp_on_voltage: 写入 5.50, 读回 5.60", "1020: 写入 300, 读回 0"};
  ASSERT_TRUE(log->Complete(id, event));
  // at() throws on an empty vector, so a missing record fails the test instead of reading out of
  // bounds.
  const LogRecord r = All(*log).at(0);
  EXPECT_EQ(r.result, "mismatch");
  EXPECT_EQ(r.verify, "mismatch");
  // The list is stored as one text, joined by line feeds with none after the last entry.
  EXPECT_EQ(r.differences, "lamp_on_voltage: 写入 5.50, 读回 5.60\n1020: 写入 300, 读回 0");
}

TEST_F(CommissionLogTest, FactoryCodesAndChecksumAreMasked) {
  std::vector<std::uint8_t> request(35, 0);
  request[0] = 0xFF;
  request[1] = 0x55;
  // Gives the bytes to be masked the values 0x6C to 0x71, which occur nowhere else in the request,
  // so a leaked one can be told from the zero filler.
  for (int i = 28; i <= 33; ++i) request[i] = static_cast<std::uint8_t>(0x50 + i);
  request[34] = 0x77;
  const std::string hex = MaskedRequestHex(request);
  ASSERT_EQ(hex.size(), 70u);
  EXPECT_EQ(hex.substr(0, 4), "FF55");
  // Byte 28 starts at digit 56, and the seven bytes 28 to 34 make fourteen stars: six code bytes
  // and the checksum at 34.
  EXPECT_EQ(hex.substr(56), "**************");
  EXPECT_EQ(hex.find("6C"), std::string::npos);  // 0x50 + 28
}

TEST_F(CommissionLogTest, FiltersBySinceAndLabelPattern) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  // The empty label must be left out by the "A-*" pattern but still be counted when only a date is
  // given.
  for (const char* label : {"A-1", "A-2", "B-1", ""}) {
    LogContext context;
    context.label = label;
    // Complete receives a different event object from Begin; the id alone ties the two steps
    // together.
    log->Complete(log->Begin(context, WriteEvent()), WriteEvent());
  }
  LogFilter by_label;
  by_label.label_glob = "A-*";
  std::vector<LogRecord> a = All(*log, by_label);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].label, "A-1");
  EXPECT_EQ(a[1].label, "A-2");

  LogFilter future;
  // A date without a time is accepted as the lower limit.
  future.since = "2999-01-01";
  EXPECT_TRUE(All(*log, future).empty());
  LogFilter past;
  past.since = "2000-01-01";
  EXPECT_EQ(All(*log, past).size(), 4u);
}

// A log of the first version gains the simulated mark, added last and false
// for the records it holds; records of a simulated controller are marked and
// can be left out.
TEST_F(CommissionLogTest, AnOlderLogIsMigratedAndSimulatedRecordsAreMarked) {
  {
    // Creates a file with the current schema; the log closes with this block, before the table is
    // altered from outside.
    auto log = OpenLog();
    ASSERT_TRUE(log);
    ASSERT_GT(log->Begin(LogContext{"OLD-1"}, WriteEvent()), 0);
  }
  const fs::path file = dir_.path() / kCommissionLogName;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(PathToUtf8(file).c_str(), &db), SQLITE_OK);
  // Turns the file back into one of version 1: the column and the index are removed and
  // user_version is reset, so the next OpenLog has to migrate it with OLD-1 already inside.
  ASSERT_EQ(sqlite3_exec(db,
                         "ALTER TABLE records DROP COLUMN simulated; DROP INDEX records_label; "
                         "PRAGMA user_version = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  auto log = OpenLog();
  ASSERT_TRUE(log);
  // The mark is part of the context, not of the event, so it is fixed when the record is begun.
  LogContext demo{"DEMO-1"};
  demo.simulated = true;
  ASSERT_GT(log->Begin(demo, WriteEvent()), 0);
  ASSERT_GT(log->Begin(LogContext{"REAL-1"}, WriteEvent()), 0);

  const std::vector<LogRecord> records = All(*log);
  // Records come back in the order they were written, which the indexes below rely on.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].label, "OLD-1");
  EXPECT_FALSE(records[0].simulated);
  EXPECT_TRUE(records[1].simulated);
  EXPECT_FALSE(records[2].simulated);
  LogFilter real_only;
  real_only.without_simulated = true;
  const std::vector<LogRecord> real = All(*log, real_only);
  ASSERT_EQ(real.size(), 2u);
  EXPECT_EQ(real[0].label, "OLD-1");
  EXPECT_EQ(real[1].label, "REAL-1");
  // LogColumns and LogValues run in parallel, so the last name and the last value belong together.
  // As text the mark is "1", while JSON carries a real boolean.
  EXPECT_EQ(LogColumns().back(), "simulated");
  EXPECT_EQ(LogValues(records[1]).back(), "1");
  EXPECT_EQ(nlohmann::json::parse(LogToJson(records))[1]["simulated"], true);

  ASSERT_EQ(sqlite3_open(PathToUtf8(file).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // cid is the position of a column, so the first row in descending order is the last column.
  // SQLite can add a column only at the end of a table, so a new table must also keep this one
  // last to match a migrated file.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('records') ORDER BY cid DESC",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "simulated");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The window's log marks what it sends to its simulated controller, also
// when that is decided after the log was opened.
TEST_F(CommissionLogTest, TheDeferredLogMarksSimulatedRecords) {
  DeferredLog deferred(dir_.path(), nullptr, nullptr);
  // AboutToSend and Done mirror Begin and Complete: what the first returns is handed to the
  // second.
  deferred.Done(deferred.AboutToSend(WriteEvent()), WriteEvent());
  deferred.set_simulated(true);
  deferred.Done(deferred.AboutToSend(WriteEvent()), WriteEvent());
  ASSERT_NE(deferred.Get(), nullptr);
  const std::vector<LogRecord> records = All(*deferred.Get());
  ASSERT_EQ(records.size(), 2u);
  // Switching the mark on affects only records begun afterwards; the one already stored stays as
  // it was.
  EXPECT_FALSE(records[0].simulated);
  EXPECT_TRUE(records[1].simulated);
}

// Stored words are shown in the current language; the stored value is the
// English form, and other text passes unchanged.
TEST_F(CommissionLogTest, StoredWordsAreShownInTheWindowsLanguage) {
  // The last two rows are not stored words: a port name and an empty text must come back unchanged
  // in both languages.
  const struct {
    const char* stored;
    const char* chinese;
  } kCases[] = {{"write", "写入"},   {"read", "读取"},   {"done", "已完成"},
                {"pending", "待完成"}, {"ok", "正常"},   {"failed", "未成功"},
                {"mismatch", "不一致"}, {"/dev/pts/3", "/dev/pts/3"}, {"", ""}};
  for (const auto& c : kCases) {
    SetLanguage(Language::kChinese);
    EXPECT_EQ(LogValueShown(c.stored), c.chinese) << c.stored;
    SetLanguage(Language::kEnglish);
    EXPECT_EQ(LogValueShown(c.stored), c.stored) << c.stored;
  }
  // The language is global to the program, so it is set back for the tests that expect Chinese
  // messages. A failed EXPECT does not leave the loop, so this line is still reached.
  SetLanguage(Language::kChinese);
}

TEST_F(CommissionLogTest, SchemaIsVersionedAndANewerOneIsRefused) {
  { ASSERT_TRUE(OpenLog()); }
  const fs::path file = dir_.path() / kCommissionLogName;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(PathToUtf8(file).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kCommissionLogSchema);
  sqlite3_finalize(stmt);
  // WAL mode is recorded in the database file, so this plain connection sees what the log chose.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // A program cannot know what a newer layout holds, so Open must fail instead of using the file,
  // and the message has to name the version it found.
  const Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path());
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.message().find("99"), std::string::npos) << opened.message();
}

TEST_F(CommissionLogTest, AFailedWriteIsReportedAtOnce) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  std::vector<std::string> told;
  // Collects the messages in order, so the checks below can match each one to the call that
  // failed.
  log->set_error_sink([&told](const std::string& message) { told.push_back(message); });
  // A record that is not there cannot be completed.
  EXPECT_FALSE(log->Complete(12345, WriteEvent()));
  // The table is gone behind the log's back: neither step can be written.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(PathToUtf8(dir_.path() / kCommissionLogName).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE records", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The id is -1 here, and the message carries SQLite's own text.
  EXPECT_EQ(log->Begin({}, WriteEvent()), -1);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("12345"), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("no such table"), std::string::npos) << told[1];
  // Both failures count, also the unknown id. SQL does not treat an update that matches no row as
  // an error, so the log has to notice that case itself.
  EXPECT_EQ(log->error_count(), 2);
}

// Profile hashes: the standard test messages, including ones that end at and
// across the 64-byte block boundary where padding goes wrong.
TEST(Sha256HexTest, MatchesTheStandardDigests) {
  // The third message has 56 bytes: with the mark byte and the 8-byte length that makes 65, one
  // more than a block, so the padding spills into a second one. A million bytes are exactly 15625
  // blocks, so there the padding fills a block of its own.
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

// A cell that starts with =, +, -, @ or a tab gets an apostrophe so that a spreadsheet takes it as
// text. Quoting comes after that, which puts the apostrophe inside the quotes. The rule looks at
// the first character only, so "-2" is changed as well.
TEST(LogExportTest, CsvCellsAreQuotedAndFormulasDefused) {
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
  // Built from LogColumns, so the header check follows a new column by itself; the row check below
  // names the last four values and does not.
  for (const std::string& c : LogColumns()) header += (header.empty() ? "" : ",") + c;
  EXPECT_EQ(csv.substr(0, header_end), header);
  EXPECT_NE(csv.find(",'=A1,\"x,y\",1,0\r\n"), std::string::npos) << csv;  // synced, simulated

  const nlohmann::json json = nlohmann::json::parse(LogToJson({r}));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["id"], 7);
  EXPECT_EQ(json[0]["type_code"], 9);
  EXPECT_EQ(json[0]["synced"], true);
  EXPECT_EQ(json[0]["label"], "=A1");  // JSON keeps the text as it is
  EXPECT_EQ(json[0].size(), LogColumns().size());
}


// Written a record at a time, the JSON is byte for byte the document
// nlohmann::json writes whole (as the listing did before): escapes,
// Chinese, control characters and bytes that are not UTF-8 alike; the
// table keeps its cells on one line.
TEST(LogExportTest, RecordByRecordIsTheSameTextAsTheWholeDocument) {
  // The bytes \xff and \xfe never occur in UTF-8, and \xe5\x86 is a three-byte character cut off
  // after two, so these rows test replacement in the middle and at the end of a text.
  const char* const texts[] = {"写入成功!",     "say \"hi\"\\",   "two\nlines\tand\rtab",
                               "\x01\x1f\x7f", "bad \xff\xfe utf", "\xe5\x86",
                               "",              "R3-017",         "€ 5,00"};
  std::vector<LogRecord> records;
  for (const char* text : texts) {
    LogRecord r;
    r.id = static_cast<std::int64_t>(records.size()) + 1;
    r.uid = std::string(32, 'a');
    r.state = "done";
    r.result = "ok";
    r.command = "write";
    r.started_utc = "2026-05-01T10:00:00.000Z";
    r.outcome = text;
    r.label = text;
    r.note = text;
    r.differences = text;
    r.type_code = -3;
    // Together with the next line this gives all four combinations: index 0 has both marks, 1
    // neither, 2 only synced and 3 only simulated.
    r.synced = records.size() % 2 == 0;
    r.simulated = records.size() % 3 == 0;
    records.push_back(r);
  }
  // Several records, one and none: the cases in which separators and the closing bracket differ.
  for (const std::vector<LogRecord>& set :
       {records, std::vector<LogRecord>{records[0]}, std::vector<LogRecord>{}}) {
    const std::string json = LogToJson(set);
    // The ordered type keeps members as they stand in the text. The plain json type sorts them by
    // name, and its dump would not match byte for byte.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(json);
    EXPECT_EQ(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", json);
    ASSERT_EQ(document.size(), set.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
      EXPECT_EQ(document[i]["id"], set[i].id);
      EXPECT_EQ(document[i]["simulated"], set[i].simulated);
      EXPECT_EQ(document[i]["type_code"], -3);
    }
  }
  EXPECT_EQ(LogToJson({}), "[]\n");
  const nlohmann::json parsed = nlohmann::json::parse(LogToJson(records));
  EXPECT_EQ(parsed[1]["label"], "say \"hi\"\\");
  EXPECT_EQ(parsed[3]["label"], "\x01\x1f\x7f");
  EXPECT_EQ(parsed[4]["label"], "bad \xef\xbf\xbd\xef\xbf\xbd utf");  // replaced, not lost
  EXPECT_EQ(parsed[0].size(), LogColumns().size());

  // Index 2 holds the text with line breaks and a tab, which become spaces. Index 6 holds the
  // empty one, shown as "-" like the port that was never set.
  const std::string table = LogToTable({records[2], records[6]});
  EXPECT_EQ(table,
            "id\ttime\tstate\tresult\tcommand\tport\tlabel\ttype\toutcome\n"
            "3\t2026-05-01T10:00:00.000Z\tdone\tok\twrite\t-\ttwo lines and tab\t-3\t"
            "two lines and tab\n"
            "7\t2026-05-01T10:00:00.000Z\tdone\tok\twrite\t-\t-\t-3\t-\n");
  std::string header;
  for (const std::string& column : LogColumns()) header += (header.empty() ? "" : ",") + column;
  // Without records the CSV still has its header line, whereas the JSON is an empty array.
  EXPECT_EQ(LogToCsv({}), header + "\r\n");
}

// A long export goes out in pieces of bounded size that add up to the
// whole; when the output refuses a piece the reading stops and says so.
TEST_F(CommissionLogTest, AnExportGoesOutInPiecesAndStopsWhenRefused) {
  auto log = OpenLog();
  ASSERT_TRUE(log);
  // The labels alone come to more than 600 times 200, or 120000 bytes, which is above the 81920
  // allowed for one piece below, so each format has to be split.
  for (int i = 0; i < 600; ++i) {
    CommandEvent event = WriteEvent();
    const FrameBuffer read = BuildReadFrame(*PackFactoryCode(kDefaultStartCode), kNoNewCode);
    // The buffer may be longer than the frame, so only the first kReadFrameLength bytes are taken
    // as the request.
    event.request.assign(read.begin(), read.begin() + kReadFrameLength);  // nothing to sync
    event.ok = true;
    event.outcome = "读取成功";
    // Long labels: even the table is several pieces long.
    const std::string label = "P-" + std::to_string(i) + std::string(200, 'x');
    log->Complete(log->Begin(LogContext{label}, event), event);
  }
  Result<std::unique_ptr<LogReader>> reader = log->OpenReader();
  ASSERT_TRUE(reader) << reader.message();
  for (const LogFormat format : {LogFormat::kTable, LogFormat::kCsv, LogFormat::kJson}) {
    std::vector<std::string> pieces;
    std::uint64_t count = 0;
    const Status exported = ExportLog(
        **reader, {}, {}, format,
        [&pieces](std::string_view piece) {
          pieces.emplace_back(piece);
          return true;
        },
        &count);
    ASSERT_TRUE(exported) << exported.message;
    EXPECT_EQ(count, 600u);
    EXPECT_GT(pieces.size(), 1u);
    std::string whole;
    for (const std::string& piece : pieces) {
      EXPECT_LT(piece.size(), 80u * 1024u);
      whole += piece;
    }
    // Joined together, the pieces must equal the text built in one go from the same records.
    EXPECT_EQ(whole, LogToText(format, All(*log)));

    int taken = 0;
    // Accepts the first piece and refuses the second. That taken stays at 2 shows the sink is not
    // called again after a refusal, and the lower count that not all records were read.
    const Status refused = ExportLog(
        **reader, {}, {}, format, [&taken](std::string_view) { return ++taken < 2; }, &count);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message.find("无法写出导出的数据"), std::string::npos) << refused.message;
    EXPECT_EQ(taken, 2);
    EXPECT_LT(count, 600u);
  }
}

// A file written in pieces replaces its target only when every piece was
// written and the producer succeeded; otherwise the old file stays and no
// temporary file is left behind.
TEST_F(CommissionLogTest, AFileWrittenInPiecesReplacesItsTargetOnlyWhenComplete) {
  const fs::path target = dir_.path() / "records.csv";
  ASSERT_TRUE(WriteFileAtomically(target, std::string("old\n")));
  // Both pieces are written here and only the producer's own status is a failure; that alone must
  // keep the old file, and its message must come through unchanged.
  const Status failed = WriteFileAtomically(target, [](const TextSink& write) {
    write("new, ");
    write("half");
    return Status::Fail("the log went away");
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message, "the log went away");
  std::string text;
  ASSERT_TRUE(ReadSmallFile(target, 1024, &text));
  EXPECT_EQ(text, "old\n");
  // No log is opened in this test, so the target is the only entry expected; a temporary file left
  // behind would be a second.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(WriteFileAtomically(target, [](const TextSink& write) {
    // The && skips the second piece once the first is refused, and a refusal of either becomes a
    // failed status.
    return write("new, ") && write("whole\n") ? Status::Ok() : Status::Fail("refused");
  }));
  ASSERT_TRUE(ReadSmallFile(target, 1024, &text));
  EXPECT_EQ(text, "new, whole\n");
}

}  // namespace
}  // namespace brantel

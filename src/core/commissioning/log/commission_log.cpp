/*
 * Writes one database row per device command and keeps it current through the command's life.
 * Begin inserts the row as pending, SetPort updates its port while it is pending, and Complete
 * fills in the result and clears the synced flag, which MarkSynced later sets for delivered rows.
 * Open must succeed first: it prepares the file, configures the connection and migrates the schema
 * before handing out the object. One connection and one mutex serve all callers, so the public
 * methods that touch the connection take the lock, while the private helpers run under it or
 * during Open.
 */
#include "commissioning/log/commission_log.h"

#include <sqlite3.h>

#include <cctype>
#include <system_error>
#include <utility>

#include "base/text_util.h"
#include "base/utc_time.h"
#include "commissioning/log/log_system.h"
#include "commissioning/log/sqlite_statement.h"
#include "i18n/tr.h"
#include "link/frame.h"
#include "link/port_list.h"
#include "platform/text.h"

namespace brantel {

namespace fs = std::filesystem;

namespace {

// 128 random bits as 32 hex digits: the record's key across machines.
std::string NewUid() {
  std::uint8_t bytes[16] = {};
  log_system::RandomBytes(bytes, sizeof bytes);
  return HexString(std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
}

// An empty list gives empty text, and no newline follows the last line.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// A failed command is "failed" whatever its verification said. Only a command that went through is
// looked at further: verify "mismatch" gives "mismatch", and anything else, including an empty
// verify, gives "ok".
std::string ResultOf(const CommandEvent& event) {
  if (!event.ok) return "failed";
  return event.verify == "mismatch" ? "mismatch" : "ok";
}

// Databases already in use have run this step and will not run it again, so a change to the table
// belongs in a new version step. The id column is SQLite's row id, which is what Begin returns. A
// new row starts with synced 0, and the partial index holds just such rows, so it stays small
// however long the log grows.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE records (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  state TEXT NOT NULL,
  result TEXT NOT NULL DEFAULT '',
  started_utc TEXT NOT NULL,
  finished_utc TEXT NOT NULL DEFAULT '',
  host TEXT NOT NULL DEFAULT '',
  user TEXT NOT NULL DEFAULT '',
  command TEXT NOT NULL,
  port TEXT NOT NULL DEFAULT '',
  adapter_serial TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  page TEXT NOT NULL DEFAULT '',
  type_code INTEGER NOT NULL DEFAULT 0,
  profile TEXT NOT NULL DEFAULT '',
  profile_hash TEXT NOT NULL DEFAULT '',
  sent_hex TEXT NOT NULL DEFAULT '',
  reply_hex TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL DEFAULT '',
  verify TEXT NOT NULL DEFAULT '',
  differences TEXT NOT NULL DEFAULT '',
  firmware TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX records_started ON records(started_utc);
CREATE INDEX records_unsynced ON records(synced) WHERE synced = 0;
)sql";

// Version 2: records of a simulated controller are marked.
constexpr const char* kSchemaV2 = R"sql(
ALTER TABLE records ADD COLUMN simulated INTEGER NOT NULL DEFAULT 0;
)sql";

// Version 3: a label is found through an index (one pole's history, a
// pattern's literal beginning), as the start time has been since version 1.
constexpr const char* kSchemaV3 = R"sql(
CREATE INDEX IF NOT EXISTS records_started ON records(started_utc);
CREATE INDEX IF NOT EXISTS records_label ON records(label);
)sql";

}  // namespace


// The digest is joined without separators and lowered afterwards, so the result does not depend on
// the letter case HexBytes produces.
std::string Sha256Hex(const std::string& data) {
  log_system::Sha256Digest digest{};
  if (!log_system::Sha256(data, &digest)) return "";
  std::string hex = HexBytes(digest.data(), digest.size(), "");
  for (char& ch : hex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

// Byte i of the request takes up characters 2i and 2i+1 of the hex text, so byte 3 is masked at
// characters 6 and 7. The loop also stops at the end of the request, so a short one is masked as
// far as it reaches.
std::string MaskedRequestHex(const std::vector<std::uint8_t>& request) {
  std::string hex = HexString(request);
  for (std::size_t i = kCurrentCodeAt; i < kCodesEnd && i < request.size(); ++i) {
    hex.replace(i * 2, 2, "**");
  }
  // The last byte gets its own mask only when the request extends beyond the codes; otherwise the
  // loop has already dealt with whatever code bytes there were.
  if (request.size() > kCodesEnd) hex.replace(hex.size() - 2, 2, "**");
  return hex;
}

// SQLite keeps the primary code in the low byte of an extended one: SQLITE_IOERR_WRITE is 778, and
// 778 & 0xff is 10, SQLITE_IOERR. A full disk is tested first because it may also arrive as a
// general I/O error whose system error tells the real cause.
std::string LogFailureReason(int extended_code, int system_errno, const std::string& message) {
  const int primary = extended_code & 0xff;
  if (primary == SQLITE_FULL || log_system::IsDiskFull(system_errno)) return Tr("磁盘已满");
  // A system error of 0 means the system reported nothing, so SQLite's own message is the better
  // one then.
  if (system_errno != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR ||
                            primary == SQLITE_READONLY)) {
    return log_system::SystemErrorText(system_errno);
  }
  return message;
}

namespace {

// Describes the last error the connection recorded; another statement run in between replaces it.
std::string ReasonOf(sqlite3* db) {
  return LogFailureReason(sqlite3_extended_errcode(db), sqlite3_system_errno(db),
                          sqlite3_errmsg(db));
}

}  // namespace

std::string AdapterSerial(const std::string& device) {
  if (device.empty()) return "";
  return DescribeDevice(device, SystemRootsFromEnvironment()).serial;
}

// Every failure comes back as a Status with the path in its message, and no half-configured log is
// returned. The order matters: folder, file with its permissions, SQLite connection, settings,
// then schema.
Result<std::unique_ptr<CommissionLog>> CommissionLog::Open(const fs::path& data_root) {
  const fs::path folder = CommissionLogFolder(data_root);
  const fs::path path = folder / kCommissionLogName;
  const std::string name = PathToUtf8(path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return Status::Fail(Format(Tr("无法创建数据目录 %s: %s"), {PathToUtf8(folder), ec.message()}));
  }
  // The records name the factory-code positions only masked, but they are
  // still the crew's working record: owner access only, and the log is
  // never reached through a link (one there is named as such).
  std::unique_ptr<log_system::FileHold> hold;
  if (const std::string reason =
          log_system::PrepareLogFile(path, Tr("是符号链接，不会跟随"), &hold);
      !reason.empty()) {
    return Status::Fail(Format(Tr("无法打开配置记录 %s: %s"), {name, reason}));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                     SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it must still be closed.
    // The reason is copied out before that, since it is read from the connection; with no
    // connection at all, only the return code can explain the failure.
    std::string reason = db != nullptr ? ReasonOf(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Status::Fail(Format(Tr("无法打开配置记录 %s: %s"), {name, reason}));
  }
  // From here the object owns the connection, so the early return below closes it through the
  // destructor.
  std::unique_ptr<CommissionLog> log(new CommissionLog(db, path));
  // Set before the first statement, so that the settings and the migration also wait for another
  // program's lock instead of failing at once.
  sqlite3_busy_timeout(db, kLogBusyWaitMs);
  sqlite3_extended_result_codes(db, 1);
  // The write-ahead file stays when the log is closed: removing it means a
  // checkpoint and two syncs at every exit, and making it again a sync of the
  // folder at the next start. It is checkpointed as it fills instead.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // From here on each step runs only if the ones before it succeeded, and the first failure is
  // what Open returns.
  Status migrated = log->Exec("PRAGMA journal_mode=WAL");
  hold.reset();  // SQLite has the file open now
  if (migrated) migrated = log->Exec("PRAGMA synchronous=FULL");
  if (migrated) {
    const std::string limits = "PRAGMA wal_autocheckpoint=" + std::to_string(kLogCheckpointPages) +
                               "; PRAGMA journal_size_limit=" + std::to_string(kLogWalSizeLimit);
    migrated = log->Exec(limits.c_str());
  }
  if (migrated) migrated = log->Migrate();
  if (!migrated) return migrated;
  return log;
}

// Takes ownership of the connection. Host and user are looked up once here and written into every
// record of this log object.
CommissionLog::CommissionLog(sqlite3* db, fs::path path)
    : db_(db), path_(std::move(path)), host_(log_system::HostName()), user_(log_system::UserName()) {}

CommissionLog::~CommissionLog() { sqlite3_close(db_); }

// Takes no lock itself, so methods that already hold the mutex can call it. The text may hold
// several statements; SQLite stops at the first that fails.
Status CommissionLog::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason =
        LogFailureReason(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_),
                         error != nullptr ? error : sqlite3_errmsg(db_));
    // The message was allocated by SQLite and has been copied into the reason by now; freeing a
    // null pointer does nothing.
    sqlite3_free(error);
    return Status::Fail(Format(Tr("配置记录 %s: %s"), {PathToUtf8(path_), reason}));
  }
  return Status::Ok();
}

// Schema versions live in PRAGMA user_version; each step moves one version
// up inside one transaction.
Status CommissionLog::Migrate() {
  // A log of the current version is opened without taking the write lock,
  // so that another program writing to it does not hold up the start.
  if (UserVersion() == kCommissionLogSchema) return Status::Ok();
  if (Status s = Exec("BEGIN IMMEDIATE"); !s) return s;
  // The version is read again under the write lock, because another program may have migrated the
  // log between the first check and this point.
  const int version = UserVersion();
  Status s;
  if (version > kCommissionLogSchema) {
    s = Status::Fail(
        Format(Tr("配置记录 %s 的格式版本 %s 比本程序新（%s）"),
               {PathToUtf8(path_), std::to_string(version), std::to_string(kCommissionLogSchema)}));
  }
  // The steps are consecutive tests, not alternatives: a new database at version 0 runs all three,
  // while one at version 2 runs only the last.
  if (s && version < 1) {
    s = Exec(kSchemaV1);
    if (s) s = Exec("PRAGMA user_version = 1");
  }
  if (s && version < 2) {
    s = Exec(kSchemaV2);
    if (s) s = Exec("PRAGMA user_version = 2");
  }
  if (s && version < 3) {
    s = Exec(kSchemaV3);
    if (s) s = Exec("PRAGMA user_version = 3");
  }
  if (!s) {
    // user_version is rolled back together with the tables, so a failed migration leaves the log
    // at the version it had.
    Exec("ROLLBACK");
    return s;
  }
  return Exec("COMMIT");
}

// A new database reads as 0, and so does a failed read. In the second case Migrate starts from the
// first step, where creating an existing table fails and the whole migration is rolled back.
int CommissionLog::UserVersion() {
  Statement read(db_, "PRAGMA user_version");
  if (read.ok() && read.Step() == SQLITE_ROW) return static_cast<int>(read.Int(0));
  return 0;
}

void CommissionLog::set_error_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  error_sink_ = std::move(sink);
}

int CommissionLog::error_count() const {
  std::lock_guard lock(mutex_);
  return error_count_;
}

// The caller must hold the mutex. The sink runs under it too, so it must not call back into a
// method of this log that locks, error_count included. The text in `what` arrives untranslated and
// is translated here.
void CommissionLog::Fail(const std::string& what) {
  ++error_count_;
  const std::string message =
      Format(Tr("无法写入配置记录 %s: %s: %s"), {PathToUtf8(path_), Tr(what), ReasonOf(db_)});
  if (error_sink_) error_sink_(message);
}

// While it lives, commits of the log's connection do not wait for the disk
// when `relaxed` (they still survive the program's end, killed or not).
class CommissionLog::RelaxedSync {
 public:
  // The setting belongs to the whole connection, so the mutex must be held for as long as this
  // object lives. SQLite refuses to change it inside a transaction, so it must not be created
  // between BEGIN and COMMIT.
  RelaxedSync(CommissionLog& log, bool relaxed) : log_(log), relaxed_(relaxed) {
    if (relaxed_) log_.Exec("PRAGMA synchronous=NORMAL");
  }
  ~RelaxedSync() {
    if (relaxed_) log_.Exec("PRAGMA synchronous=FULL");
  }
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  CommissionLog& log_;
  const bool relaxed_;
};

std::int64_t CommissionLog::Begin(const LogContext& context, const CommandEvent& event) {
  std::lock_guard lock(mutex_);
  const bool plain_read = !RequestChangesController(event.request.data(), event.request.size());
  Statement insert(db_,
                   "INSERT INTO records (uid, state, started_utc, host, user, command, port, "
                   "model, page, type_code, profile, profile_hash, sent_hex, label, note, simulated) "
                   "VALUES (?1, 'pending', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                   "?15)");
  if (!insert.ok()) {
    Fail(N_("准备记录"));
    return -1;
  }
  insert.Bind(1, NewUid());
  insert.Bind(2, UtcNow(UtcPrecision::kMilliseconds));
  insert.Bind(3, host_);
  insert.Bind(4, user_);
  insert.Bind(5, event.command);
  insert.Bind(6, event.device);
  insert.Bind(7, event.model);
  insert.Bind(8, event.page_class);
  insert.Bind(9, static_cast<std::int64_t>(event.type_code));
  insert.Bind(10, context.profile_name);
  insert.Bind(11, context.profile_hash);
  // Masking happens before binding, so the codes of the request do not reach the database file in
  // this column.
  insert.Bind(12, MaskedRequestHex(event.request));
  insert.Bind(13, context.label);
  insert.Bind(14, context.note);
  insert.Bind(15, static_cast<std::int64_t>(context.simulated ? 1 : 0));
  // A single statement outside BEGIN is its own transaction. The request
  // waits for it a short while only: a write is not sent unrecorded.
  sqlite3_busy_timeout(db_, kPendingBusyWaitMs);
  int rc;
  {
    RelaxedSync sync(*this, plain_read);
    rc = insert.Step();
  }
  // The long wait is restored before the result is examined, so it applies again after a failure
  // as well.
  sqlite3_busy_timeout(db_, kLogBusyWaitMs);
  if (rc != SQLITE_DONE) {
    Fail(N_("插入待完成记录"));
    // Extended result codes are on, so a lock conflict may carry a detail in its upper bits:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
    return (rc & 0xff) == SQLITE_BUSY ? kRecordBlocked : -1;
  }
  // The row id is the connection's latest insert; the mutex keeps another worker's insert from
  // coming in between.
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  // Remembered so that SetPort can skip the disk sync for this record too; Complete removes it
  // again.
  if (plain_read) unsynced_pending_.insert(id);
  return id;
}

bool CommissionLog::SetPort(std::int64_t id, const std::string& device) {
  std::lock_guard lock(mutex_);
  // The state condition keeps a finished record's port from being overwritten by a late call.
  Statement update(db_, "UPDATE records SET port = ?2 WHERE id = ?1 AND state = 'pending'");
  if (!update.ok()) {
    Fail(N_("准备记录"));
    return false;
  }
  update.Bind(1, id);
  update.Bind(2, device);
  RelaxedSync sync(*this, unsynced_pending_.count(id) != 0);
  if (update.Step() != SQLITE_DONE) {
    Fail(N_("更新待完成记录"));
    return false;
  }
  return true;
}

bool CommissionLog::Complete(std::int64_t id, const CommandEvent& event) {
  // Read outside the lock: sysfs may be slow.
  const std::string serial = AdapterSerial(event.device);
  const int firmware = FirmwareVersion(event.reply);
  std::lock_guard lock(mutex_);
  // Dropped whether or not the update below succeeds, so the set does not grow with commands that
  // have ended.
  unsynced_pending_.erase(id);
  // The completion need not be synced now (see the header): it goes to disk
  // with the next synced record, or stays pending after a power cut.
  RelaxedSync sync(*this, true);
  // Setting synced back to 0 puts the record in the outbox again even if its pending form was
  // already delivered, so the central copy receives the result.
  Statement update(db_,
                   "UPDATE records SET state = 'done', result = ?2, finished_utc = ?3, "
                   "port = ?4, adapter_serial = ?5, type_code = ?6, reply_hex = ?7, "
                   "outcome = ?8, verify = ?9, differences = ?10, firmware = ?11, synced = 0 "
                   "WHERE id = ?1");
  if (!update.ok()) {
    Fail(N_("准备记录"));
    return false;
  }
  update.Bind(1, id);
  update.Bind(2, ResultOf(event));
  update.Bind(3, UtcNow(UtcPrecision::kMilliseconds));
  update.Bind(4, event.device);
  update.Bind(5, serial);
  update.Bind(6, static_cast<std::int64_t>(event.type_code));
  update.Bind(7, HexString(event.reply));
  update.Bind(8, event.outcome);
  update.Bind(9, event.verify);
  update.Bind(10, Join(event.differences));
  // A negative number is stored as empty text, which keeps it distinct from a version 0, stored as
  // "0".
  update.Bind(11, firmware < 0 ? std::string() : std::to_string(firmware));
  if (update.Step() != SQLITE_DONE) {
    Fail(N_("完成记录"));
    return false;
  }
  // An UPDATE that matches no row still ends with SQLITE_DONE, so only the change count shows that
  // the id does not exist. The error is counted and reported by hand because SQLite has no failure
  // reason for Fail to add.
  if (sqlite3_changes(db_) != 1) {
    ++error_count_;
    if (error_sink_)
      error_sink_(Format(Tr("无法完成配置记录 %s: 记录不存在"), {std::to_string(id)}));
    return false;
  }
  return true;
}

// Reads over the log's own connection with the mutex held throughout, so commands that want to
// write a record wait until the last row is copied.
Result<std::vector<LogRecord>> CommissionLog::Query(const LogFilter& filter) {
  std::lock_guard lock(mutex_);
  std::vector<LogRecord> records;
  LogReader reader(db_, path_);
  Status read = reader.ForEach(filter, LogOrder{}, [&records](const LogRecord& record) {
    records.push_back(record);
    return true;
  });
  if (!read) return read;
  return records;
}

// Needs no lock: it uses only the path, which does not change after construction.
Result<std::unique_ptr<LogReader>> CommissionLog::OpenReader() const {
  return LogReader::Open(path_);
}

Result<std::set<std::string>> CommissionLog::WrittenLabels() {
  std::lock_guard lock(mutex_);
  std::set<std::string> labels;
  Statement select(db_,
                   "SELECT DISTINCT label FROM records WHERE command = 'write' AND label <> ''");
  // Starting from an error lets a statement that could not be prepared take the same failure path
  // as a read that breaks off. Labels gathered up to then are dropped, so a partial set is not
  // mistaken for the full one.
  int rc = SQLITE_ERROR;
  if (select.ok()) {
    while ((rc = select.Step()) == SQLITE_ROW) labels.insert(select.Text(0));
  }
  if (rc != SQLITE_DONE) {
    return Status::Fail(
        Format(Tr("无法读取配置记录 %s: %s"), {PathToUtf8(path_), ReasonOf(db_)}));
  }
  return labels;
}

Status CommissionLog::MarkSynced(
    const std::vector<std::pair<std::int64_t, std::string>>& id_and_state) {
  std::lock_guard lock(mutex_);
  if (Status s = Exec("BEGIN IMMEDIATE"); !s) return s;
  // If a record was sent as pending and completed before this runs, its state is now 'done', the
  // condition matches no row and synced stays 0. That is not treated as an error.
  Statement update(db_, "UPDATE records SET synced = 1 WHERE id = ?1 AND state = ?2");
  for (const auto& [id, state] : id_and_state) {
    // SQLite rejects new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(update.get());
    update.Bind(1, id);
    update.Bind(2, state);
    if (!update.ok() || update.Step() != SQLITE_DONE) {
      // Copied before the rollback, which would replace the connection's last error. After it no
      // record of this batch is marked, so all of them stay in the outbox.
      const std::string reason = sqlite3_errmsg(db_);
      Exec("ROLLBACK");
      return Status::Fail(Format(Tr("无法更新配置记录 %s: %s"), {PathToUtf8(path_), reason}));
    }
  }
  return Exec("COMMIT");
}

}  // namespace brantel

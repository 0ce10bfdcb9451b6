/*
 * Stores monitor samples in a SQLite file as they arrive and exports such a file as CSV or JSON
 * lines. Add only queues a sample in memory; the writer thread, or a caller through Flush, takes
 * the whole queue and writes it in one transaction. `mutex` covers the queue, the kept failure and
 * the closing flag, `db_mutex` the writing and its count, and the two are not held together. The
 * first failure kept ends the recording: samples added later are dropped. Close stops the writer
 * before it writes what is still queued.
 */
#include "commissioning/log/monitor_recording.h"

#include <sqlite3.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "commissioning/log/log_system.h"
#include "commissioning/log/sqlite_statement.h"
#include "commissioning/monitor_format.h"
#include "i18n/tr.h"
#include "platform/text.h"

namespace brantel {
namespace fs = std::filesystem;
namespace {

// Marks a SQLite file as a monitor recording ("BRMN").
constexpr std::int32_t kRecordingApplicationId = 0x42524D4E;
constexpr int kRecordingSchema = 1;

// A samples row is one of two kinds: values (type, layout and v set) or a gap (gap and reason set,
// the others NULL). Names and units sit once in layouts, so a row carries just an id and packed
// numbers. The export orders by the implicit rowid, so samples has to stay a rowid table.
constexpr const char* kSchema = R"sql(
CREATE TABLE series (
  id INTEGER PRIMARY KEY,
  port INTEGER NOT NULL,
  device TEXT NOT NULL,
  label TEXT NOT NULL,
  UNIQUE (port, device, label)
);
CREATE TABLE layouts (
  id INTEGER PRIMARY KEY,
  fields TEXT NOT NULL UNIQUE
);
CREATE TABLE samples (
  t INTEGER NOT NULL,
  series INTEGER NOT NULL REFERENCES series (id),
  type INTEGER,
  layout INTEGER REFERENCES layouts (id),
  v BLOB,
  gap TEXT,
  reason TEXT
);
)sql";

// A measurement set as stored once: "name\tunit\tdecimals" lines.
std::string LayoutText(const std::vector<Measurement>& values) {
  // This text is also the unique key of a layout, so a change in name, unit, decimals or order of
  // the measurements makes a new layouts row.
  std::string text;
  for (const Measurement& m : values) {
    text += m.name + '\t' + m.unit + '\t' + std::to_string(m.decimals) + '\n';
  }
  return text;
}

// The reverse of LayoutText, giving measurements without values for UnpackValues to fill. A line
// with fewer than two tabs is skipped.
std::vector<Measurement> ParseLayout(const std::string& text) {
  std::vector<Measurement> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 != std::string::npos) {
      Measurement m;
      m.name = line.substr(0, tab1);
      m.unit = line.substr(tab1 + 1, tab2 - tab1 - 1);
      m.decimals = std::atoi(line.c_str() + tab2 + 1);
      // Keeps the divisor UnpackValues gets from Scale between 1 and 1,000,000.
      if (m.decimals < 0 || m.decimals > 6) m.decimals = 0;
      out.push_back(std::move(m));
    }
    start = end + 1;
  }
  return out;
}

double Scale(int decimals) { return std::pow(10.0, decimals); }

// Each value as a varint of its zig-zagged count of 10^-decimals units,
// plus one; 0 is a measurement without a value (no temperature sensor).
std::string PackValues(const std::vector<Measurement>& values) {
  std::string bytes;
  for (const Measurement& m : values) {
    // Stays 0 for a missing value, which is why real values are shifted up by one: a reading of 0
    // gets code 1.
    std::uint64_t code = 0;
    if (m.value) {
      // With one decimal, 21.5 becomes 215 units, zig-zag 430, code 431, bytes AF 03. And -0.5
      // becomes -5 units, zig-zag 9, code 10, the single byte 0A. Zig-zag keeps small negative
      // numbers as short as small positive ones.
      const std::int64_t units = std::llround(*m.value * Scale(m.decimals));
      code = ((static_cast<std::uint64_t>(units) << 1) ^ static_cast<std::uint64_t>(units >> 63)) + 1;
    }
    // Seven bits a byte, lowest first; the high bit says another byte follows. The do-while makes
    // sure that code 0 still takes one byte.
    do {
      std::uint8_t byte = code & 0x7F;
      code >>= 7;
      if (code != 0) byte |= 0x80;
      bytes.push_back(static_cast<char>(byte));
    } while (code != 0);
  }
  return bytes;
}

// Fills the values of `layout` from `bytes`; false when the bytes do not fit.
bool UnpackValues(const std::string& bytes, std::vector<Measurement>& layout) {
  std::size_t at = 0;
  for (Measurement& m : layout) {
    std::uint64_t code = 0;
    int shift = 0;
    for (;;) {
      // Stops at bytes that end within a number and at a number of more than ten bytes, whose
      // shift would reach 70 and be undefined for 64 bits.
      if (at >= bytes.size() || shift > 63) return false;
      const auto byte = static_cast<std::uint8_t>(bytes[at++]);
      code |= std::uint64_t{byte & 0x7Fu} << shift;
      shift += 7;
      if ((byte & 0x80) == 0) break;
    }
    if (code == 0) {
      m.value.reset();
    } else {
      const std::uint64_t z = code - 1;
      // Undoes the zig-zag: the lowest bit becomes a mask of all ones or all zeros. For z = 9 that
      // is 4 XOR -1 = -5; for z = 430 it is 215 XOR 0 = 215.
      const auto units = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
      m.value = static_cast<double>(units) / Scale(m.decimals);
    }
  }
  // Bytes left over mean the blob was packed for another layout, so they count as a failure too.
  return at == bytes.size();
}

// The unit of samples.t, of the prune cutoff and of the export; fractions of a millisecond are
// dropped.
std::int64_t UtcMillis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// SQLite leaves the handle null when it cannot allocate one; the text then comes from the result
// code alone.
std::string ErrorOf(sqlite3* db, int rc) {
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

Status Exec(sqlite3* db, const fs::path& path, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before sqlite3_free, since the message belongs to SQLite's allocator.
    const std::string reason = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return Status::Fail(Format(Tr("监测记录 %s: %s"), {PathToUtf8(path), reason}));
  }
  return Status::Ok();
}

std::int64_t PragmaInt(sqlite3* db, const char* sql) {
  Statement read(db, sql);
  return read.ok() && read.Step() == SQLITE_ROW ? read.Int(0) : -1;
}

// Whether the open file is a recording this program can read; a new, empty
// file is taken when `may_create`.
Status CheckRecording(sqlite3* db, const fs::path& path, bool may_create, bool* fresh) {
  *fresh = false;
  const std::int64_t app_id = PragmaInt(db, "PRAGMA application_id");
  const std::int64_t tables = PragmaInt(db, "SELECT count(*) FROM sqlite_master");
  if (app_id < 0 || tables < 0) {
    return Status::Fail(Format(Tr("监测记录 %s: %s"), {PathToUtf8(path), sqlite3_errmsg(db)}));
  }
  // Both must be 0: a database of another kind may have no application id either, but its tables
  // keep it from being taken over.
  if (app_id == 0 && tables == 0 && may_create) {
    *fresh = true;
    return Status::Ok();
  }
  if (app_id != kRecordingApplicationId) {
    return Status::Fail(Format(Tr("%s 不是监测记录文件"), {PathToUtf8(path)}));
  }
  if (PragmaInt(db, "PRAGMA user_version") > kRecordingSchema) {
    return Status::Fail(Format(Tr("监测记录 %s 来自更新的版本，无法使用"), {PathToUtf8(path)}));
  }
  return Status::Ok();
}

sqlite3* OpenDatabase(const fs::path& path, int flags, Status* status) {
  // A recording is never reached through a link (SQLite's no-follow flag
  // below holds only on POSIX).
  if (log_system::IsLink(path)) {
    *status = Status::Fail(Format(Tr("无法打开监测记录 %s: %s"),
                                  {PathToUtf8(path), Tr("是符号链接，不会跟随")}));
    return nullptr;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(PathToUtf8(path).c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  if (rc != SQLITE_OK) {
    *status = Status::Fail(
        Format(Tr("无法打开监测记录 %s: %s"), {PathToUtf8(path), ErrorOf(db, rc)}));
    // A failed open usually still hands back a handle, which has to be closed; closing null does
    // nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  *status = Status::Ok();
  return db;
}

}  // namespace

struct MonitorRecording::Impl {
  fs::path path;
  RecordingOptions options;
  sqlite3* db = nullptr;

  mutable std::mutex mutex;  // guards the queue, the status and the flags below
  std::condition_variable wake;
  std::vector<MonitorSample> queue;
  // Set once and not cleared: FlushQueued returns it without writing, and Add ignores samples from
  // then on.
  Status failure;
  bool closing = false;
  // Changed and read under db_mutex, not mutex, and raised only after a commit, so rolled-back
  // samples are not counted.
  std::uint64_t written = 0;
  std::thread writer;

  std::mutex db_mutex;  // one writer of the database at a time
  // Ids already looked up, so that IdOf runs only for a series or layout this object has not met
  // yet. Used under db_mutex.
  std::map<std::tuple<int, std::string, std::string>, std::int64_t> series_ids;
  std::map<std::string, std::int64_t> layout_ids;

  // The writer thread uses db, so it has to be joined before this runs; Close sees to that.
  ~Impl() { sqlite3_close(db); }

  Status Fail(const std::string& reason) {
    return Status::Fail(Format(Tr("无法写入监测记录 %s: %s"), {PathToUtf8(path), reason}));
  }

  // The id of a row found or inserted by a unique key.
  std::int64_t IdOf(const char* insert_sql, const char* select_sql,
                    const std::function<void(Statement&)>& bind) {
    // Insert first, then select: an ignored insert does not update SQLite's last insert id, so
    // only the select gives the right id in both cases. `bind` runs on both statements, so their
    // parameters must have the same numbers and meaning. -1 means failure.
    Statement insert(db, insert_sql);
    if (!insert.ok()) return -1;
    bind(insert);
    if (const int rc = insert.Step(); rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) return -1;
    Statement select(db, select_sql);
    if (!select.ok()) return -1;
    bind(select);
    return select.Step() == SQLITE_ROW ? select.Int(0) : -1;
  }

  // Writes the batch whole or not at all. The caller holds db_mutex, which also keeps a second
  // BEGIN off the shared connection.
  Status WriteBatch(const std::vector<MonitorSample>& batch) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the batch.
    if (Status begun = Exec(db, path, "BEGIN IMMEDIATE"); !begun) return begun;
    Statement insert(db,
                     "INSERT INTO samples (t, series, type, layout, v, gap, reason) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert.ok()) {
      const std::string reason = sqlite3_errmsg(db);
      Exec(db, path, "ROLLBACK");
      return Fail(reason);
    }
    bool all = true;
    for (const MonitorSample& s : batch) {
      // True again only at the end of the pass, so each break below leaves it false and leads to
      // the rollback.
      all = false;
      const auto key = std::make_tuple(s.port_number, s.device, s.label);
      auto series = series_ids.find(key);
      if (series == series_ids.end()) {
        const std::int64_t id = IdOf(
            "INSERT OR IGNORE INTO series (port, device, label) VALUES (?1, ?2, ?3)",
            "SELECT id FROM series WHERE port = ?1 AND device = ?2 AND label = ?3",
            [&s](Statement& st) {
              st.Bind(1, std::int64_t{s.port_number});
              st.Bind(2, s.device);
              st.Bind(3, s.label);
            });
        if (id < 0) break;
        series = series_ids.emplace(key, id).first;
      }
      // Each sample binds only the parameters of its kind, and the rest must be NULL: a gap left
      // from the sample before would make ExportRecording read a value row as a gap.
      insert.Reset();
      insert.Bind(1, UtcMillis(s.utc));
      insert.Bind(2, series->second);
      if (s.gap) {
        insert.Bind(6, s.gap_key);
        insert.Bind(7, s.gap_text);
      } else {
        const std::string layout = LayoutText(s.values);
        auto found = layout_ids.find(layout);
        if (found == layout_ids.end()) {
          const std::int64_t id =
              IdOf("INSERT OR IGNORE INTO layouts (fields) VALUES (?1)",
                   "SELECT id FROM layouts WHERE fields = ?1",
                   [&layout](Statement& st) { st.Bind(1, layout); });
          if (id < 0) break;
          found = layout_ids.emplace(layout, id).first;
        }
        insert.Bind(3, std::int64_t{s.type_code});
        insert.Bind(4, found->second);
        insert.BindBlob(5, PackValues(s.values));
      }
      if (insert.Step() != SQLITE_DONE) break;
      all = true;
    }
    if (all) {
      if (Status committed = Exec(db, path, "COMMIT"); !committed) {
        // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would then
        // fail.
        Exec(db, path, "ROLLBACK");
        return committed;
      }
      written += batch.size();
      return Status::Ok();
    }
    // Read before the ROLLBACK, which replaces the connection's error text.
    const std::string reason = sqlite3_errmsg(db);
    Exec(db, path, "ROLLBACK");
    return Fail(reason);
  }

  Status FlushQueued() {
    std::vector<MonitorSample> batch;
    {
      std::lock_guard lock(mutex);
      if (!failure.ok) return failure;
      // Taking the queue by swap keeps `mutex` free during the disk work, so Add does not wait for
      // SQLite. A batch that fails is not queued again.
      batch.swap(queue);
    }
    if (batch.empty()) return Status::Ok();
    Status result;
    {
      std::lock_guard db_lock(db_mutex);
      result = WriteBatch(batch);
    }
    std::lock_guard lock(mutex);
    if (!result && failure.ok) failure = result;
    return result;
  }

  Status PruneBefore(std::chrono::system_clock::time_point now) {
    // Zero or less keeps samples for good. Otherwise a day is 24 hours: keep_days 30 deletes what
    // is more than 720 hours older than `now`, and a sample exactly at the cutoff stays.
    if (options.keep_days <= 0) return Status::Ok();
    const auto cutoff = now - std::chrono::hours(24) * options.keep_days;
    std::lock_guard db_lock(db_mutex);
    Statement del(db, "DELETE FROM samples WHERE t < ?1");
    if (!del.ok()) return Fail(sqlite3_errmsg(db));
    del.Bind(1, UtcMillis(cutoff));
    if (del.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db));
    return Status::Ok();
  }

  void WriterLoop() {
    // Steady clock for the schedule, so setting the system time does not move it; the cutoff
    // itself needs the system clock, as sample times do.
    auto next_prune = std::chrono::steady_clock::now() + options.prune_interval;
    std::unique_lock lock(mutex);
    while (!closing) {
      // Without a predicate, an early wake-up merely flushes sooner. `closing` is checked under
      // the lock both before and after the wait, so Close is not missed.
      wake.wait_for(lock, options.flush_interval);
      if (closing) break;
      // FlushQueued and the failure branch below lock `mutex` themselves; holding it here would
      // deadlock.
      lock.unlock();
      FlushQueued();
      if (std::chrono::steady_clock::now() >= next_prune) {
        next_prune = std::chrono::steady_clock::now() + options.prune_interval;
        if (Status pruned = PruneBefore(std::chrono::system_clock::now()); !pruned) {
          std::lock_guard failed(mutex);
          if (failure.ok) failure = pruned;
        }
      }
      lock.lock();
    }
  }
};

std::unique_ptr<MonitorRecording> MonitorRecording::Open(const fs::path& path,
                                                         const RecordingOptions& options,
                                                         Status* status) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->options = options;
  impl->db = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                          status);
  if (impl->db == nullptr) return nullptr;
  sqlite3_extended_result_codes(impl->db, 1);
  bool fresh = false;
  *status = CheckRecording(impl->db, path, /*may_create=*/true, &fresh);
  if (!*status) {
    // Not a recording (the commissioning log, say): closed without the
    // checkpoint a last connection makes, so the file is left as it was.
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  // Tables, application id and version go in with one transaction: if it is cut short, the file is
  // still empty and the next Open can take it as new.
  if (*status && fresh) {
    *status = Exec(impl->db, path, "BEGIN");
    if (*status) *status = Exec(impl->db, path, kSchema);
    if (*status) *status = Exec(impl->db, path, "PRAGMA application_id = 1112689998");
    if (*status) *status = Exec(impl->db, path, "PRAGMA user_version = 1");
    if (*status) *status = Exec(impl->db, path, "COMMIT");
  }
  // One commit a second: the write-ahead log keeps it cheap, and an export
  // may read the file while it is being written.
  if (*status) *status = Exec(impl->db, path, "PRAGMA journal_mode=WAL");
  // In WAL mode this syncs at checkpoints rather than at each commit: a power cut may lose the
  // latest commits but does not damage the database.
  if (*status) *status = Exec(impl->db, path, "PRAGMA synchronous=NORMAL");
  if (*status) *status = impl->PruneBefore(std::chrono::system_clock::now());
  if (!*status) return nullptr;
  // The Impl stays at its heap address when the unique_ptr moves, so the thread's pointer holds
  // until Close has joined it.
  Impl* raw = impl.get();
  impl->writer = std::thread([raw] { raw->WriterLoop(); });
  return std::unique_ptr<MonitorRecording>(new MonitorRecording(std::move(impl)));
}

static_assert(kRecordingApplicationId == 1112689998, "the PRAGMA above states the same id");

MonitorRecording::MonitorRecording(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MonitorRecording::~MonitorRecording() { Close(); }

void MonitorRecording::Add(const MonitorSample& sample) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->failure.ok || impl_->closing) return;
  impl_->queue.push_back(sample);
}

Status MonitorRecording::Flush() { return impl_->FlushQueued(); }

// Can be called again, as the destructor does: the thread is then no longer joinable and the queue
// is empty. The last flush comes after the join because WriterLoop leaves without flushing; its
// failure is reported through status().
Status MonitorRecording::Close() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->wake.notify_all();
  if (impl_->writer.joinable()) impl_->writer.join();
  impl_->FlushQueued();
  return status();
}

Status MonitorRecording::status() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->failure;
}

Status MonitorRecording::Prune(std::chrono::system_clock::time_point now) {
  // A failure here goes to the caller only; one in WriterLoop is kept as the recording's failure.
  return impl_->PruneBefore(now);
}

std::uint64_t MonitorRecording::written() const {
  // Waits for a batch that is being written.
  std::lock_guard lock(impl_->db_mutex);
  return impl_->written;
}

const fs::path& MonitorRecording::path() const { return impl_->path; }

Status ExportRecording(const fs::path& path, ExportFormat format, std::ostream& out,
                       std::uint64_t* count) {
  if (count != nullptr) *count = 0;
  Status status;
  sqlite3* db = OpenDatabase(path, SQLITE_OPEN_READONLY, &status);
  if (db == nullptr) return status;
  // Declared before the `rows` statement so that it is destroyed after it: sqlite3_close refuses
  // to close while a statement is still open.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  bool fresh = false;
  if (Status checked = CheckRecording(db, path, /*may_create=*/false, &fresh); !checked) {
    return checked;
  }
  // All layouts are held in memory, while samples are read and written out one at a time.
  std::map<std::int64_t, std::vector<Measurement>> layouts;
  {
    Statement read(db, "SELECT id, fields FROM layouts");
    if (!read.ok()) return Status::Fail(Format(Tr("监测记录 %s: %s"), {PathToUtf8(path), sqlite3_errmsg(db)}));
    while (read.Step() == SQLITE_ROW) layouts[read.Int(0)] = ParseLayout(read.Text(1));
  }
  // Rowid order is the order of writing, which need not be the order of the sample times.
  Statement rows(db,
                 "SELECT s.t, se.port, se.device, se.label, s.type, s.layout, s.v, s.gap, "
                 "s.reason FROM samples s JOIN series se ON se.id = s.series ORDER BY s.rowid");
  if (!rows.ok()) {
    return Status::Fail(Format(Tr("监测记录 %s: %s"), {PathToUtf8(path), sqlite3_errmsg(db)}));
  }
  if (format == ExportFormat::kCsv) out << MonitorCsvHeader() << '\n';
  std::uint64_t done = 0;
  int rc = SQLITE_ROW;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    MonitorSample s;
    s.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(rows.Int(0)));
    s.port_number = static_cast<int>(rows.Int(1));
    s.device = rows.Text(2);
    s.label = rows.Text(3);
    if (!rows.IsNull(7)) {
      s.gap = true;
      s.gap_key = rows.Text(7);
      s.gap_text = rows.Text(8);
    } else {
      s.type_code = static_cast<int>(rows.Int(4));
      const auto layout = layouts.find(rows.Int(5));
      // A copy, because UnpackValues fills the values in place and the layout serves further rows.
      if (layout != layouts.end()) s.values = layout->second;
      if (layout == layouts.end() || !UnpackValues(rows.Blob(6), s.values)) {
        // Counted from 1 in export order: after two good rows the message names sample 3. Lines
        // already written stay in `out`.
        return Status::Fail(Format(Tr("监测记录 %s 已损坏（第 %s 个样本）"),
                                   {PathToUtf8(path), std::to_string(done + 1)}));
      }
    }
    out << (format == ExportFormat::kCsv ? MonitorCsvLine(s) : MonitorJsonLine(s)) << '\n';
    ++done;
  }
  // Set before the checks below, so that a read that breaks off still tells how many lines went
  // out.
  if (count != nullptr) *count = done;
  if (rc != SQLITE_DONE) {
    return Status::Fail(Format(Tr("监测记录 %s: %s"), {PathToUtf8(path), sqlite3_errmsg(db)}));
  }
  // A stream keeps its error state, so one check at the end covers the writes above.
  if (!out) return Status::Fail(Tr("无法写出导出的数据"));
  return Status::Ok();
}

}  // namespace brantel

// The commissioning log: one SQLite database below the data root
// (commissioning.sqlite) with a record per device command. A record is
// inserted as "pending" before the request goes out and completed after it,
// each step in a transaction of its own, so a crash or an unplugged cable in
// between still leaves a trace. The pending record of a request that may
// change the controller is on disk (synced) before Begin returns; that of a
// plain read is committed unsynced (see Begin). The completion is synced with
// the next synced record or checkpoint, so a power cut in between leaves the
// record pending, as if the command had been cut short. The write-ahead file
// is kept between runs (no checkpoint on close), so a short write syncs once
// and a read not at all. The table doubles as the outbox of the central
// PostgreSQL copy (central_log.h): `synced` says what went out.
#ifndef BRANTEL_COMMISSIONING_LOG_COMMISSION_LOG_H_
#define BRANTEL_COMMISSIONING_LOG_COMMISSION_LOG_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/command_observer.h"
#include "base/status.h"
#include "commissioning/log/log_query.h"
#include "commissioning/log/log_record.h"

struct sqlite3;

namespace brantel {

struct LibraryNotice;

inline constexpr const char* kCommissionLogName = "commissioning.sqlite";
inline constexpr int kCommissionLogSchema = 3;
// How long a statement waits for another program's write lock on the log.
inline constexpr int kLogBusyWaitMs = 5000;
// How long the pending record waits for it before the request is given up.
inline constexpr int kPendingBusyWaitMs = 1000;
// Pages the write-ahead file collects before they are copied into the log
// (each opening reads it back), and the size it is cut to afterwards.
inline constexpr int kLogCheckpointPages = 256;
inline constexpr int kLogWalSizeLimit = 1 << 20;

// Who and what a record belongs to beyond the command itself.
struct LogContext {
  std::string label;         // site / pole label
  std::string note;
  std::string profile_name;  // file name of the settings profile, if any
  std::string profile_hash;  // SHA-256 of the profile's content, hex
  bool simulated = false;    // the controller is the window's simulated one
};

class CommissionLog {
 public:
  // Opens (creating if needed) commissioning.sqlite in
  // CommissionLogFolder(data_root). The file is never reached through a
  // symbolic link (or other reparse point); it is made readable by its owner
  // only. Migrates an older schema (adding the indexes of later versions);
  // refuses a newer one.
  static Result<std::unique_ptr<CommissionLog>> Open(const std::filesystem::path& data_root);
  ~CommissionLog();
  CommissionLog(const CommissionLog&) = delete;
  CommissionLog& operator=(const CommissionLog&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Inserts the pending record; returns its row id, or -1 (reported to the
  // error sink) when it could not be written, kRecordBlocked when another
  // program held the log's write lock for kPendingBusyWaitMs. A request that
  // may change the controller (link/frame.h) has its record on the disk
  // before Begin returns; that of a plain read, which changes nothing, is
  // committed without waiting for the disk: it outlives a killed program,
  // not a power cut, and it spares every read the disk's sync.
  std::int64_t Begin(const LogContext& context, const CommandEvent& event);
  // Names the port a pending record's request goes out on next (each port
  // a scan tries). False (reported) when it could not be written.
  bool SetPort(std::int64_t id, const std::string& device);
  // Completes a record Begin wrote. False (reported) when it could not.
  bool Complete(std::int64_t id, const CommandEvent& event);

  // The matching records in id order, all at once: for a handful (a test,
  // one label's history). A listing or an export of the whole log reads
  // through a LogReader instead, a record at a time.
  Result<std::vector<LogRecord>> Query(const LogFilter& filter);
  // A connection of its own that reads the log (log_query.h): a long read
  // through it never holds up the commands that write records meanwhile.
  Result<std::unique_ptr<LogReader>> OpenReader() const;
  // The labels a write was sent under (pending or done): spent labels.
  Result<std::set<std::string>> WrittenLabels();
  // Marks records as delivered to the central copy, provided they still have
  // the state that was sent (a record completed since then goes out again).
  Status MarkSynced(const std::vector<std::pair<std::int64_t, std::string>>& id_and_state);

  // Told at once about every record that could not be written.
  void set_error_sink(std::function<void(const std::string&)> sink);
  int error_count() const;

 private:
  CommissionLog(sqlite3* db, std::filesystem::path path);
  Status Migrate();
  int UserVersion();
  Status Exec(const char* sql);
  void Fail(const std::string& what);
  class RelaxedSync;


  sqlite3* db_;
  std::filesystem::path path_;
  std::string host_;
  std::string user_;
  mutable std::mutex mutex_;  // one connection shared by batch workers
  std::function<void(const std::string&)> error_sink_;
  int error_count_ = 0;
  // Pending records of plain reads, whose port is recorded unsynced too.
  std::set<std::int64_t> unsynced_pending_;
};

// An observer for the commands that writes through `log` with `context`.
class LogObserver : public CommandObserver {
 public:
  LogObserver(CommissionLog& log, LogContext context)
      : log_(log), context_(std::move(context)) {}
  std::int64_t AboutToSend(const CommandEvent& event) override {
    return log_.Begin(context_, event);
  }
  void Trying(std::int64_t token, const std::string& device) override {
    if (token >= 0) log_.SetPort(token, device);
  }
  void Done(std::int64_t token, const CommandEvent& event) override {
    if (token >= 0) log_.Complete(token, event);
  }
  LogContext& context() { return context_; }

 private:
  CommissionLog& log_;
  LogContext context_;
};

// The serial number of the USB adapter behind a device path, from sysfs; ""
// when there is none (pseudo-terminals, built-in UARTs).
std::string AdapterSerial(const std::string& device);

// The request as stored: hex pairs, with the factory codes and the checksum
// (which would reveal them) shown as "**".
std::string MaskedRequestHex(const std::vector<std::uint8_t>& request);

// Why SQLite failed, in the user's words: a full disk as such, the system's
// own reason when the file system refused (a read-only folder), else
// SQLite's message. `extended_code` and `system_errno` as SQLite reports
// them (sqlite3_extended_errcode, sqlite3_system_errno).
std::string LogFailureReason(int extended_code, int system_errno, const std::string& message);

// SHA-256 of `data` as 64 lower-case hex digits (from the system's own
// cryptography on Windows; "" in the unlikely case it fails there).
std::string Sha256Hex(const std::string& data);

// The folder that holds the log for a data root: the data root itself; on
// Windows the user's %LOCALAPPDATA%\brantel when the data root is the
// default C:\ (which a per-user installation cannot write to).
std::filesystem::path CommissionLogFolder(const std::filesystem::path& data_root);

// Appends the libraries the log is built with (SQLite, and the SHA-256's
// where the system does not give it) to the about box's list.
void AddLogLibraries(std::vector<LibraryNotice>* libraries);


}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_COMMISSION_LOG_H_

#include "commissioning/central/central_log.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

#include <memory>
#include <utility>
#include <vector>

#include "commissioning/log/log_export.h"
#include "i18n/tr.h"

namespace brantel {

namespace {

constexpr const char* kCreateTable = R"sql(
CREATE TABLE IF NOT EXISTS commissioning_records (
  uid TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  result TEXT NOT NULL,
  started_utc TEXT NOT NULL,
  finished_utc TEXT NOT NULL,
  host TEXT NOT NULL,
  "user" TEXT NOT NULL,
  command TEXT NOT NULL,
  port TEXT NOT NULL,
  adapter_serial TEXT NOT NULL,
  model TEXT NOT NULL,
  page TEXT NOT NULL,
  type_code INTEGER NOT NULL,
  profile TEXT NOT NULL,
  profile_hash TEXT NOT NULL,
  sent_hex TEXT NOT NULL,
  reply_hex TEXT NOT NULL,
  outcome TEXT NOT NULL,
  verify TEXT NOT NULL,
  differences TEXT NOT NULL,
  firmware TEXT NOT NULL,
  label TEXT NOT NULL,
  note TEXT NOT NULL,
  local_id BIGINT NOT NULL,
  received_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  simulated BOOLEAN NOT NULL DEFAULT false
))sql";

// A table made before records of simulated controllers were marked.
constexpr const char* kAddSimulated =
    "ALTER TABLE commissioning_records ADD COLUMN IF NOT EXISTS simulated BOOLEAN NOT NULL "
    "DEFAULT false";

// A finished record is final; only a pending copy is replaced.
constexpr const char* kUpsert = R"sql(
INSERT INTO commissioning_records (uid, state, result, started_utc, finished_utc, host, "user",
  command, port, adapter_serial, model, page, type_code, profile, profile_hash, sent_hex,
  reply_hex, outcome, verify, differences, firmware, label, note, local_id, simulated)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13::integer, $14, $15, $16, $17,
  $18, $19, $20, $21, $22, $23, $24::bigint, $25::boolean)
ON CONFLICT (uid) DO UPDATE SET state = EXCLUDED.state, result = EXCLUDED.result,
  finished_utc = EXCLUDED.finished_utc, port = EXCLUDED.port,
  adapter_serial = EXCLUDED.adapter_serial, type_code = EXCLUDED.type_code,
  reply_hex = EXCLUDED.reply_hex, outcome = EXCLUDED.outcome, verify = EXCLUDED.verify,
  differences = EXCLUDED.differences, firmware = EXCLUDED.firmware
WHERE commissioning_records.state = 'pending')sql";

struct ConnCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultCloser {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;
using Result = std::unique_ptr<PGresult, ResultCloser>;

// The password given in the connection string, if any.
std::string PasswordOf(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  PQfreemem(error);
  std::string password;
  if (options == nullptr) return password;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == "password" && o->val != nullptr) password = o->val;
  }
  PQconninfoFree(options);
  return password;
}

// Server and library messages with the password cut out, whatever they quote.
std::string Scrub(std::string text, const std::string& password) {
  if (!password.empty()) {
    for (std::size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at)) {
      text.replace(at, password.size(), "***");
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

using Clock = std::chrono::steady_clock;

// Sends one statement and waits for its result until `deadline` at most: a
// server that accepted the connection but does not answer must not hold the
// command. On time-out the statement is cancelled and the failure says so;
// otherwise it carries the library's or the server's words.
Status Run(PGconn* conn, const char* sql, const std::vector<std::string>& params,
           Clock::time_point deadline) {
  std::vector<const char*> pointers;
  for (const std::string& p : params) pointers.push_back(p.c_str());
  if (PQsendQueryParams(conn, sql, static_cast<int>(pointers.size()), nullptr, pointers.data(),
                        nullptr, nullptr, 0) == 0) {
    return Status::Fail(PQerrorMessage(conn));
  }
  Status status = Status::Ok();
  bool failed_read = false;
  while (PQisBusy(conn) != 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{PQsocket(conn), POLLIN, 0};
    const int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
    if (ready == 0) {
      if (PGcancel* cancel = PQgetCancel(conn)) {
        char ignored[256];
        PQcancel(cancel, ignored, sizeof ignored);
        PQfreeCancel(cancel);
      }
      return Status::Fail(
          Format(Tr("服务器 %s 秒内没有应答"), {std::to_string(kCentralTimeoutSeconds)}),
          StatusCode::kTimeout);
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || PQconsumeInput(conn) == 0) {
      failed_read = true;
      break;
    }
  }
  if (failed_read) return Status::Fail(PQerrorMessage(conn));
  // Every result is taken, so the connection is ready for the next statement.
  while (PGresult* raw = PQgetResult(conn)) {
    Result result(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK && status) {
      status = Status::Fail(PQresultErrorMessage(raw));
    }
  }
  return status;
}

Status Run(PGconn* conn, const char* sql, Clock::time_point deadline) {
  return Run(conn, sql, {}, deadline);
}

// Server notices (such as "already exists, skipping") are not for the user.
void IgnoreNotice(void*, const char*) {}

}  // namespace

Status CheckConnInfo(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  Status status = Status::Ok();
  if (options == nullptr) {
    status = Status::Fail(Scrub(error != nullptr ? error : Tr("无法分配连接"), PasswordOf(url)));
  }
  PQfreemem(error);
  PQconninfoFree(options);
  return status;
}

bool ConnInfoHasPassword(const std::string& url) { return !PasswordOf(url).empty(); }

std::string RedactConnInfo(const std::string& url) { return Scrub(url, PasswordOf(url)); }

SyncResult SyncToCentral(CommissionLog& log, const std::string& url) {
  SyncResult out;
  const std::string password = PasswordOf(url);
  auto fail = [&](const std::string& what) {
    out.status =
        Status::Fail(Format(Tr("中心记录库 %s: %s"), {RedactConnInfo(url), Scrub(what, password)}));
    return out;
  };

  LogFilter filter;
  filter.unsynced_only = true;
  brantel::Result<std::vector<LogRecord>> unsynced = log.Query(filter);
  if (!unsynced) {
    out.status = unsynced.status();
    return out;
  }
  const std::vector<LogRecord>& records = *unsynced;
  out.left = static_cast<int>(records.size());
  if (records.empty()) return out;

  // Later keywords win: the time-out comes after the URL, so that no
  // connection string can make a command wait longer for the server.
  const std::string timeout = std::to_string(kCentralTimeoutSeconds);
  const char* keywords[] = {"dbname", "connect_timeout", nullptr};
  const char* values[] = {url.c_str(), timeout.c_str(), nullptr};
  Conn conn(PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    return fail(conn ? PQerrorMessage(conn.get()) : Tr("无法分配连接"));
  }
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  // Each statement gets the same time from when it is sent.
  auto deadline = [] { return Clock::now() + std::chrono::seconds(kCentralTimeoutSeconds); };
  if (Status run = Run(conn.get(), kCreateTable, deadline()); !run) return fail(run.message);
  if (Status run = Run(conn.get(), kAddSimulated, deadline()); !run) return fail(run.message);

  // Records go out in order, a few per transaction; what the server has
  // committed is marked locally right after, so an outage in between only
  // means a harmless resend.
  constexpr std::size_t kChunk = 50;
  for (std::size_t start = 0; start < records.size(); start += kChunk) {
    if (Status run = Run(conn.get(), "BEGIN", deadline()); !run) return fail(run.message);
    std::vector<std::pair<std::int64_t, std::string>> marks;
    for (std::size_t i = start; i < records.size() && i < start + kChunk; ++i) {
      const LogRecord& r = records[i];
      const std::vector<std::string> params = {
          r.uid,     r.state,        r.result,   r.started_utc, r.finished_utc,
          r.host,    r.user,         r.command,  r.port,        r.adapter_serial,
          r.model,   r.page,         std::to_string(r.type_code), r.profile, r.profile_hash,
          r.sent_hex, r.reply_hex,   r.outcome,  r.verify,      r.differences,
          r.firmware, r.label,       r.note,     std::to_string(r.id),
          r.simulated ? "true" : "false"};
      if (Status run = Run(conn.get(), kUpsert, params, deadline()); !run) {
        Run(conn.get(), "ROLLBACK", deadline());  // the upsert's failure is the one to tell
        return fail(run.message);
      }
      marks.emplace_back(r.id, r.state);
    }
    if (Status run = Run(conn.get(), "COMMIT", deadline()); !run) return fail(run.message);
    if (Status marked = log.MarkSynced(marks); !marked) {
      out.status = marked;
      return out;
    }
    out.sent += static_cast<int>(marks.size());
    out.left -= static_cast<int>(marks.size());
  }
  return out;
}

}  // namespace brantel

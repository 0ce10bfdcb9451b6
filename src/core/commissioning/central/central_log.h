// The central copy of the commissioning log on a PostgreSQL server. The local
// SQLite log is the outbox: SyncToCentral sends every record not yet
// delivered, oldest first, and marks what the server has committed. Each
// record carries its own unique key, so sending it again never makes a
// second row: a record that went out while pending is completed on the
// server by its later copy, and a finished one is never changed.
#ifndef BRANTEL_COMMISSIONING_CENTRAL_CENTRAL_LOG_H_
#define BRANTEL_COMMISSIONING_CENTRAL_CENTRAL_LOG_H_

#include <string>

#include "commissioning/log/commission_log.h"
#include "base/status.h"

namespace brantel {

// How long connecting, and each statement, may take before the records are
// left in the outbox for a later try.
inline constexpr int kCentralTimeoutSeconds = 2;

struct SyncResult {
  Status status;     // why the server could not be reached or refused
  int sent = 0;      // records the server has now
  int left = 0;      // records still waiting to be sent
};

// `url`: a libpq connection string or postgresql:// URL. Passwords are best
// kept in ~/.pgpass (or PGPASSFILE); messages never show one.
SyncResult SyncToCentral(CommissionLog& log, const std::string& url);

// Refuses a connection string libpq cannot read, saying why (with any
// password cut out).
Status CheckConnInfo(const std::string& url);

// Whether the connection string carries a password of its own.
bool ConnInfoHasPassword(const std::string& url);
// The connection string with any password replaced by "***".
std::string RedactConnInfo(const std::string& url);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_CENTRAL_CENTRAL_LOG_H_

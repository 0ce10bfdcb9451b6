// A prepared SQLite statement that finalises itself, with the binds and
// column reads the commissioning log and the monitor's recordings use.
#ifndef BRANTEL_COMMISSIONING_LOG_SQLITE_STATEMENT_H_
#define BRANTEL_COMMISSIONING_LOG_SQLITE_STATEMENT_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brantel {

// Owns one prepared statement from the constructor to the destructor, so it must be destroyed
// before its connection is closed. The constructor only stores the result code; check ok() before
// stepping. Copying is deleted because two owners would finalise the same statement twice.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() { return stmt_; }
  // A SQLite reset keeps the bound values, so they are cleared as well: a parameter not bound
  // again is NULL, not the previous run's value.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Parameters count from 1, the columns read below from 0. SQLITE_TRANSIENT has SQLite copy the
  // bytes, so `text` may go away before Step().
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void BindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }
  // NULL and empty text both give ""; IsNull tells them apart, and should be asked before a read
  // converts the column.
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::string Blob(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    return data == nullptr ? std::string()
                           : std::string(static_cast<const char*>(data),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_SQLITE_STATEMENT_H_

// A small result type for operations whose failure the user must hear about.
#ifndef BRANTEL_BASE_STATUS_H_
#define BRANTEL_BASE_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace brantel {

// What kind of failure, for the callers that answer some kinds themselves
// (a settings file that is missing is the normal case, say).
enum class StatusCode {
  kOk,
  kFailed,      // anything else; the message says what
  kMissing,     // the file or device does not exist
  kNotRegular,  // a FIFO, a device, a folder where a file was expected
  kTooLarge,    // more than the caller's limit
  kDenied,      // the user may not open it
  kBusy,        // another program holds it
  kTimeout,     // no answer in the time allowed
};

struct Status {
  bool ok = true;
  // What failed, for the user, with the technical detail beside it
  // (path and OS reason), e.g. "无法写入 /x/1.data: Permission denied".
  std::string message;
  StatusCode code = StatusCode::kOk;
  // The system's own words for the failure, when it gave any.
  std::string reason;

  static Status Ok() { return {}; }
  static Status Fail(std::string msg, StatusCode code = StatusCode::kFailed,
                     std::string reason = {}) {
    return {false, std::move(msg), code, std::move(reason)};
  }
  explicit operator bool() const { return ok; }
};

// A value, or the Status that says why there is none. Made from a T on
// success and from a failed Status otherwise.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT: so is a failure
    assert(!status_.ok);
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Why there is no value (Status::Ok() when there is one).
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace brantel

#endif  // BRANTEL_BASE_STATUS_H_

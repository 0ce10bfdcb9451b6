// A small result type for operations whose failure the user must hear about.
#ifndef BRANTEL_BASE_STATUS_H_
#define BRANTEL_BASE_STATUS_H_

#include <string>
#include <utility>

namespace brantel {

struct Status {
  bool ok = true;
  // What failed, for the user, with the technical detail beside it
  // (path and OS reason), e.g. "无法写入 /x/1.data: Permission denied".
  std::string message;

  static Status Ok() { return {}; }
  static Status Fail(std::string msg) { return {false, std::move(msg)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace brantel

#endif  // BRANTEL_BASE_STATUS_H_

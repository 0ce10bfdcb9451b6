#include "platform/files.h"

namespace brantel {

Status WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                           FileKind kind) {
  // A piece the file does not take is told with the system's reason.
  return WriteFileAtomically(
      path,
      [&text](const TextSink& write) { return write(text) ? Status::Ok() : Status::Fail(""); },
      kind);
}

}  // namespace brantel

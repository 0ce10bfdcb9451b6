/*
 * Stores the last answering device as one line of text in a small state file and reads it back.
 */
#include "app/last_port.h"

#include <system_error>

#include "platform/files.h"
#include "i18n/tr.h"
#include "platform/locations.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSize = 4096;

}  // namespace

fs::path DefaultLastPortFile() { return UserStateBase() / "brantel" / "last_port"; }

std::string LoadLastPort(const fs::path& file) {
  std::string text;
  if (!ReadSmallFile(file, kMaxSize, &text, FileKind::kPrivateState)) return "";
  const std::size_t end = text.find_first_of("\r\n");
  // Drops the line end that SaveLastPort adds: "/dev/ttyUSB0\n" is cut to 12 characters. CRLF is
  // cut too.
  if (end != std::string::npos) text.resize(end);
  return text;
}

Status SaveLastPort(const fs::path& file, const std::string& device) {
  // Loading stops at the first line break and uses "" for no device, so such names could not be
  // read back.
  if (device.empty() || device.find_first_of("\r\n") != std::string::npos) {
    return Status::Fail(Format(Tr("无法保存串口 \"%s\""), {device}));
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return WriteFileAtomically(file, device + "\n", FileKind::kPrivateState);
}

}  // namespace brantel

// The state file on Windows: %LOCALAPPDATA%\brantel\last_port, replaced
// atomically with MoveFileExW (a link in its place is replaced, never
// followed).
#include <windows.h>

#include <random>
#include <system_error>

#include "app/last_port.h"
#include "i18n/tr.h"
#include "platform/files.h"
#include "platform/locations.h"
#include "platform/text.h"
#include "platform/win_text.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSize = 4096;

}  // namespace

fs::path DefaultLastPortFile() { return UserStateBase() / "brantel" / "last_port"; }

// Gives "" whenever there is no usable name: the file is missing, is a directory or a reparse
// point such as a link, or cannot be read within kMaxSize.
std::string LoadLastPort(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return "";
  }
  std::string text;
  std::string error;
  if (ReadTextFile(file, kMaxSize, &text, &error) != ReadOutcome::kOk) return "";
  // Only the first line counts, without its line end: "COM7\r\n" loads as "COM7".
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

Status SaveLastPort(const fs::path& file, const std::string& device) {
  // The file holds one line, so a name with a line feed would come back from LoadLastPort cut
  // short.
  if (device.empty() || device.find('\n') != std::string::npos) {
    return Status::Fail(Format(Tr("无法保存串口 \"%s\""), {device}));
  }
  std::error_code ec;
  // The result in ec is not examined: if the folder is not there, CreateFileW below fails and that
  // error is reported.
  fs::create_directories(file.parent_path(), ec);
  std::random_device random;
  const fs::path temp =
      file.parent_path() / (L"." + file.filename().native() + L"." +
                            std::to_wstring(GetCurrentProcessId()) + L"." +
                            std::to_wstring(random() & 0xFFFFFF));
  // CREATE_NEW fails on an existing name, so no other file is overwritten.
  const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return Status::Fail(
        Format(Tr("无法写入 %s: %s"), {PathToUtf8(temp), WindowsErrorText(GetLastError())}));
  }
  const std::string text = device + "\n";
  DWORD put = 0;
  const bool written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                       put == text.size() && FlushFileBuffers(h);
  // Taken before CloseHandle, which may change the last error. The handle was opened without
  // sharing, so it must be closed before the move.
  DWORD error = written ? 0 : GetLastError();
  CloseHandle(h);
  if (!written ||
      !MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // After a good write the error is the move's, and it must be read before DeleteFileW can
    // replace it.
    if (written) error = GetLastError();
    DeleteFileW(temp.c_str());
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {PathToUtf8(file), WindowsErrorText(error)}));
  }
  return Status::Ok();
}

}  // namespace brantel

// The state file on Windows: a reparse point in its place is never read,
// and the file is replaced atomically with MoveFileExW (a link in its place
// is replaced, never followed).
#include <windows.h>

#include <random>

#include "app/last_port_file.h"
#include "i18n/tr.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/win_text.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool ReadStateFile(const fs::path& file, std::size_t max_size, std::string* text) {
  // Reports on a link itself, not on its target, so the reparse point test sees the link.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  std::string error;
  // The error text is dropped: to the caller, an unreadable file is the same as a missing one.
  return ReadTextFile(file, max_size, text, &error) == ReadOutcome::kOk;
}

Status WriteStateFile(const fs::path& file, const std::string& text) {
  std::random_device random;
  // Placed beside the target because MoveFileExW, without the flag that allows copying, cannot
  // move a file to another volume.
  const fs::path temp =
      file.parent_path() / (L"." + file.filename().native() + L"." +
                            std::to_wstring(GetCurrentProcessId()) + L"." +
                            std::to_wstring(random() & 0xFFFFFF));
  // CREATE_NEW fails if the name exists, and share mode 0 keeps others from opening the file while
  // it is written.
  const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return Status::Fail(
        Format(Tr("无法写入 %s: %s"), {PathToUtf8(temp), WindowsErrorText(GetLastError())}));
  }
  DWORD put = 0;
  const bool written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                       put == text.size() && FlushFileBuffers(h);
  // Taken before CloseHandle, which may change the last error.
  DWORD error = written ? 0 : GetLastError();
  // The handle must be closed before the move, since it was opened without sharing and would block
  // the rename.
  CloseHandle(h);
  if (!written ||
      !MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The write went well, so the error to report is the move's; it is read before DeleteFileW can
    // replace it.
    if (written) error = GetLastError();
    DeleteFileW(temp.c_str());
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {PathToUtf8(file), WindowsErrorText(error)}));
  }
  return Status::Ok();
}

}  // namespace brantel

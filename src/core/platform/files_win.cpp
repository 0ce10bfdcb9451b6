#include "platform/files.h"

#include <windows.h>

#include "platform/win_text.h"

namespace brantel {

ReadOutcome ReadTextFile(const std::filesystem::path& file, std::size_t max_bytes,
                         std::string* text, std::string* error) {
  text->clear();
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadOutcome::kMissing;
    *error = WindowsErrorText(code);
    return ReadOutcome::kFailed;
  }
  ReadOutcome outcome = ReadOutcome::kOk;
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    outcome = ReadOutcome::kNotRegular;  // a pipe or a device
  } else if (!GetFileSizeEx(handle, &size)) {
    *error = WindowsErrorText(GetLastError());
    outcome = ReadOutcome::kFailed;
  } else if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
    outcome = ReadOutcome::kTooLarge;
  }
  char chunk[4096];
  while (outcome == ReadOutcome::kOk) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      *error = WindowsErrorText(GetLastError());
      outcome = ReadOutcome::kFailed;
    } else if (got == 0) {
      break;
    } else {
      text->append(chunk, got);
      if (text->size() > max_bytes) outcome = ReadOutcome::kTooLarge;  // it grew meanwhile
    }
  }
  CloseHandle(handle);
  if (outcome != ReadOutcome::kOk) text->clear();
  return outcome;
}

}  // namespace brantel

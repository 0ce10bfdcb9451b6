#include "platform/files.h"

#include <windows.h>

#include "platform/win_text.h"

namespace brantel {

ReadOutcome ReadTextFile(const std::filesystem::path& file, std::string* text, std::string* error) {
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
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      *error = WindowsErrorText(GetLastError());
      CloseHandle(handle);
      return ReadOutcome::kFailed;
    }
    if (got == 0) break;
    text->append(chunk, got);
  }
  CloseHandle(handle);
  return ReadOutcome::kOk;
}

}  // namespace brantel

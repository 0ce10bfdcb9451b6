#include <windows.h>

#include "i18n/tr.h"
#include "platform/files.h"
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

std::intptr_t OpenAppendFile(const std::filesystem::path& file, std::string* error) {
  const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = WindowsErrorText(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *error = Tr("是符号链接，不会跟随");
    CloseHandle(h);
    return -1;
  }
  if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = Tr("不是普通文件");
    CloseHandle(h);
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(h);
}

void AppendToFile(std::intptr_t handle, const std::string& text) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &put, nullptr) ||
        put == 0) {
      return;  // a full disk does not stop the command
    }
    done += put;
  }
}

void CloseAppendFile(std::intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace brantel

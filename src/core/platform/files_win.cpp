#include <windows.h>

#include <cstdio>
#include <random>

#include "i18n/tr.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/win_text.h"

namespace brantel {

namespace {

enum class ReadOutcome { kOk, kMissing, kFailed, kNotRegular, kTooLarge };

// The one reader of small files: a regular file of at most `max_bytes`.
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

}  // namespace

Result<std::intptr_t> OpenAppendFile(const std::filesystem::path& file) {
  const auto refuse = [](const std::string& why, StatusCode code = StatusCode::kFailed) {
    return Status::Fail(why, code, why);
  };
  const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return refuse(WindowsErrorText(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return refuse(Tr("是符号链接，不会跟随"), StatusCode::kNotRegular);
  }
  if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return refuse(Tr("不是普通文件"), StatusCode::kNotRegular);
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



namespace {

// Closes a handle when the scope ends.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &put, nullptr) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace

Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text,
                     FileKind kind) {
  const std::string name = PathToUtf8(path);
  if (kind == FileKind::kPrivateState) {
    // The program's own state is never read through a link or junction.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return Status::Fail(Format(Tr("不是普通文件: %s"), {name}));
  }
  std::string error;
  std::string data;
  switch (ReadTextFile(path, max_bytes, &data, &error)) {
    case ReadOutcome::kOk:
      *text = std::move(data);
      return Status::Ok();
    case ReadOutcome::kMissing: {
      const std::string reason = WindowsErrorText(ERROR_FILE_NOT_FOUND);
      return Status::Fail(Format(Tr("无法打开 %s: %s"), {name, reason}), StatusCode::kMissing,
                          reason);
    }
    case ReadOutcome::kNotRegular:
      return Status::Fail(Format(Tr("不是普通文件: %s"), {name}), StatusCode::kNotRegular);
    case ReadOutcome::kTooLarge:
      return Status::Fail(
          Format(Tr("文件过大: %s（上限 %s 字节）"), {name, std::to_string(max_bytes)}),
          StatusCode::kTooLarge);
    case ReadOutcome::kFailed:
      break;
  }
  return Status::Fail(Format(Tr("无法读取 %s: %s"), {name, error}), StatusCode::kFailed, error);
}

Status WriteFileAtomically(const std::filesystem::path& path,
                           const std::function<Status(const TextSink& write)>& produce,
                           FileKind kind) {
  const std::string name = PathToUtf8(path);
  // A link or junction at a user's file is refused, never written through;
  // one in the place of the program's state is replaced by the rename below.
  if (kind == FileKind::kUserFile) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Status::Fail(Format(Tr("拒绝写入符号链接: %s"), {name}));
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Status::Fail(Format(Tr("不是普通文件: %s"), {name}));
    } else if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND) {
      return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, WindowsErrorText(code)}));
    }
  }

  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // A fresh name (CREATE_NEW) in the same directory, so the rename below
  // stays on one volume and replaces the target in one step.
  std::random_device random;
  std::filesystem::path temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = dir / PathFromUtf8("." + PathToUtf8(path.filename()) + suffix);
    raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
  }
  Handle file(raw);
  if (file.get() == INVALID_HANDLE_VALUE) {
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, WindowsErrorText(code)}));
  }
  auto fail = [&](const char* what) {
    const std::string reason = WindowsErrorText(GetLastError());
    if (file.get() != INVALID_HANDLE_VALUE) file.Close();
    DeleteFileW(temp.c_str());
    return Status::Fail(Format(Tr(what), {name, reason}));
  };
  // The producer's own failure is passed on; a piece the file did not take
  // is told with the system's reason.
  bool written = true;
  DWORD write_error = ERROR_SUCCESS;
  const Status produced = produce([&](std::string_view piece) {
    if (written && !WriteAll(file.get(), piece)) {
      written = false;
      write_error = GetLastError();  // before the producer's own calls change it
    }
    return written;
  });
  if (!written) SetLastError(write_error);
  if (!written || !FlushFileBuffers(file.get())) return fail(N_("无法写入 %s: %s"));
  if (!produced) {
    file.Close();
    DeleteFileW(temp.c_str());
    return produced;
  }
  if (!file.Close()) return fail(N_("无法写入 %s: %s"));
  // The rename replaces the name itself, never the file a link points to.
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(N_("无法保存 %s: %s"));
  }
  return Status::Ok();
}

}  // namespace brantel

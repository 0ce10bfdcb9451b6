// Windows file access for the data root. Windows has no openat(), so every
// name is reached by its path, but each directory on the way is held open
// without FILE_SHARE_DELETE while its entries are used, so it cannot be
// renamed or swapped for a link meanwhile; everything below the root is
// opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a reparse
// point (symbolic link or junction). Locks never wait
// (LOCKFILE_FAIL_IMMEDIATELY); writes are flushed with FlushFileBuffers.
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "i18n/tr.h"
#include "pages/data_dir.h"
#include "platform/text.h"
#include "platform/win_text.h"

namespace brantel {

namespace fs = std::filesystem;

namespace {

Status Fail(const char* what, const fs::path& path, DWORD error) {
  return Status::Fail(std::string(Tr(what)) + " " + PathToUtf8(path) + ": " +
                      WindowsErrorText(error));
}

Status NotRegular(const fs::path& path) {
  return Status::Fail(Format(Tr("数据文件 %s 不是普通文件"), {PathToUtf8(path)}));
}

Status IsLink(const char* what, const fs::path& path) {
  return Status::Fail(
      Format(Tr("%s %s: 是链接或连接点（reparse point），不跟随"), {Tr(what), PathToUtf8(path)}));
}

void Keep(Status& first, Status next) {
  if (first.ok && !next.ok) first = std::move(next);
}

// Attributes of the entry itself (a link is not followed), or
// INVALID_FILE_ATTRIBUTES with the reason in GetLastError().
DWORD EntryAttributes(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return data.dwFileAttributes;
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens a real directory (never a link) and keeps it from being renamed,
// replaced or deleted while the handle is held (no FILE_SHARE_DELETE).
HANDLE OpenRealDirectory(const fs::path& dir, const char* what, Status& status) {
  const HANDLE h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    status = Fail(what, dir, GetLastError());
    return h;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    status = Fail(what, dir, GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status = IsLink(what, dir);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    status = Fail(what, dir, ERROR_DIRECTORY);
  } else {
    return h;
  }
  CloseHandle(h);
  return INVALID_HANDLE_VALUE;
}

// Removes a link (file or directory kind) as a link; its target stays.
bool RemoveLink(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

bool RemovePlainFile(const fs::path& path, DWORD attributes) {
  // A read-only attribute never stands in the way of deleting our own file.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return DeleteFileW(path.c_str()) != 0;
}

// Removes everything inside the real directory `dir`. Links are removed as
// links; a subdirectory is entered only after it was opened as a real
// directory, and stays held while its entries go.
Status EmptyDirectory(const fs::path& dir) {
  Status first;
  Status opened;
  const HANDLE held = OpenRealDirectory(dir, N_("无法删除"), opened);
  if (held == INVALID_HANDLE_VALUE) return opened;
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{held};
  // Collect the names first: removing entries while listing may skip some.
  struct Entry {
    std::wstring name;
    DWORD attributes;
  };
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((dir / L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) Keep(first, Fail(N_("无法读取目录"), dir, error));
    return first;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back({name, found.dwFileAttributes});
  } while (FindNextFileW(find, &found));
  const DWORD end_error = GetLastError();
  FindClose(find);
  if (end_error != ERROR_NO_MORE_FILES) Keep(first, Fail(N_("无法读取目录"), dir, end_error));

  for (const Entry& entry : entries) {
    const fs::path path = dir / entry.name;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (!RemoveLink(path, entry.attributes))
        Keep(first, Fail(N_("无法删除"), path, GetLastError()));
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Keep(first, EmptyDirectory(path));
      if (!RemoveDirectoryW(path.c_str())) Keep(first, Fail(N_("无法删除"), path, GetLastError()));
    } else if (!RemovePlainFile(path, entry.attributes)) {
      Keep(first, Fail(N_("无法删除"), path, GetLastError()));
    }
  }
  return first;
}

HANDLE Native(const DataHandle& handle) { return reinterpret_cast<HANDLE>(handle.native()); }

std::intptr_t ToNative(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Removes `path`: a link as a link, a plain file by itself, a directory with
// everything in it. Links are never followed.
Status RemovePath(const fs::path& path) {
  const DWORD attributes = EntryAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (Missing(error)) return Status::Ok();
    return Fail(N_("无法删除"), path, error);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!RemoveLink(path, attributes)) return Fail(N_("无法删除"), path, GetLastError());
    return Status::Ok();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (!RemovePlainFile(path, attributes)) return Fail(N_("无法删除"), path, GetLastError());
    return Status::Ok();
  }
  Status first = EmptyDirectory(path);
  if (!RemoveDirectoryW(path.c_str())) Keep(first, Fail(N_("无法删除"), path, GetLastError()));
  return first;
}

}  // namespace

static_assert(DataHandle::kInvalid == -1, "INVALID_HANDLE_VALUE is -1 as well");

Status DataHandle::Close() {
  if (native_ == kInvalid) return Status::Ok();
  const BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kInvalid;
  if (!ok) return Fail(N_("无法关闭"), path_, GetLastError());
  return Status::Ok();
}

namespace data_dir {

Status OpenRoot(const fs::path& root, DataHandle& out) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec)
    return Status::Fail(Format(Tr("无法创建数据目录 %s: %s"), {PathToUtf8(root), ec.message()}));
  // The root itself may be a link or junction: users point it elsewhere on purpose.
  const HANDLE h = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(N_("无法打开数据目录"), root, GetLastError());
  out = DataHandle(ToNative(h), root);
  return Status::Ok();
}

Status Lookup(const DataHandle& dir, const std::string& name, EntryType& type) {
  const fs::path path = dir.path() / PathFromUtf8(name);
  const DWORD attributes = EntryAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (!Missing(error)) return Fail(N_("无法访问"), path, error);
    type = EntryType::kMissing;
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    type = EntryType::kSymlink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    type = EntryType::kDirectory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    type = EntryType::kOther;
  } else {
    type = EntryType::kRegular;
  }
  return Status::Ok();
}

Status OpenDir(const DataHandle& dir, const std::string& name, DataHandle& out) {
  const fs::path path = dir.path() / PathFromUtf8(name);
  Status status;
  const HANDLE h = OpenRealDirectory(path, N_("无法打开数据目录"), status);
  if (h == INVALID_HANDLE_VALUE) return status;
  out = DataHandle(ToNative(h), path);
  return Status::Ok();
}

Status MakeDir(const DataHandle& dir, const std::string& name) {
  const fs::path path = dir.path() / PathFromUtf8(name);
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail(N_("无法创建数据目录"), path, GetLastError());
  }
  return Status::Ok();
}

Status Remove(const DataHandle& dir, const std::string& name) {
  return RemovePath(dir.path() / PathFromUtf8(name));
}

Status CreateEmpty(const DataHandle& dir, const std::string& name) {
  const fs::path path = dir.path() / PathFromUtf8(name);
  const HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(N_("无法创建标记文件"), path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool link = GetFileInformationByHandle(h, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  CloseHandle(h);
  if (link) return IsLink(N_("无法创建标记文件"), path);
  return Status::Ok();
}

Status OpenDataFile(const DataHandle& dir, const std::string& name, bool write, DataHandle& out) {
  const fs::path path = dir.path() / PathFromUtf8(name);
  const char* what = write ? N_("无法写入数据文件") : N_("无法读取数据文件");
  const DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE h =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = EntryAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Status::Fail(
            Format(Tr("数据文件 %s 不是普通文件（是符号链接），不会被跟随"), {PathToUtf8(path)}));
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotRegular(path);
    }
    return Fail(what, path, error);
  }
  DataHandle file(ToNative(h), path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail(what, path, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status::Fail(
        Format(Tr("数据文件 %s 不是普通文件（是符号链接），不会被跟随"), {PathToUtf8(path)}));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
    return NotRegular(path);
  }
  // Two instances never interleave a read with a write; a file another
  // program holds locked is reported at once rather than waited for.
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (write ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) {
      return Status::Fail(Format(Tr("数据文件 %s 正被其他程序使用"), {PathToUtf8(path)}));
    }
    return Fail(what, path, error);
  }
  out = std::move(file);
  return Status::Ok();
}

Status ReadStart(const DataHandle& file, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got);
    DWORD n = 0;
    if (!ReadFile(Native(file), data + got, static_cast<DWORD>(size - got), &n, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return Fail(N_("无法读取数据文件"), file.path(), error);
    }
    if (n == 0) break;
    got += n;
  }
  return Status::Ok();
}

Status WriteStart(const DataHandle& file, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    DWORD n = 0;
    if (!WriteFile(Native(file), data + done, static_cast<DWORD>(size - done), &n, &at)) {
      return Fail(N_("无法写入数据文件"), file.path(), GetLastError());
    }
    if (n == 0) return Fail(N_("无法写入数据文件"), file.path(), ERROR_WRITE_FAULT);
    done += n;
  }
  if (!FlushFileBuffers(Native(file)))
    return Fail(N_("无法写入数据文件"), file.path(), GetLastError());
  return Status::Ok();
}

Status RemoveTree(const fs::path& path) {
  if (path.empty()) return Status::Ok();
  fs::path dir = path.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  if (dir.empty() || !dir.has_filename()) return Status::Ok();
  return RemovePath(dir);
}

}  // namespace data_dir
}  // namespace brantel

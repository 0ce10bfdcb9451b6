// The parameter store's file access on Windows. Everything below the data
// root is opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a
// reparse point (symbolic link or junction), so nothing outside the family
// directories is ever read, written or deleted. A family directory is held
// open without FILE_SHARE_DELETE while a file in it is opened, so it cannot
// be swapped for a link in between.
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "pages/param_store.h"
#include "platform/text.h"
#include "platform/win_text.h"

namespace brantel {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status Fail(const char* what, const fs::path& path, DWORD error) {
  return Status::Fail(std::string(what) + " " + PathToUtf8(path) + ": " + WindowsErrorText(error));
}

Status NotRegular(const fs::path& path) {
  return Status::Fail("数据文件 " + PathToUtf8(path) + " 不是普通文件");
}

Status IsLink(const char* what, const fs::path& path) {
  return Status::Fail(std::string(what) + " " + PathToUtf8(path) +
                      ": 是链接或连接点（reparse point），不跟随");
}

void Keep(Status& first, Status next) {
  if (first.ok && !next.ok) first = std::move(next);
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Takes over `handle`, closing the one held before.
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  // Gives the handle away without closing it.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now and says whether the close worked.
  bool Close() {
    const bool ok = !valid() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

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

// Opens a real directory (never a link) and keeps it from being renamed or
// deleted while the handle is held.
Status OpenRealDirectory(const fs::path& dir, const char* what, Handle& out) {
  HANDLE h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(what, dir, GetLastError());
  Handle handle(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail(what, dir, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return IsLink(what, dir);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Fail(what, dir, ERROR_DIRECTORY);
  }
  out.Reset(handle.Release());
  return Status::Ok();
}

// Opens a data file in its (checked) family directory, creating it empty when
// it is missing and never truncating it, and locks it without waiting: shared
// for reading, exclusive for writing.
Status OpenDataFile(const fs::path& path, bool write, const char* what, Handle& dir, Handle& out) {
  Status status = OpenRealDirectory(path.parent_path(), what, dir);
  if (!status.ok) return status;
  const DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory under the file's name cannot be opened as a file.
    const DWORD attributes = EntryAttributes(path);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return NotRegular(path);
    }
    return Fail(what, path, error);
  }
  Handle file(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail(what, path, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return IsLink(what, path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
    return NotRegular(path);
  }
  // Two instances never interleave a read with a write; a file in use by
  // another instance is reported at once rather than waited for.
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (write ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) return Fail(what, path, GetLastError());
  out.Reset(file.Release());
  return Status::Ok();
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
  Handle held;
  if (Status opened = OpenRealDirectory(dir, "无法删除", held); !opened.ok) return opened;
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
    if (error != ERROR_FILE_NOT_FOUND) Keep(first, Fail("无法读取目录", dir, error));
    return first;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back({name, found.dwFileAttributes});
  } while (FindNextFileW(find, &found));
  const DWORD end_error = GetLastError();
  FindClose(find);
  if (end_error != ERROR_NO_MORE_FILES) Keep(first, Fail("无法读取目录", dir, end_error));

  for (const Entry& entry : entries) {
    const fs::path path = dir / entry.name;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (!RemoveLink(path, entry.attributes)) Keep(first, Fail("无法删除", path, GetLastError()));
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Keep(first, EmptyDirectory(path));
      if (!RemoveDirectoryW(path.c_str())) Keep(first, Fail("无法删除", path, GetLastError()));
    } else if (!RemovePlainFile(path, entry.attributes)) {
      Keep(first, Fail("无法删除", path, GetLastError()));
    }
  }
  return first;
}

Status ReadAll(HANDLE h, ParamBlock& block, const fs::path& path) {
  // Up to 74 bytes over the start of the block; a short file leaves the rest.
  DWORD done = 0;
  while (done < static_cast<DWORD>(kBlockSize)) {
    OVERLAPPED at{};
    at.Offset = done;
    DWORD got = 0;
    if (!ReadFile(h, block.data() + done, static_cast<DWORD>(kBlockSize) - done, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return Fail("无法读取数据文件", path, error);
    }
    if (got == 0) break;
    done += got;
  }
  return Status::Ok();
}

}  // namespace

Status ParamStore::EnsureFamily(Family family) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) {
    return Status::Fail("无法创建数据目录 " + PathToUtf8(root_) + ": " + ec.message());
  }
  const fs::path dir = FamilyDir(family);
  const fs::path marker = dir / FamilyMarkerName(family);
  const DWORD dir_attributes = EntryAttributes(dir);
  // The marker counts only inside a real directory: a link in the family's
  // place is not ours and is replaced like any other stranger.
  if (dir_attributes != INVALID_FILE_ATTRIBUTES &&
      (dir_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
          FILE_ATTRIBUTE_DIRECTORY) {
    if (EntryAttributes(marker) != INVALID_FILE_ATTRIBUTES) return Status::Ok();
    const DWORD error = GetLastError();
    if (!Missing(error)) return Fail("无法访问标记文件", marker, error);
  }

  // No marker: the directory is not ours (or from another version) and is
  // started afresh.
  Status first = DeleteTree(dir);
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Keep(first, Fail("无法创建数据目录", dir, GetLastError()));
    return first;
  }
  Handle held;
  if (Status opened = OpenRealDirectory(dir, "无法创建数据目录", held); !opened.ok) {
    Keep(first, std::move(opened));
    return first;
  }
  HANDLE h = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Keep(first, Fail("无法创建标记文件", marker, GetLastError()));
  } else {
    CloseHandle(h);
  }
  return first;
}

Status ParamStore::ReadBlock(Family family, ParamBlock& block) {
  const fs::path path = DataFile(family, block[0]);
  Handle dir;
  Handle file;
  Status status = OpenDataFile(path, /*write=*/false, "无法读取数据文件", dir, file);
  if (!status.ok) return status;
  return ReadAll(file.get(), block, path);
}

Status ParamStore::WriteBlock(Family family, const ParamBlock& block) {
  const fs::path path = DataFile(family, block[0]);
  Handle dir;
  Handle file;
  Status status = OpenDataFile(path, /*write=*/true, "无法写入数据文件", dir, file);
  if (!status.ok) return status;
  // All 74 bytes at the start, in place: a longer file keeps its tail.
  DWORD done = 0;
  while (done < static_cast<DWORD>(kBlockSize)) {
    OVERLAPPED at{};
    at.Offset = done;
    DWORD put = 0;
    if (!WriteFile(file.get(), block.data() + done, static_cast<DWORD>(kBlockSize) - done, &put, &at)) {
      return Fail("无法写入数据文件", path, GetLastError());
    }
    if (put == 0) return Fail("无法写入数据文件", path, ERROR_WRITE_FAULT);
    done += put;
  }
  if (!FlushFileBuffers(file.get())) return Fail("无法写入数据文件", path, GetLastError());
  if (!file.Close()) return Fail("无法写入数据文件", path, GetLastError());
  return Status::Ok();
}

Status ParamStore::DeleteTree(const fs::path& dir) {
  if (dir.empty()) return Status::Ok();
  const DWORD attributes = EntryAttributes(dir);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (Missing(error)) return Status::Ok();
    return Fail("无法删除", dir, error);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link in the directory's place goes as a link; its target stays.
    if (!RemoveLink(dir, attributes)) return Fail("无法删除", dir, GetLastError());
    return Status::Ok();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // A plain file under the directory's name is in the way of the directory.
    if (!RemovePlainFile(dir, attributes)) return Fail("无法删除", dir, GetLastError());
    return Status::Ok();
  }
  Status first = EmptyDirectory(dir);
  if (!RemoveDirectoryW(dir.c_str())) Keep(first, Fail("无法删除", dir, GetLastError()));
  return first;
}

}  // namespace brantel

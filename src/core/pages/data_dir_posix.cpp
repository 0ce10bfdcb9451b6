// POSIX file access for the data root: openat() with O_NOFOLLOW relative to
// the parent's descriptor, flock() without blocking.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "i18n/tr.h"
#include "pages/data_dir.h"

namespace brantel {

namespace fs = std::filesystem;

namespace {

// How long a lock held by another program is waited for: long enough for
// another instance's own read or write of 74 bytes, short enough that
// nobody waits on a file somebody keeps locked.
constexpr int kLockAttempts = 10;
constexpr std::chrono::milliseconds kLockPause{20};

std::string Reason(int error) { return std::strerror(error); }

Status Fail(const char* what, const fs::path& path, int error) {
  return Status::Fail(std::string(Tr(what)) + " " + path.string() + ": " + Reason(error));
}

void Keep(Status& first, Status next) {
  if (first.ok && !next.ok) first = std::move(next);
}

int Fd(const DataHandle& handle) { return static_cast<int>(handle.native()); }

int OpenAt(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(dir_fd, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

EntryType TypeOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryType::kDirectory;
  if (S_ISREG(st.st_mode)) return EntryType::kRegular;
  if (S_ISLNK(st.st_mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

// Gives a real directory (never a link) owner read, write and search rights,
// so its entries can be listed and removed.
void MakeRemovable(int parent_fd, const char* name, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) == S_IRWXU) return;
  fchmodat(parent_fd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

// Removes everything inside the open directory `dir_fd` (which it closes).
// Entries are examined without following links; subdirectories are opened
// relative to their parent with O_NOFOLLOW, so a link swapped in meanwhile is
// never entered.
Status EmptyDirectory(int dir_fd, const fs::path& path) {
  Status first;
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    Keep(first, Fail(N_("无法读取目录"), path, errno));
    close(dir_fd);
    return first;
  }
  // Names first: removing entries while reading may make readdir skip some.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) Keep(first, Fail(N_("无法读取目录"), path, errno));

  const int fd = dirfd(dir);
  for (const std::string& name : names) {
    const fs::path entry_path = path / name;
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Keep(first, Fail(N_("无法删除"), entry_path, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      MakeRemovable(fd, name.c_str(), st);
      const int child = OpenAt(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (child < 0) {
        Keep(first, Fail(N_("无法删除"), entry_path, errno));
        continue;
      }
      Keep(first, EmptyDirectory(child, entry_path));
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
        Keep(first, Fail(N_("无法删除"), entry_path, errno));
      }
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      // Files, links and everything else go by their directory entry alone.
      Keep(first, Fail(N_("无法删除"), entry_path, errno));
    }
  }
  closedir(dir);  // also closes dir_fd
  return first;
}

// Removes `name` in the directory `parent_fd` (path `path`) without following
// links.
Status RemoveAt(int parent_fd, const std::string& name, const fs::path& path) {
  struct stat st {};
  if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
    return Fail(N_("无法删除"), path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    // A link in a directory's place goes as a link; its target stays.
    if (unlinkat(parent_fd, name.c_str(), 0) != 0) return Fail(N_("无法删除"), path, errno);
    return Status::Ok();
  }
  MakeRemovable(parent_fd, name.c_str(), st);
  const int fd = OpenAt(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return Fail(N_("无法删除"), path, errno);
  Status first = EmptyDirectory(fd, path);
  if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
    Keep(first, Fail(N_("无法删除"), path, errno));
  return first;
}

}  // namespace

Status DataHandle::Close() {
  if (native_ == kInvalid) return Status::Ok();
  // close() is not retried on EINTR on Linux: the descriptor is gone anyway.
  const int rc = close(static_cast<int>(native_));
  native_ = kInvalid;
  if (rc != 0 && errno != EINTR) return Fail(N_("无法关闭"), path_, errno);
  return Status::Ok();
}

namespace data_dir {

Status OpenRoot(const fs::path& root, DataHandle& out) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    return Status::Fail(Format(Tr("无法创建数据目录 %s: %s"), {root.string(), ec.message()}));
  }
  // The root is the one place where a link is followed.
  const int fd = OpenAt(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Fail(N_("无法打开数据目录"), root, errno);
  out = DataHandle(fd, root);
  return Status::Ok();
}

Status Lookup(const DataHandle& dir, const std::string& name, EntryType& type) {
  struct stat st {};
  if (fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      type = EntryType::kMissing;
      return Status::Ok();
    }
    return Fail(N_("无法访问"), dir.path() / name, errno);
  }
  type = TypeOf(st);
  return Status::Ok();
}

Status OpenDir(const DataHandle& dir, const std::string& name, DataHandle& out) {
  const fs::path path = dir.path() / name;
  const int fd = OpenAt(Fd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return Fail(N_("无法打开数据目录"), path, errno);
  out = DataHandle(fd, path);
  return Status::Ok();
}

Status MakeDir(const DataHandle& dir, const std::string& name) {
  if (mkdirat(Fd(dir), name.c_str(), 0755) != 0 && errno != EEXIST) {
    return Fail(N_("无法创建数据目录"), dir.path() / name, errno);
  }
  return Status::Ok();
}

Status Remove(const DataHandle& dir, const std::string& name) {
  return RemoveAt(Fd(dir), name, dir.path() / name);
}

Status CreateEmpty(const DataHandle& dir, const std::string& name) {
  // O_NONBLOCK: a FIFO planted under the name must not block the open.
  const int fd = OpenAt(Fd(dir), name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return Fail(N_("无法创建标记文件"), dir.path() / name, errno);
  close(fd);
  return Status::Ok();
}

Status OpenDataFile(const DataHandle& dir, const std::string& name, bool write, DataHandle& out) {
  const fs::path path = dir.path() / name;
  const char* what = write ? N_("无法写入数据文件") : N_("无法读取数据文件");
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open;
  // O_NOFOLLOW refuses a link, whatever it points to.
  const int fd = OpenAt(Fd(dir), name.c_str(),
                        (write ? O_WRONLY : O_RDONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    // Say what is in the way when it is something other than a file (a
    // link gives ELOOP, a FIFO without a reader ENXIO).
    struct stat st {};
    if (fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        return Status::Fail(
            Format(Tr("数据文件 %s 不是普通文件（是符号链接），不会被跟随"), {path.string()}));
      }
      if (!S_ISREG(st.st_mode)) {
        return Status::Fail(Format(Tr("数据文件 %s 不是普通文件"), {path.string()}));
      }
    }
    return Fail(what, path, error);
  }
  DataHandle file(fd, path);
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(what, path, errno);
  if (!S_ISREG(st.st_mode)) {
    return Status::Fail(Format(Tr("数据文件 %s 不是普通文件"), {path.string()}));
  }
  // Locked while in use, so that two instances never interleave a read with
  // a write; a lock held elsewhere is never waited on for long.
  const int operation = (write ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int attempt = 1;; ++attempt) {
    if (flock(fd, operation) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Fail(what, path, errno);
    if (attempt >= kLockAttempts) {
      return Status::Fail(Format(Tr("数据文件 %s 正被其他程序使用"), {path.string()}));
    }
    std::this_thread::sleep_for(kLockPause);
  }
  out = std::move(file);
  return Status::Ok();
}

Status ReadStart(const DataHandle& file, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = pread(Fd(file), data + got, size - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(N_("无法读取数据文件"), file.path(), errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

Status WriteStart(const DataHandle& file, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(Fd(file), data + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(N_("无法写入数据文件"), file.path(), errno);
    }
    if (n == 0) return Fail(N_("无法写入数据文件"), file.path(), EIO);
    done += static_cast<std::size_t>(n);
  }
  if (fsync(Fd(file)) != 0 && errno != EINVAL)
    return Fail(N_("无法写入数据文件"), file.path(), errno);
  return Status::Ok();
}

Status RemoveTree(const fs::path& path) {
  if (path.empty()) return Status::Ok();
  fs::path dir = path.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  if (dir.empty() || !dir.has_filename()) return Status::Ok();
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  const int parent_fd = OpenAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY);
  if (parent_fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
    return Fail(N_("无法删除"), dir, errno);
  }
  Status status = RemoveAt(parent_fd, dir.filename().string(), dir);
  close(parent_fd);
  return status;
}

}  // namespace data_dir
}  // namespace brantel

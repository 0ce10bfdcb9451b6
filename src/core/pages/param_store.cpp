#include "pages/param_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "i18n/tr.h"

namespace brantel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerTag = "USER-2018.7.txt";

std::string Reason(int error) { return std::strerror(error); }

Status Fail(const char* what, const fs::path& path, int error) {
  return Status::Fail(std::string(Tr(what)) + " " + path.string() + ": " + Reason(error));
}

// Keeps the first failure of a sequence of steps.
void Keep(Status& first, Status next) {
  if (first.ok && !next.ok) first = std::move(next);
}

int RetryClose(int fd) {
  // close() must not be retried on EINTR on Linux: the descriptor is gone.
  return close(fd);
}

int Flock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens a data file, creating it empty when it is missing and never truncating
// it. O_NONBLOCK keeps a FIFO planted under the file's name from blocking the
// open; anything but a regular file is refused.
int OpenDataFile(const fs::path& path, int access, Status& status, const char* what) {
  int fd;
  do {
    fd = open(path.c_str(), access | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    status = Fail(what, path, errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    status = Fail(what, path, errno);
    RetryClose(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    status = Status::Fail(Format(Tr("数据文件 %s 不是普通文件"), {path.string()}));
    RetryClose(fd);
    return -1;
  }
  // The file is locked while it is in use, so that two instances never
  // interleave a read with a write.
  if (Flock(fd, access == O_RDONLY ? LOCK_SH : LOCK_EX) != 0) {
    status = Fail(what, path, errno);
    RetryClose(fd);
    return -1;
  }
  return fd;
}

// Gives a real directory (never a link) owner read, write and search rights,
// so its entries can be listed and removed. Symbolic links are refused by
// AT_SYMLINK_NOFOLLOW, so nothing outside the tree is changed.
void MakeRemovable(int parent_fd, const char* name, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) == S_IRWXU) return;
  fchmodat(parent_fd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

// Removes everything inside the open directory `dir_fd` (whose path is `path`,
// for messages). Every entry is examined without following links; a link is
// removed as a link. Directories are opened relative to their parent with
// O_NOFOLLOW, so a link swapped in meanwhile is never entered.
Status EmptyDirectory(int dir_fd, const fs::path& path) {
  Status first;
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    Keep(first, Fail(N_("无法读取目录"), path, errno));
    RetryClose(dir_fd);
    return first;
  }
  // Collect the names first: removing entries while reading the directory
  // may make readdir skip some.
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
      const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        Keep(first, Fail(N_("无法删除"), entry_path, errno));
        continue;
      }
      Keep(first, EmptyDirectory(child, entry_path));
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
        Keep(first, Fail(N_("无法删除"), entry_path, errno));
      }
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      // Files, links and everything else go by their directory entry alone;
      // a read-only mode never stands in the way of that.
      Keep(first, Fail(N_("无法删除"), entry_path, errno));
    }
  }
  closedir(dir);  // also closes dir_fd
  return first;
}

fs::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return fs::current_path();
}

}  // namespace

std::string FamilyDirName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return "scdata_user_qs_ch";
    case Family::kLithium:
      return "scdata_user_ld_ch";
    case Family::kMppt:
      return "scdata_user_mppt_ch";
  }
  return "scdata_user_qs_ch";
}

std::string FamilyMarkerName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return std::string("CH-QS-") + kMarkerTag;
    case Family::kLithium:
      return std::string("CH-LD-") + kMarkerTag;
    case Family::kMppt:
      return std::string("CH-MPPT-") + kMarkerTag;
  }
  return std::string("CH-QS-") + kMarkerTag;
}

fs::path DefaultDataRoot() {
#ifdef _WIN32
  return fs::path("C:\\");
#else
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg) / "brantel";
  }
  return HomeDirectory() / ".local" / "share" / "brantel";
#endif
}

ParamStore::ParamStore(fs::path root) : root_(std::move(root)) {}

fs::path ParamStore::FamilyDir(Family family) const { return root_ / FamilyDirName(family); }

fs::path ParamStore::DataFile(Family family, std::uint8_t type_code) const {
  return FamilyDir(family) / (std::to_string(type_code) + ".data");
}

Status ParamStore::EnsureFamily(Family family) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) {
    return Status::Fail(Format(Tr("无法创建数据目录 %s: %s"), {root_.string(), ec.message()}));
  }
  const fs::path dir = FamilyDir(family);
  const fs::path marker = dir / FamilyMarkerName(family);
  struct stat st {};
  if (lstat(marker.c_str(), &st) == 0) return Status::Ok();
  if (errno != ENOENT && errno != ENOTDIR) return Fail(N_("无法访问标记文件"), marker, errno);

  // No marker: the directory is not ours (or from another version) and is
  // started afresh.
  Status first = DeleteTree(dir);
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    Keep(first, Fail(N_("无法创建数据目录"), dir, errno));
    return first;
  }
  int fd;
  do {
    fd = open(marker.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Keep(first, Fail(N_("无法创建标记文件"), marker, errno));
  } else {
    RetryClose(fd);
  }
  return first;
}

Status ParamStore::ReadBlock(Family family, ParamBlock& block) {
  const fs::path path = DataFile(family, block[0]);
  Status status;
  const int fd = OpenDataFile(path, O_RDONLY, status, N_("无法读取数据文件"));
  if (fd < 0) return status;
  // Up to 74 bytes over the start of the block; a short file leaves the rest.
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = pread(fd, block.data() + done, block.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Fail(N_("无法读取数据文件"), path, errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  RetryClose(fd);
  return status;
}

Status ParamStore::WriteBlock(Family family, const ParamBlock& block) {
  const fs::path path = DataFile(family, block[0]);
  Status status;
  const int fd = OpenDataFile(path, O_WRONLY, status, N_("无法写入数据文件"));
  if (fd < 0) return status;
  // All 74 bytes at the start, in place: a longer file keeps its tail, and a
  // write this small goes to the file in one piece.
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n =
        pwrite(fd, block.data() + done, block.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Fail(N_("无法写入数据文件"), path, errno);
      break;
    }
    if (n == 0) {
      status = Fail(N_("无法写入数据文件"), path, EIO);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (status.ok && fsync(fd) != 0 && errno != EINVAL) {
    status = Fail(N_("无法写入数据文件"), path, errno);
  }
  if (RetryClose(fd) != 0 && status.ok && errno != EINTR) {
    status = Fail(N_("无法写入数据文件"), path, errno);
  }
  return status;
}

Status ParamStore::DeleteTree(const fs::path& dir) {
  if (dir.empty()) return Status::Ok();
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
    return Fail(N_("无法删除"), dir, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    // A link in the directory's place goes as a link; its target stays. A
    // plain file under the directory's name is in the way of the directory.
    if (unlink(dir.c_str()) != 0) return Fail(N_("无法删除"), dir, errno);
    return Status::Ok();
  }
  MakeRemovable(AT_FDCWD, dir.c_str(), st);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(N_("无法删除"), dir, errno);
  Status first = EmptyDirectory(fd, dir);
  if (rmdir(dir.c_str()) != 0) Keep(first, Fail(N_("无法删除"), dir, errno));
  return first;
}

}  // namespace brantel

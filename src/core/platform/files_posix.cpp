#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "i18n/tr.h"
#include "platform/unique_fd.h"

namespace brantel {

namespace {


std::string Reason() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// No link is followed on the way to the program's own state.
int NoFollow(FileKind kind) { return kind == FileKind::kPrivateState ? O_NOFOLLOW : 0; }

// The file's folder, opened only to name the file in it (O_PATH: a folder
// the user may write but not list serves as well).
UniqueFd OpenFolder(const std::filesystem::path& path, FileKind kind) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return UniqueFd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | NoFollow(kind)));
}


// The one reader of small files: a regular file of at most `max_bytes`,
// opened without waiting on a FIFO and, for the program's own state,
// without following a link.
enum class Got { kOk, kMissing, kOpenFailed, kFailed, kNotRegular, kTooLarge, kGrew };

Got ReadRegular(const std::filesystem::path& path, std::size_t max_bytes, FileKind kind,
                std::string* data, int* os_error, long long* size) {
  data->clear();
  const UniqueFd dir = OpenFolder(path, kind);
  if (dir.get() < 0) {
    *os_error = errno;
    return errno == ENOENT ? Got::kMissing : Got::kOpenFailed;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int raw;
  do {
    raw = openat(dir.get(), path.filename().c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | NoFollow(kind));
  } while (raw < 0 && errno == EINTR);
  const UniqueFd fd(raw);
  if (fd.get() < 0) {
    *os_error = errno;
    return errno == ENOENT ? Got::kMissing : Got::kOpenFailed;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    *os_error = errno;
    return Got::kFailed;
  }
  *size = st.st_size;
  if (S_ISDIR(st.st_mode)) {
    *os_error = EISDIR;
    return Got::kNotRegular;
  }
  if (!S_ISREG(st.st_mode)) {
    *os_error = 0;
    return Got::kNotRegular;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return Got::kTooLarge;
  std::vector<char> chunk(8192);
  for (;;) {
    const ssize_t n = read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *os_error = errno;
      data->clear();
      return Got::kFailed;
    }
    if (n == 0) break;
    data->append(chunk.data(), static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (data->size() > max_bytes) {
      data->clear();
      return Got::kGrew;
    }
  }
  return Got::kOk;
}

}  // namespace

Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text,
                     FileKind kind) {
  const std::string name = path.string();
  std::string data;
  int os_error = 0;
  long long size = 0;
  const Got got = ReadRegular(path, max_bytes, kind, &data, &os_error, &size);
  const std::string reason = os_error != 0 ? std::strerror(os_error) : "";
  switch (got) {
    case Got::kOk:
      *text = std::move(data);
      return Status::Ok();
    case Got::kMissing:
      return Status::Fail(Format(Tr("无法打开 %s: %s"), {name, reason}), StatusCode::kMissing,
                          reason);
    case Got::kOpenFailed:
      return Status::Fail(Format(Tr("无法打开 %s: %s"), {name, reason}), StatusCode::kFailed,
                          reason);
    case Got::kFailed:
      return Status::Fail(Format(Tr("无法读取 %s: %s"), {name, reason}), StatusCode::kFailed,
                          reason);
    case Got::kNotRegular:
      // A folder keeps the system's word for it in the reason.
      return Status::Fail(Format(Tr("不是普通文件: %s"), {name}), StatusCode::kNotRegular, reason);
    case Got::kTooLarge:
      return Status::Fail(Format(Tr("文件过大: %s（%s 字节，上限 %s 字节）"),
                                 {name, std::to_string(size), std::to_string(max_bytes)}),
                          StatusCode::kTooLarge);
    case Got::kGrew:
      return Status::Fail(Format(Tr("文件过大: %s"), {name}), StatusCode::kTooLarge);
  }
  return Status::Fail(Format(Tr("无法读取 %s: %s"), {name, std::strerror(EIO)}));
}

Status WriteFileAtomically(const std::filesystem::path& path,
                           const std::function<Status(const TextSink& write)>& produce,
                           FileKind kind) {
  const std::string name = path.string();
  const std::string leaf = path.filename().string();
  const UniqueFd dir = OpenFolder(path, kind);
  if (dir.get() < 0) {
    const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    return Status::Fail(Format(
        kind == FileKind::kPrivateState ? Tr("无法打开状态目录 %s: %s") : Tr("无法写入 %s: %s"),
        {kind == FileKind::kPrivateState ? folder : name, Reason()}));
  }
  if (kind == FileKind::kUserFile) {
    struct stat st {};
    if (fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return Status::Fail(Format(Tr("拒绝写入符号链接: %s"), {name}));
      if (!S_ISREG(st.st_mode)) return Status::Fail(Format(Tr("不是普通文件: %s"), {name}));
    } else if (errno != ENOENT) {
      return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, Reason()}));
    }
  }

  // A fresh name with O_EXCL. A user's file is created 0666 less the umask
  // like any document (mkstemp would make it 0600, and changing the umask is
  // not thread-safe); the program's state stays private.
  const mode_t mode = kind == FileKind::kPrivateState ? 0600 : 0666;
  std::random_device random;
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = "." + leaf + suffix;
    raw_fd =
        openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (raw_fd < 0 && errno != EEXIST) break;
  }
  UniqueFd fd(raw_fd);
  if (fd.get() < 0) return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, Reason()}));

  auto fail = [&](const char* what) {
    const std::string reason = Reason();
    unlinkat(dir.get(), temp.c_str(), 0);
    return Status::Fail(Format(Tr(what), {name, reason}));
  };
  // The producer's own failure is passed on; a piece the file did not take
  // is told with the system's reason.
  bool written = true;
  int write_error = 0;
  const Status produced = produce([&](std::string_view piece) {
    if (written && !WriteAll(fd.get(), piece)) {
      written = false;
      write_error = errno;  // before the producer's own calls change it
    }
    return written;
  });
  if (!written) errno = write_error;
  if (!written || fsync(fd.get()) != 0) return fail(N_("无法写入 %s: %s"));
  if (!produced) {
    unlinkat(dir.get(), temp.c_str(), 0);
    return produced;
  }
  if (close(fd.release()) != 0) return fail(N_("无法写入 %s: %s"));
  // rename replaces the name itself; it never writes through a link that
  // appeared since the check above.
  if (renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) != 0) {
    return fail(N_("无法保存 %s: %s"));
  }
  // The rename itself reaches the disk with the folder (best effort: a
  // folder that cannot be read cannot be flushed either).
  const UniqueFd listing(openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() >= 0) fsync(listing.get());
  return Status::Ok();
}

Result<std::intptr_t> OpenAppendFile(const std::filesystem::path& file) {
  const auto refuse = [](const std::string& why, StatusCode code = StatusCode::kFailed) {
    return Status::Fail(why, code, why);
  };
  const int fd = open(file.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0600);
  if (fd < 0) {
    if (errno == ELOOP) return refuse(Tr("是符号链接，不会跟随"), StatusCode::kNotRegular);
    return refuse(std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse(Tr("不是普通文件"), StatusCode::kNotRegular);
  }
  return std::intptr_t{fd};
}

void AppendToFile(std::intptr_t handle, const std::string& text) {
  const int fd = static_cast<int>(handle);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // a full disk does not stop the command
    }
  }
}

void CloseAppendFile(std::intptr_t handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

}  // namespace brantel

/*
 * Reads and replaces whole small files through POSIX descriptors, reporting failures as a
 * translated Status with the system's reason. A read checks the opened descriptor, then collects
 * chunks under the size limit. A write fills a temporary file beside the target, flushes and
 * closes it, and only then renames it into place.
 */
#include "app/text_file.h"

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

// Call it straight after the failed call, before another one can change errno.
std::string Reason() { return std::strerror(errno); }

// write may take only part of the text: if 4096 of 10000 bytes went out, the next turn sends the
// 5904 left.
bool WriteAll(int fd, const std::string& text) {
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

}  // namespace

// Type and size are taken from the open descriptor, not the path, so they describe the very file
// being read. The caller's text is changed only on success.
Status ReadSmallFile(const std::filesystem::path& path, std::size_t max_bytes, std::string* text) {
  const std::string name = path.string();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  UniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return Status::Fail(Format(Tr("无法打开 %s: %s"), {name, Reason()}));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0)
    return Status::Fail(Format(Tr("无法读取 %s: %s"), {name, Reason()}));
  if (!S_ISREG(st.st_mode)) return Status::Fail(Format(Tr("不是普通文件: %s"), {name}));
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    return Status::Fail(Format(Tr("文件过大: %s（%s 字节，上限 %s 字节）"),
                               {name, std::to_string(st.st_size), std::to_string(max_bytes)}));
  }
  std::string data;
  std::vector<char> chunk(8192);
  for (;;) {
    const ssize_t n = read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Fail(Format(Tr("无法读取 %s: %s"), {name, Reason()}));
    }
    if (n == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (data.size() > max_bytes) return Status::Fail(Format(Tr("文件过大: %s"), {name}));
  }
  *text = std::move(data);
  return Status::Ok();
}

Status WriteFileAtomically(const std::filesystem::path& path, const std::string& text) {
  const std::string name = path.string();
  struct stat st {};
  // lstat looks at a link itself rather than its target. ENOENT is fine, since it means a new
  // file.
  if (lstat(name.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Status::Fail(Format(Tr("拒绝写入符号链接: %s"), {name}));
    if (!S_ISREG(st.st_mode)) return Status::Fail(Format(Tr("不是普通文件: %s"), {name}));
  } else if (errno != ENOENT) {
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, Reason()}));
  }

  std::filesystem::path dir = path.parent_path();
  // A bare file name has an empty parent path, which open could not use.
  if (dir.empty()) dir = ".";
  // A fresh name with O_EXCL, created 0666 less the umask like any document
  // (mkstemp would make it 0600, and changing the umask is not thread-safe).
  std::random_device random;
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = (dir / ("." + path.filename().string() + suffix)).string();
    raw_fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name already taken is worth another random suffix; other errors end the loop.
    if (raw_fd < 0 && errno != EEXIST) break;
  }
  UniqueFd fd(raw_fd);
  if (fd.get() < 0) return Status::Fail(Format(Tr("无法写入 %s: %s"), {name, Reason()}));

  auto fail = [&](const char* what) {
    // Copied first because unlink may change errno.
    const std::string reason = Reason();
    unlink(temp.c_str());
    return Status::Fail(Format(Tr(what), {name, reason}));
  };
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!WriteAll(fd.get(), text) || fsync(fd.get()) != 0) return fail(N_("无法写入 %s: %s"));
  // release stops UniqueFd from closing the descriptor a second time; close itself can still
  // report a write error.
  if (close(fd.release()) != 0) return fail(N_("无法写入 %s: %s"));
  // rename replaces the name itself; it never writes through a link that
  // appeared since the check above.
  if (rename(temp.c_str(), name.c_str()) != 0) return fail(N_("无法保存 %s: %s"));
  // Flushing the directory makes the rename itself durable. Failure is ignored because the new
  // file is already in place.
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) fsync(dir_fd.get());
  return Status::Ok();
}

}  // namespace brantel

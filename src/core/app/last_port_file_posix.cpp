// The state file on POSIX systems: read and replaced through its directory
// with O_NOFOLLOW, so neither a linked directory nor a link in the file's
// place is ever followed; a new file (0600) is renamed over the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "app/last_port_file.h"
#include "i18n/tr.h"
#include "platform/unique_fd.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

int OpenDir(const fs::path& dir) {
  // O_NOFOLLOW makes the open fail when the directory itself is a link.
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool ReadStateFile(const fs::path& file, std::size_t max_size, std::string* text) {
  const UniqueFd dir(OpenDir(file.parent_path()));
  if (dir.get() < 0) return false;
  // Opened relative to the directory just checked, so its path is not resolved a second time.
  // O_NONBLOCK keeps a FIFO in the file's place from stalling the open before the type check
  // below.
  const UniqueFd fd(
      openat(dir.get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  // Asks the open descriptor rather than the path, so the answer describes the very file that is
  // read.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > max_size) {
    return false;
  }
  text->assign(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t n = read(fd.get(), text->data(), text->size());
  // An empty file counts as unreadable here, just like a failed read.
  if (n <= 0) return false;
  text->resize(static_cast<std::size_t>(n));
  return true;
}

Status WriteStateFile(const fs::path& file, const std::string& text) {
  const UniqueFd dir(OpenDir(file.parent_path()));
  if (dir.get() < 0) {
    return Status::Fail(
        Format(Tr("无法打开状态目录 %s: %s"), {file.parent_path().string(), std::strerror(errno)}));
  }
  std::random_device random;
  // A dot, the file name, the process id and a random number up to 16777215, such as
  // ".last_port.4242.70000". O_EXCL below fails if that name is already taken.
  const std::string temp = "." + file.filename().string() + "." + std::to_string(getpid()) + "." +
                           std::to_string(random() & 0xFFFFFF);
  const int fd =
      openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Status::Fail(Format(Tr("无法写入 %s: %s"),
                               {(file.parent_path() / temp).string(), std::strerror(errno)}));
  }
  // Flushed before the rename, so that a crash does not leave the final name on data that never
  // reached the disk.
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // Saved at once because close may change errno.
  const int write_error = errno;
  close(fd);
  // Both names lie in the same directory, so the rename swaps the file in one step and readers see
  // either the old or the new text.
  if (!written || renameat(dir.get(), temp.c_str(), dir.get(), file.filename().c_str()) != 0) {
    const int error = written ? errno : write_error;
    // A failed attempt removes its temporary file and leaves the old state file as it was.
    unlinkat(dir.get(), temp.c_str(), 0);
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {file.string(), std::strerror(error)}));
  }
  return Status::Ok();
}

}  // namespace brantel

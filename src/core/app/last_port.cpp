#include "app/last_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "i18n/tr.h"
#include "platform/locations.h"
#include "platform/unique_fd.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSize = 4096;

int OpenDir(const fs::path& dir) {
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

fs::path DefaultLastPortFile() { return UserStateBase() / "brantel" / "last_port"; }

std::string LoadLastPort(const fs::path& file) {
  const UniqueFd dir(OpenDir(file.parent_path()));
  if (dir.get() < 0) return "";
  const UniqueFd fd(
      openat(dir.get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return "";
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxSize) {
    return "";
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t n = read(fd.get(), text.data(), text.size());
  if (n <= 0) return "";
  text.resize(static_cast<std::size_t>(n));
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

Status SaveLastPort(const fs::path& file, const std::string& device) {
  if (device.empty() || device.find('\n') != std::string::npos) {
    return Status::Fail(Format(Tr("无法保存串口 \"%s\""), {device}));
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const UniqueFd dir(OpenDir(file.parent_path()));
  if (dir.get() < 0) {
    return Status::Fail(
        Format(Tr("无法打开状态目录 %s: %s"), {file.parent_path().string(), std::strerror(errno)}));
  }
  std::random_device random;
  const std::string temp = "." + file.filename().string() + "." + std::to_string(getpid()) + "." +
                           std::to_string(random() & 0xFFFFFF);
  const int fd =
      openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Status::Fail(Format(Tr("无法写入 %s: %s"),
                               {(file.parent_path() / temp).string(), std::strerror(errno)}));
  }
  const std::string text = device + "\n";
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  const int write_error = errno;
  close(fd);
  if (!written || renameat(dir.get(), temp.c_str(), dir.get(), file.filename().c_str()) != 0) {
    const int error = written ? errno : write_error;
    unlinkat(dir.get(), temp.c_str(), 0);
    return Status::Fail(Format(Tr("无法写入 %s: %s"), {file.string(), std::strerror(error)}));
  }
  return Status::Ok();
}

}  // namespace brantel

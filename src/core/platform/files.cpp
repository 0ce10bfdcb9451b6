#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "i18n/tr.h"

namespace brantel {
namespace {

ReadOutcome Failed(int error_number, std::string* error) {
  *error = std::strerror(error_number);
  return ReadOutcome::kFailed;
}

}  // namespace

ReadOutcome ReadTextFile(const std::filesystem::path& file, std::size_t max_bytes,
                         std::string* text, std::string* error) {
  text->clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd;
  do {
    fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kMissing : Failed(errno, error);
  ReadOutcome outcome = ReadOutcome::kOk;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    outcome = Failed(errno, error);
  } else if (S_ISDIR(st.st_mode)) {
    outcome = Failed(EISDIR, error);
  } else if (!S_ISREG(st.st_mode)) {
    outcome = ReadOutcome::kNotRegular;
  } else if (st.st_size > static_cast<off_t>(max_bytes)) {
    outcome = ReadOutcome::kTooLarge;
  }
  char chunk[4096];
  while (outcome == ReadOutcome::kOk) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text->append(chunk, static_cast<std::size_t>(n));
      // The file may grow while it is read.
      if (text->size() > max_bytes) outcome = ReadOutcome::kTooLarge;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      outcome = Failed(errno, error);
    }
  }
  close(fd);
  if (outcome != ReadOutcome::kOk) text->clear();
  return outcome;
}

std::intptr_t OpenAppendFile(const std::filesystem::path& file, std::string* error) {
  const int fd = open(file.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0600);
  if (fd < 0) {
    *error = errno == ELOOP ? Tr("是符号链接，不会跟随") : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = Tr("不是普通文件");
    close(fd);
    return -1;
  }
  return fd;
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

#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brantel {

ReadOutcome ReadTextFile(const std::filesystem::path& file, std::string* text, std::string* error) {
  text->clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadOutcome::kMissing;
    *error = std::strerror(errno);
    return ReadOutcome::kFailed;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text->append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      close(fd);
      return ReadOutcome::kFailed;
    }
  }
  close(fd);
  return ReadOutcome::kOk;
}

}  // namespace brantel

// The commissioning log's POSIX side: the log beside the data, the file made
// 0600 without following a link, SHA-256 from libmd.
#include <fcntl.h>
#include <pwd.h>
#include <sha2.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/version.h"
#include "commissioning/about.h"
#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_system.h"
#include "i18n/tr.h"

namespace brantel {

std::filesystem::path CommissionLogFolder(const std::filesystem::path& data_root) {
  return data_root;
}

void AddLogLibraries(std::vector<LibraryNotice>* libraries) {
  libraries->push_back({"SQLite", sqlite3_libversion(), Tr("公有领域")});
  // libmd's files carry several permissive licences.
  libraries->push_back({"libmd", kLibmdVersion,
                        "BSD-2-Clause, BSD-3-Clause, ISC, Beerware, " + std::string(Tr("公有领域"))});
}

}  // namespace brantel

namespace brantel::log_system {

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string UserName() {
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  return std::to_string(geteuid());
}

bool RandomBytes(std::uint8_t* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

std::string PrepareLogFile(const std::filesystem::path& file, const std::string& link_reason,
                           std::unique_ptr<FileHold>* hold) {
  hold->reset();
  if (IsLink(file)) return link_reason;
  // A new log is made here with owner access only (never through a link);
  // SQLite gives its journal files the mode of the database file, and
  // SQLITE_OPEN_NOFOLLOW keeps it from following a link put there later.
  // No process-wide umask is changed: other threads may be creating files.
  const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made >= 0) ::close(made);
  return "";
}

bool IsLink(const std::filesystem::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Sha256(const std::string& data, Sha256Digest* digest) {
  static_assert(sizeof(Sha256Digest) == SHA256_DIGEST_LENGTH);
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  SHA256Final(digest->data(), &context);
  return true;
}

bool IsDiskFull(int system_error) { return system_error == ENOSPC || system_error == EDQUOT; }

std::string SystemErrorText(int system_error) { return std::strerror(system_error); }

}  // namespace brantel::log_system

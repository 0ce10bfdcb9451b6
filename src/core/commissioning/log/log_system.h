// What the commissioning log asks of the operating system: who and where it
// runs, random bits for record keys, the log file made owner-only, and the
// system's words for an error SQLite passes on, and SHA-256. One source per
// system (commission_log_posix.cpp, commission_log_win.cpp).
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace brantel::log_system {

std::string HostName();
std::string UserName();
// Fills `bytes` from the system's random source; false when it could not.
bool RandomBytes(std::uint8_t* bytes, std::size_t size);

// Holds the log file against being replaced (by a link) while SQLite opens
// it; released once the database is open.
class FileHold {
 public:
  virtual ~FileHold() = default;
};

// Makes the log file `file` when it is missing, readable and writable by
// this user only, and refuses a link in its place: returns "" and, where
// the system needs it, a hold on the file; else the reason (the file is
// not opened). `link_reason` is the text for a link.
std::string PrepareLogFile(const std::filesystem::path& file, const std::string& link_reason,
                           std::unique_ptr<FileHold>* hold);

// Whether `path` itself is a symbolic link (on Windows any reparse point:
// links and junctions). SQLite's own no-follow flag works on POSIX only.
bool IsLink(const std::filesystem::path& path);

// The system error SQLite reports (sqlite3_system_errno): whether it means
// a full disk or quota, and its text.
bool IsDiskFull(int system_error);
std::string SystemErrorText(int system_error);

// The SHA-256 digest of `data`; false when the system could not make it.
using Sha256Digest = std::array<std::uint8_t, 32>;
bool Sha256(const std::string& data, Sha256Digest* digest);

}  // namespace brantel::log_system

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_SYSTEM_H_

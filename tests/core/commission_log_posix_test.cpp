// The commissioning log's POSIX side: the file made 0600 without a umask
// change, a link refused, and the system's reasons for a failure.
#include "commissioning/log/commission_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

CommandEvent WriteEvent() {
  CommandEvent e;
  e.command = "write";
  e.request = std::vector<std::uint8_t>(80, 0x11);
  e.device = "/dev/pts/9";
  return e;
}

class CommissionLogTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"brantel-log"};
};

// Opening the log makes it owner-only (its journal too) without touching the
// process's umask: a file another thread creates meanwhile gets the mode its
// creator asked for.
TEST_F(CommissionLogTest, OpensOwnerOnlyWithoutChangingTheUmask) {
  const mode_t saved = umask(022);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong_modes{0};
  const fs::path other = dir_.path() / "other";
  fs::create_directories(other);
  std::thread creator([&] {
    for (int n = 0; !stop; ++n) {
      const fs::path file = other / ("f" + std::to_string(n % 64));
      fs::remove(file);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0) continue;
      struct stat st {};
      if (fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0644) ++wrong_modes;
      ::close(fd);
    }
  });
  for (int i = 0; i < 100; ++i) {
    const fs::path root = dir_.path() / ("root" + std::to_string(i));
    Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(root);
    ASSERT_TRUE(opened) << opened.message();
    std::unique_ptr<CommissionLog>& log = *opened;
    if (i == 0) {
      log->Begin(LogContext{}, WriteEvent());
      for (const char* name : {"", "-wal"}) {
        struct stat st {};
        const fs::path file = root / (std::string(kCommissionLogName) + name);
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
      }
    }
  }
  stop = true;
  creator.join();
  EXPECT_EQ(umask(saved), 022u);
  EXPECT_EQ(wrong_modes.load(), 0);
}

TEST_F(CommissionLogTest, RefusesALinkInPlaceOfTheDatabase) {
  const fs::path elsewhere = dir_.path() / "elsewhere.sqlite";
  { test::WriteFile(elsewhere, {}); }
  fs::create_symlink(elsewhere, dir_.path() / kCommissionLogName);
  const Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path());
  ASSERT_FALSE(opened);
  const Status& status = opened.status();
  EXPECT_NE(status.message.find(kCommissionLogName), std::string::npos) << status.message;
  EXPECT_NE(status.message.find("是符号链接"), std::string::npos) << status.message;
  EXPECT_EQ(fs::file_size(elsewhere), 0u);  // nothing written through the link
}

// Failures name their cause: a full disk in words, the system's reason when
// the file system refused, SQLite's message otherwise.
TEST(LogFailureReasonTest, NamesTheCause) {
  const struct {
    int code;
    int system_errno;
    const char* message;
    std::string expected;
  } kCases[] = {
      {SQLITE_IOERR_WRITE, ENOSPC, "disk I/O error", "磁盘已满"},
      {SQLITE_FULL, 0, "database or disk is full", "磁盘已满"},
      {SQLITE_IOERR_WRITE, EDQUOT, "disk I/O error", "磁盘已满"},
      {SQLITE_CANTOPEN, EROFS, "unable to open database file", std::strerror(EROFS)},
      {SQLITE_CANTOPEN, EACCES, "unable to open database file", std::strerror(EACCES)},
      {SQLITE_READONLY_DIRECTORY, EROFS, "attempt to write a readonly database",
       std::strerror(EROFS)},
      {SQLITE_BUSY, 0, "database is locked", "database is locked"},
      {SQLITE_CANTOPEN, 0, "unable to open database file", "unable to open database file"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LogFailureReason(c.code, c.system_errno, c.message), c.expected) << c.message;
  }
}

// The log sits in the data root itself, and a new one is owner-only.
TEST_F(CommissionLogTest, TheLogIsInTheDataRootAndNewOnesAreOwnerOnly) {
  EXPECT_EQ(CommissionLogFolder(dir_.path()), dir_.path());
  {
    const Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path());
    ASSERT_TRUE(opened) << opened.message();
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_.path() / kCommissionLogName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace brantel

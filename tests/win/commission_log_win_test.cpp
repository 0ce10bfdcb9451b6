// The commissioning log's Windows side: where it lives, the owner-only
// security descriptor of its files, a reparse point refused, and the
// system's words for a failure.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_system_win.h"
#include "platform/text.h"
#include "platform/win_text.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// Sets a variable of the process's environment for one scope.
class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD got = GetEnvironmentVariableW(name, old, 32768);
    if (got > 0 && got < 32768) old_ = std::wstring(old, got), had_ = true;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// The SID of the user this test runs as, as text ("S-1-5-21-...").
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::vector<DWORD> buffer(256);
  DWORD size = 0;
  std::string text;
  if (GetTokenInformation(token, TokenUser, buffer.data(),
                          static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = Utf8FromWide(sid);
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// A file's access list as the system reports it: "" when it is this user's
// alone (protected, one allowing entry for the user, nothing inherited),
// else what differs.
std::string OwnerOnlyProblem(const fs::path& file, const std::string& user_sid) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return "no security information: " + WindowsErrorText(rc);
  std::string problem;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  if ((control & SE_DACL_PROTECTED) == 0) problem += "the access list is not protected; ";
  if (dacl == nullptr) {
    problem += "no access list (everyone may use it); ";
  } else if (dacl->AceCount != 1) {
    problem += std::to_string(dacl->AceCount) + " entries; ";
  } else {
    void* ace = nullptr;
    GetAce(dacl, 0, &ace);
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) problem += "not an allowing entry; ";
    if ((header->AceFlags & INHERITED_ACE) != 0) problem += "an inherited entry; ";
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      if (Utf8FromWide(sid) != user_sid) problem += "the entry is for " + Utf8FromWide(sid) + "; ";
      LocalFree(sid);
    }
  }
  LocalFree(descriptor);
  return problem;
}

// What new log files are created with: the user as owner and one entry
// giving the user full access, protected against inherited entries.
TEST(CommissionLogWinTest, NewLogFilesAreMadeForTheUserAlone) {
  const std::string user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(log_system::OwnerOnlyDescriptorText(), "O:" + user + "D:P(A;;FA;;;" + user + ")");
}

// The files as the system reports them. Wine keeps no security
// descriptors of files on a Unix file system (it reports one made from the
// Unix mode bits), so this runs on Windows only.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(CommissionLogWinTest, TheLogAndItsJournalFilesAreTheUsersAlone) {
  if (UnderWine()) GTEST_SKIP() << "wine keeps no file security descriptors";
  test::TempDir temp("brantel-log");
  const fs::path root = temp.path() / L"数据";
  auto opened = CommissionLog::Open(root);
  ASSERT_TRUE(opened) << opened.message();
  auto& log = *opened;
  CommandEvent event;
  event.command = "write";
  event.request = std::vector<std::uint8_t>(80, 0x11);
  ASSERT_GT(log->Begin(LogContext{"P-1"}, event), 0);
  const std::string user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
    const fs::path file = fs::path((root / kCommissionLogName).native() + suffix);
    ASSERT_TRUE(fs::exists(file)) << PathToUtf8(file);
    EXPECT_EQ(OwnerOnlyProblem(file, user), "") << PathToUtf8(file);
  }
  EXPECT_EQ(log->path(), root / kCommissionLogName);
}

// The default data root C:\ (however written) sends the log to the user's
// local application data; a chosen data folder keeps it.
TEST(CommissionLogWinTest, TheDefaultDataRootKeepsTheLogInTheUsersLocalFolder) {
  test::TempDir temp("brantel-local");
  ScopedWideEnv local(L"LOCALAPPDATA", temp.path().native());
  const fs::path own = temp.path() / L"brantel";
  const struct {
    const wchar_t* data_root;
    fs::path folder;
  } kCases[] = {
      {L"C:\\", own},
      {L"c:\\", own},
      {L"C:/", own},
      {L"C:\\.", own},
      {L"C:\\scdata", L"C:\\scdata"},
      {L"D:\\", L"D:\\"},
      {L"\\\\server\\share\\site", L"\\\\server\\share\\site"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CommissionLogFolder(c.data_root), c.folder) << PathToUtf8(c.data_root);
  }
  // Opened from the default root, the log is made there, folder and all.
  auto opened = CommissionLog::Open(fs::path(L"C:\\"));
  ASSERT_TRUE(opened) << opened.message();
  auto& log = *opened;
  EXPECT_EQ(log->path(), own / kCommissionLogName);
  EXPECT_TRUE(fs::is_regular_file(own / kCommissionLogName));
}

TEST(CommissionLogWinTest, ALinkInPlaceOfTheLogIsRefused) {
  test::TempDir temp("brantel-log");
  const fs::path elsewhere = temp.path() / "elsewhere.sqlite";
  { test::WriteFile(elsewhere, {}); }
  const fs::path link = temp.path() / kCommissionLogName;
  if (!CreateSymbolicLinkW(link.c_str(), elsewhere.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic links here: " << WindowsErrorText(GetLastError());
  }
  // (wine 8 reports success without making a link.)
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link was made here";
  }
  const auto opened = CommissionLog::Open(temp.path());
  ASSERT_FALSE(opened);
  const Status& status = opened.status();
  EXPECT_NE(status.message.find("是符号链接"), std::string::npos) << status.message;
  EXPECT_EQ(fs::file_size(elsewhere), 0u);
}

// SQLite passes on the system's GetLastError code: a full disk or quota is
// said in words, a refusal with the system's text.
TEST(CommissionLogWinTest, FailuresNameTheSystemsReason) {
  const struct {
    int code;
    int system_error;
    std::string expected;
  } kCases[] = {
      {SQLITE_IOERR_WRITE, ERROR_DISK_FULL, "磁盘已满"},
      {SQLITE_IOERR_WRITE, ERROR_HANDLE_DISK_FULL, "磁盘已满"},
      {SQLITE_IOERR_WRITE, 1295 /* ERROR_DISK_QUOTA_EXCEEDED */, "磁盘已满"},
      {SQLITE_CANTOPEN, ERROR_ACCESS_DENIED, WindowsErrorText(ERROR_ACCESS_DENIED)},
      {SQLITE_READONLY, ERROR_WRITE_PROTECT, WindowsErrorText(ERROR_WRITE_PROTECT)},
      {SQLITE_IOERR_LOCK, ERROR_LOCK_VIOLATION, WindowsErrorText(ERROR_LOCK_VIOLATION)},
      {SQLITE_BUSY, 0, "database is locked"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LogFailureReason(c.code, c.system_error, "database is locked"), c.expected)
        << c.system_error;
  }
}

// A folder the user may not write to: the open fails with a reason, it does
// not crash or pass as success.
TEST(CommissionLogWinTest, AFolderThatCannotBeWrittenIsReported) {
  test::TempDir temp("brantel-log");
  const fs::path file = temp.path() / "not-a-folder";
  { test::WriteFile(file, {1}); }
  const auto opened = CommissionLog::Open(file / "data");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.message().empty());
}

}  // namespace
}  // namespace brantel

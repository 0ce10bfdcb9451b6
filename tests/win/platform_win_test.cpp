// The Windows platform layer: UTF-8 paths, the data store's file safety,
// the user's directories, the registry port list and COM numbering.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "platform/files.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "pages/param_store.h"
#include "platform/locations.h"
#include "platform/text.h"
#include "platform/win_text.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks the Windows platform layer through its public calls, working on real files, the process
// environment, the registry and serial device names. File tests build their tree in a TempDir and
// reach the store's files through the store's own path methods, so that outside changes such as
// locks, folders and junctions land where the next call will look. Environment changes are
// process-wide and are undone by ScopedWideEnv, whose objects have to outlive the calls under
// test. Refusals are checked by message text as well as by status, so that a failure for another
// reason does not pass.
const std::string kChineseDir = "数据目录-参数";

// Sets an environment variable in UTF-16 (the narrow runtime call would read
// UTF-8 in the ANSI code page) for one scope.
class ScopedWideEnv {
 public:
  // Saves the present value before overwriting it. GetEnvironmentVariableW returns 0 both for an
  // unset variable and for an empty one, so a variable that was empty before is removed at the end
  // of the scope.
  ScopedWideEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD got = GetEnvironmentVariableW(name, old, 32768);
    if (got > 0 && got < 32768) old_ = std::wstring(old, got);
    had_ = got > 0;
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value deletes the variable, which is how one that was unset at the start goes back to
  // unset instead of staying behind as an empty string.
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  // A copy would restore the same variable a second time, perhaps after a later change, so copying
  // is ruled out.
  ScopedWideEnv(const ScopedWideEnv&) = delete;
  ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// Builds a test block whose first byte is the type code and whose other bytes are all `fill`. The
// type code goes in after the fill, which would otherwise overwrite it; the tests rely on it to
// pair a block with its file, as BlockOf(5, 0) with DataFile(family, 5).
ParamBlock BlockOf(std::uint8_t type_code, std::uint8_t fill) {
  ParamBlock block{};
  block.fill(fill);
  block[0] = type_code;
  return block;
}

TEST(Utf8PathTest, ChineseNamesRoundTripThroughWideStrings) {
  const std::string name = "C:\\" + kChineseDir + "\\通用防水型单路.data";
  const fs::path path = PathFromUtf8(name);
  EXPECT_EQ(path.native(), WideFromUtf8(name));
  EXPECT_EQ(PathToUtf8(path), name);
  // The narrow constructor reads the bytes in the ANSI code page: not the same path.
  EXPECT_NE(fs::path(name).native(), path.native());
}

TEST(ParamStoreWinTest, BlocksRoundTripUnderAChineseRootAndNeverTruncate) {
  TempDir temp;
  ParamStore store(temp.path() / PathFromUtf8(kChineseDir));
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  const fs::path marker = store.FamilyDir(Family::kLeadAcid) / "CH-QS-USER-2018.7.txt";
  EXPECT_TRUE(fs::exists(marker));

  // A missing file is created empty and leaves the block as it is.
  ParamBlock block = BlockOf(1, 0x11);
  // The 0x11 fill makes a change visible: a read that zeroed or partly filled the block would fail
  // the comparison below.
  ASSERT_TRUE(store.ReadBlock(Family::kLeadAcid, block).ok);
  EXPECT_EQ(block, BlockOf(1, 0x11));
  EXPECT_TRUE(ReadFile(store.DataFile(Family::kLeadAcid, 1)).empty());

  // A longer file keeps its tail after a write.
  const fs::path file = store.DataFile(Family::kLeadAcid, 1);
  // 80 bytes is longer than a block, and 0xEE differs from the 0x42 written next, so each byte
  // shows which write it came from.
  ASSERT_TRUE(WriteFile(file, std::vector<std::uint8_t>(80, 0xEE)));
  const ParamBlock written = BlockOf(1, 0x42);
  ASSERT_TRUE(store.WriteBlock(Family::kLeadAcid, written).ok);
  const std::vector<std::uint8_t> bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), bytes.begin()));
  // The block ends before offset 74, so this byte and the file's last one still hold the old 0xEE.
  EXPECT_EQ(bytes[74], 0xEE);
  EXPECT_EQ(bytes[79], 0xEE);

  // Starts from a different fill, so equality with `written` shows that the bytes came from the
  // file, and that the longer file is still readable.
  ParamBlock back = BlockOf(1, 0);
  ASSERT_TRUE(store.ReadBlock(Family::kLeadAcid, back).ok);
  EXPECT_EQ(back, written);
}

TEST(ParamStoreWinTest, ALockedFileFailsAtOnceWithTheReason) {
  TempDir temp;
  ParamStore store(temp.path());
  ASSERT_TRUE(store.EnsureFamily(Family::kLithium).ok);
  ParamBlock block = BlockOf(5, 0);
  ASSERT_TRUE(store.ReadBlock(Family::kLithium, block).ok);  // creates the file

  const fs::path file = store.DataFile(Family::kLithium, 5);
  // This handle shares reading and writing, so its share mode does not turn the store away; the
  // lock taken next does. OPEN_EXISTING relies on the read above having created the file.
  HANDLE other = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  // The range starts at offset 0, from the zeroed OVERLAPPED, and has the greatest length the call
  // can express. Windows allows a lock beyond the end of a file, so it holds for the empty file
  // too.
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at));

  for (const bool write : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    const Status status = write ? store.WriteBlock(Family::kLithium, BlockOf(5, 9))
                                : store.ReadBlock(Family::kLithium, block);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(status.ok) << "write=" << write;
    EXPECT_NE(status.message.find(PathToUtf8(file)), std::string::npos) << status.message;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "a lock must never be waited for";
  }
  // Closing the handle gives up the lock. The same write then has to succeed, which shows that the
  // lock alone caused the failures.
  CloseHandle(other);
  EXPECT_TRUE(store.WriteBlock(Family::kLithium, BlockOf(5, 9)).ok);
}

TEST(ParamStoreWinTest, ADirectoryInTheDataFilesPlaceIsRefused) {
  TempDir temp;
  ParamStore store(temp.path());
  ASSERT_TRUE(store.EnsureFamily(Family::kMppt).ok);
  // Takes the path that a block of type 7 is stored under, after EnsureFamily has set up the
  // folder around it.
  fs::create_directory(store.DataFile(Family::kMppt, 7));
  ParamBlock block = BlockOf(7, 0);
  const Status status = store.WriteBlock(Family::kMppt, block);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find("不是普通文件"), std::string::npos) << status.message;
}

// A directory junction at `link` pointing to `target`, or false when this
// system (or wine) cannot make one.
bool MakeJunction(const fs::path& link, const fs::path& target) {
  // A junction is made from an empty directory, so the link's path has to be free and its parent
  // has to exist.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are needed to open a directory at all; the reparse flag opens the directory
  // itself and not what it may point to.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
  const std::wstring print = fs::absolute(target).native();
  // Room for an 8-byte header, four 16-bit offsets and lengths, and both names with their
  // terminators. For the target C:\a the names have 8 and 4 characters, so the buffer is 8 + 8 +
  // (8 + 4 + 2) * 2 = 44 bytes.
  std::vector<BYTE> buffer(sizeof(DWORD) + 2 * sizeof(WORD) + 4 * sizeof(WORD) +
                           (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  BYTE* p = buffer.data();
  auto put16 = [&p](WORD v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(p, &tag, sizeof tag);
  p += sizeof tag;
  // The data length leaves out the 8-byte header: 36 for the 44-byte example. There the substitute
  // name is 16 bytes long, the print name starts at 18, past the terminator, and is 8 bytes long.
  // Lengths leave out the terminators, offsets count them.
  put16(static_cast<WORD>(buffer.size() - 8));  // data length
  put16(0);                                     // reserved
  put16(0);                                     // substitute name offset
  put16(static_cast<WORD>(substitute.size() * sizeof(wchar_t)));
  put16(static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)));  // print name offset
  put16(static_cast<WORD>(print.size() * sizeof(wchar_t)));
  std::memcpy(p, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  p += (substitute.size() + 1) * sizeof(wchar_t);
  std::memcpy(p, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  // Takes the plain directory away again, so a failed call does not leave something at the path
  // that looks like a real folder.
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok;
}

TEST(ParamStoreWinTest, AJunctionBelowTheRootIsNeverFollowed) {
  TempDir temp;
  const fs::path outside = temp.path() / "outside";
  fs::create_directory(outside);
  const std::vector<std::uint8_t> kept = {1, 2, 3};
  ASSERT_TRUE(WriteFile(outside / "1.data", kept));
  // With the marker present the target looks like a family already set up, so a refusal cannot be
  // put down to a missing marker.
  ASSERT_TRUE(WriteFile(outside / "CH-QS-USER-2018.7.txt", {}));
  const fs::path root = temp.path() / "root";
  fs::create_directory(root);
  ParamStore store(root);
  if (!MakeJunction(store.FamilyDir(Family::kLeadAcid), outside)) {
    GTEST_SKIP() << "no junctions here: " << WindowsErrorText(GetLastError());
  }
  // Makes sure the link shows up as a reparse point; without that the refusals below would prove
  // nothing about junctions.
  const DWORD attributes = GetFileAttributesW(store.FamilyDir(Family::kLeadAcid).c_str());
  ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the junction is not reported";

  // Reading and writing through the junction is refused ...
  ParamBlock block = BlockOf(1, 0x55);
  EXPECT_FALSE(store.WriteBlock(Family::kLeadAcid, block).ok);
  EXPECT_FALSE(store.ReadBlock(Family::kLeadAcid, block).ok);
  // ... and the family is set up afresh as a real directory; the junction's
  // target keeps its files.
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  EXPECT_EQ(GetFileAttributesW(store.FamilyDir(Family::kLeadAcid).c_str()) &
                FILE_ATTRIBUTE_REPARSE_POINT,
            0u);
  EXPECT_EQ(ReadFile(outside / "1.data"), kept);
  EXPECT_TRUE(fs::exists(outside / "CH-QS-USER-2018.7.txt"));
  // The same block that was refused is now accepted, and the unchanged file outside shows that it
  // went into the new directory.
  ASSERT_TRUE(store.WriteBlock(Family::kLeadAcid, block).ok);
  EXPECT_EQ(ReadFile(outside / "1.data"), kept);
}

TEST(ParamStoreWinTest, AFamilyWithoutMarkerIsEmptiedEvenWithReadOnlyFiles) {
  TempDir temp;
  ParamStore store(temp.path());
  const fs::path dir = store.FamilyDir(Family::kLeadAcid);
  fs::create_directories(dir / "sub");
  ASSERT_TRUE(WriteFile(dir / "sub" / "old.txt", {1}));
  ASSERT_TRUE(WriteFile(dir / "1.data", {1, 2}));
  // Windows normally refuses to delete a read-only file, so emptying the folder has to deal with
  // the attribute as well as with the nested directory.
  SetFileAttributesW((dir / "1.data").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  EXPECT_FALSE(fs::exists(dir / "1.data"));
  EXPECT_FALSE(fs::exists(dir / "sub"));
  EXPECT_TRUE(fs::exists(dir / "CH-QS-USER-2018.7.txt"));
}

TEST(LocationsWinTest, SettingsAndStateLiveInTheUsersAppDataFolders) {
  TempDir temp;
  const std::string roaming = PathToUtf8(temp.path() / PathFromUtf8("漫游"));
  const std::string local = PathToUtf8(temp.path() / "Local");
  ScopedWideEnv appdata(L"APPDATA", WideFromUtf8(roaming));
  ScopedWideEnv localappdata(L"LOCALAPPDATA", WideFromUtf8(local));
  EXPECT_EQ(PathToUtf8(DefaultSettingsFile()), roaming + "\\brantel\\brantel.ini");
  EXPECT_EQ(PathToUtf8(UserStateBase()), local);
  EXPECT_EQ(PathToUtf8(DefaultDataRoot()), "C:\\");

  // The settings file is read from there, Chinese folder name and all.
  fs::create_directories(DefaultSettingsFile().parent_path());
  // Has Windows line ends and both spellings of a port; the list is expected to split at the
  // semicolon and keep each name as written.
  const std::string ini = "[General]\r\nstart_code=123456\r\nports=COM3;\\\\.\\COM12\r\n";
  ASSERT_TRUE(WriteFile(DefaultSettingsFile(), std::vector<std::uint8_t>(ini.begin(), ini.end())));
  const Settings settings = LoadSettings(DefaultSettingsFile());
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_EQ(settings.start_code, "123456");
  EXPECT_EQ(settings.ports, (std::vector<std::string>{"COM3", "\\\\.\\COM12"}));
}

TEST(LanguageWinTest, TheUiLanguageDecidesUnlessALocaleVariableIsSet) {
  // These three objects are here to restore the old values. The variables are then deleted
  // outright, so the first check runs with them unset and not merely empty.
  ScopedWideEnv lc_all(L"LC_ALL", L"");
  ScopedWideEnv lc_messages(L"LC_MESSAGES", L"");
  ScopedWideEnv lang(L"LANG", L"");
  SetEnvironmentVariableW(L"LC_ALL", nullptr);
  SetEnvironmentVariableW(L"LC_MESSAGES", nullptr);
  SetEnvironmentVariableW(L"LANG", nullptr);
  EXPECT_EQ(LanguageFromEnvironment(), LanguageFromLangId(GetUserDefaultUILanguage()));
  SetEnvironmentVariableW(L"LANG", L"en_GB.UTF-8");
  EXPECT_EQ(LanguageFromEnvironment(), Language::kEnglish);
  // LANG still says English here, so the Chinese result shows that LC_ALL takes precedence.
  SetEnvironmentVariableW(L"LC_ALL", L"zh_CN.UTF-8");
  EXPECT_EQ(LanguageFromEnvironment(), Language::kChinese);
}

TEST(LocationsWinTest, ARelativeAppDataFallsBackToTheProfile) {
  ScopedWideEnv appdata(L"APPDATA", L"relative\\dir");
  ScopedWideEnv profile(L"USERPROFILE", L"C:\\users\\tester");
  EXPECT_EQ(PathToUtf8(UserConfigBase()), "C:\\users\\tester\\AppData\\Roaming");
}

TEST(SerialPortWinTest, PortNumbersAreComNumbers) {
  SerialPort port({"COM12", "com3", "\\\\.\\COM7", "\\\\.\\CNCA0"});
  // The count is the highest usable number, not the number of entries: four devices give 13.
  // Numbers in between that are not listed, such as 1, have an empty name.
  EXPECT_EQ(port.PortCount(), 13);  // COM12, then the other device as 13
  const struct {
    int number;
    const char* device;
  } kCases[] = {{1, ""},           {3, "\\\\.\\COM3"},  {7, "\\\\.\\COM7"},   {12, "\\\\.\\COM12"},
                {13, "\\\\.\\CNCA0"}, {14, ""},       {0, ""},            {257, ""}};
  for (const auto& c : kCases) EXPECT_EQ(port.DeviceName(c.number), c.device) << c.number;
}

TEST(SerialPortWinTest, AnAbsentPortFailsAtOnceWithTheReason) {
  SerialPort port({"COM250"});
  const auto start = std::chrono::steady_clock::now();
  const Status absent = port.Open(250, 38400);
  EXPECT_FALSE(absent);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(absent.message.find("\\\\.\\COM250: "), std::string::npos) << absent.message;
  // Port 4 is not in the list given to the constructor, so this is a different failure from that
  // of 250, which is listed but cannot be opened.
  const Status unlisted = port.Open(4, 38400);
  EXPECT_FALSE(unlisted);
  EXPECT_NE(unlisted.message.find("no such device"), std::string::npos) << unlisted.message;
}

TEST(PortListWinTest, RegistryPortsComeInNaturalOrder) {
  HKEY key = nullptr;
  // Creates the key when the system has none, or opens the existing one; writing under
  // HKEY_LOCAL_MACHINE needs sufficient rights.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Neither the order of writing nor plain text order gives the expected result: as text, COM200
  // and COM210 come before COM29, while by number 29 comes first.
  const std::vector<std::pair<std::wstring, std::wstring>> values = {
      {L"\\Device\\BrantelTest0", L"COM210"},
      {L"\\Device\\BrantelTest1", L"COM29"},
      {L"\\Device\\BrantelTest2", L"COM200"}};
  for (const auto& [name, data] : values) {
    // The size of a REG_SZ value is in bytes and includes the terminator: 14 for COM210.
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  const std::vector<std::string> devices = EnumerateSerialDevices();
  // The test values are removed before the results are checked, so a failed expectation does not
  // leave them in the registry.
  for (const auto& [name, data] : values) RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);

  std::vector<std::string> ours;
  for (const std::string& d : devices) {
    // The machine may have ports of its own, so only the three test names are picked out, in the
    // order they were returned.
    if (d == "COM29" || d == "COM200" || d == "COM210") ours.push_back(d);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"COM29", "COM200", "COM210"}));
  EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), NaturalLess));
}

// Profiles and other small files: replaced whole under a Chinese path, the
// temporary file gone afterwards, and a link, junction or folder at the
// target refused.
TEST(TextFileWinTest, AtomicReplaceUnderAChinesePathLeavesOnlyTheTarget) {
  TempDir temp;
  const fs::path dir = temp.path() / PathFromUtf8(kChineseDir);
  fs::create_directory(dir);
  const fs::path file = dir / PathFromUtf8("路灯配置.json");
  ASSERT_TRUE(WriteFileAtomically(file, std::string(4000, 'x')).ok);
  // Much shorter than the 4000 bytes before it, so any remains of the old content would show up in
  // the text read back.
  const Status replaced = WriteFileAtomically(file, "短");
  ASSERT_TRUE(replaced.ok) << replaced.message;
  std::string text;
  const Status read = ReadSmallFile(file, 1 << 20, &text);
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(text, "短");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);

  // The one character takes 3 bytes in UTF-8, so a limit of 2 is just too small.
  const Status too_large = ReadSmallFile(file, 2, &text);
  EXPECT_FALSE(too_large.ok);
  EXPECT_NE(too_large.message.find("文件过大"), std::string::npos) << too_large.message;
  const Status missing = ReadSmallFile(dir / "none.json", 100, &text);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.message.find("无法打开"), std::string::npos) << missing.message;
}

TEST(TextFileWinTest, AFolderOrJunctionAtTheTargetIsRefused) {
  TempDir temp;
  const fs::path folder = temp.path() / "folder.json";
  fs::create_directory(folder);
  const Status on_folder = WriteFileAtomically(folder, "{}");
  EXPECT_FALSE(on_folder.ok);
  EXPECT_NE(on_folder.message.find("不是普通文件"), std::string::npos) << on_folder.message;

  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path link = temp.path() / "link.json";
  if (!MakeJunction(link, elsewhere)) {
    GTEST_SKIP() << "no junctions here: " << WindowsErrorText(GetLastError());
  }
  const Status on_link = WriteFileAtomically(link, "{}");
  EXPECT_FALSE(on_link.ok);
  EXPECT_NE(on_link.message.find("符号链接"), std::string::npos) << on_link.message;
  // Nothing was written through the junction, not even a temporary file left in its target.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace brantel

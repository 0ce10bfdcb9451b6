// The parameter store: family directories and their markers, reading and
// writing data files of any length, deleting trees without following links,
// and failures reported with path and reason.
#include "pages/param_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Bytes counting up from `first`, wrapping after 255. Pattern(74, 1) is 1, 2, ... 74, so its byte
// 0 also serves as type code 1. A length of 0 gives an empty vector.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Names directly inside `dir`, hidden files, links and subdirectories included. The iterator
// throws if `dir` is no directory, so callers that can't be sure assert that first.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Everything below `dir` as it is on disk, links not followed: relative path
// -> mode, link target or content. Compared before and after an operation to
// show that nothing there changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> shot;
  // A std::function, because the lambda calls itself by name for subdirectories.
  std::function<void(const fs::path&)> walk = [&](const fs::path& p) {
    struct stat st {};
    // lstat describes a link itself where stat would describe its target. A path that can't be
    // examined gets no entry, so a deleted file shows up as a difference between two snapshots.
    if (lstat(p.c_str(), &st) != 0) return;
    // st_mode holds the file type and the permission bits, so a chmod alone already makes two
    // snapshots differ.
    std::string state = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      state += " -> " + fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      const auto bytes = ReadFile(p);
      state += " " + std::string(bytes.begin(), bytes.end());
    } else if (S_ISDIR(st.st_mode)) {
      // A directory's own state is its mode; its children get entries of their own, so an added or
      // removed file changes the map.
      for (const auto& e : fs::directory_iterator(p)) walk(e.path());
    }
    shot[fs::relative(p, dir).string()] = state;
  };
  walk(dir);
  return shot;
}

// Pure path arithmetic: nothing is created under /data/root. The code is written in decimal
// without padding, 7 giving 7.data and 255 giving 255.data.
TEST(ParamStoreNamesTest, FamilyNamesAndDataFiles) {
  struct Case {
    Family family;
    std::uint8_t code;
    const char* dir;
    const char* marker;
    const char* data;
  };
  const Case cases[] = {
      {Family::kLeadAcid, 1, "scdata_user_qs_ch", "CH-QS-USER-2018.7.txt", "1.data"},
      {Family::kLithium, 10, "scdata_user_ld_ch", "CH-LD-USER-2018.7.txt", "10.data"},
      {Family::kMppt, 7, "scdata_user_mppt_ch", "CH-MPPT-USER-2018.7.txt", "7.data"},
      {Family::kLithium, 255, "scdata_user_ld_ch", "CH-LD-USER-2018.7.txt", "255.data"},
  };
  const ParamStore store("/data/root");
  for (const Case& c : cases) {
    EXPECT_EQ(FamilyDirName(c.family), c.dir);
    EXPECT_EQ(FamilyMarkerName(c.family), c.marker);
    EXPECT_EQ(store.FamilyDir(c.family), fs::path("/data/root") / c.dir);
    EXPECT_EQ(store.DataFile(c.family, c.code), fs::path("/data/root") / c.dir / c.data);
  }
}

TEST(ParamStoreNamesTest, DefaultDataRootFollowsXdgDataHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* root;
  };
  const Case cases[] = {
      {"/x/data", "/x/data/brantel"},
      {nullptr, "/home/tester/.local/share/brantel"},
      {"", "/home/tester/.local/share/brantel"},
      {"relative/dir", "/home/tester/.local/share/brantel"},  // must be absolute to count
  };
  // A fixed HOME makes the fallback path predictable whatever account runs the test.
  ScopedEnv home("HOME", "/home/tester");
  for (const Case& c : cases) {
    // Set anew for each case. An empty or relative value must behave like an unset one and fall
    // back to HOME.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(DefaultDataRoot(), fs::path(c.root)) << (c.xdg ? c.xdg : "(unset)");
  }
}

// Building an AppState is all it takes to create the tree. The expected lists hold 5, 6 and 2 data
// files, 13 together. Codes 1, 5 and 6 occur in both the lead-acid and the lithium family, so the
// directory is needed to tell their files apart.
TEST(ParamStoreTest, FirstStartUpCreatesEveryFamilyWithEmptyDataFiles) {
  TempDir tmp;
  const fs::path root = tmp.path() / "new" / "root";  // parents do not exist yet
  AppOptions options;
  options.data_root = root;
  // A device that does not exist, so the test depends on no real port.
  options.ports = {"/nonexistent/tty"};
  options.factory_code = "582906";
  AppState app(options);
  EXPECT_TRUE(app.load_errors().empty());

  struct Case {
    Family family;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {Family::kLeadAcid,
       {"CH-QS-USER-2018.7.txt", "1.data", "2.data", "4.data", "5.data", "6.data"}},
      {Family::kLithium,
       {"CH-LD-USER-2018.7.txt", "1.data", "3.data", "5.data", "6.data", "9.data", "10.data"}},
      {Family::kMppt, {"CH-MPPT-USER-2018.7.txt", "7.data", "8.data"}},
  };
  for (const Case& c : cases) {
    const fs::path dir = app.store().FamilyDir(c.family);
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(Entries(dir), c.files) << dir;
    for (const std::string& name : c.files) {
      // Size 0 holds for the data files as well as the markers: start-up must not write the pages'
      // defaults to disk.
      EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
    }
  }
  EXPECT_EQ(Entries(root), (std::set<std::string>{"scdata_user_qs_ch", "scdata_user_ld_ch",
                                                  "scdata_user_mppt_ch"}));
}

// What EnsureFamily does to the lead-acid directory in various states.
TEST(ParamStoreTest, EnsureFamilyKeepsMarkedDirectoriesAndEmptiesOthers) {
  const std::string marker = FamilyMarkerName(Family::kLeadAcid);
  // `setup` builds the state found on disk, `after` is the exact set of names left once
  // EnsureFamily has run.
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> setup;
    std::set<std::string> after;
    // A file that must keep its content (empty: none).
    std::string kept;
  };
  const Case cases[] = {
      {"no directory", [](const fs::path&) {}, {marker}, ""},
      {"marked directory",
       [&](const fs::path& dir) {
         fs::create_directory(dir);
         WriteFile(dir / marker, {});
         WriteFile(dir / "1.data", Pattern(74, 1));
         // A file the store knows nothing about. With the marker present it stays, while the next
         // case shows the same file going when the marker is missing.
         WriteFile(dir / "notes.txt", {'x'});
       },
       {marker, "1.data", "notes.txt"},
       "1.data"},
      {"unmarked directory with data, read-only files and subdirectories",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         WriteFile(dir / "1.data", Pattern(74, 1));
         WriteFile(dir / "notes.txt", {'x'});
         WriteFile(dir / "locked.data", {'y'});
         // Removing a file needs write permission on its directory, not on the file, so this mode
         // must not stop the clean-up.
         chmod((dir / "locked.data").c_str(), 0444);
         fs::create_directories(dir / "sub" / "deeper");
         WriteFile(dir / "sub" / "deeper" / "f", {'z'});
         chmod((dir / "sub" / "deeper" / "f").c_str(), 0400);
         // Set after the file inside was written, since a directory without the write bit takes no
         // new entries. For an ordinary user it also blocks removing entries, so the deletion has
         // to restore the permission before it can empty this tree.
         chmod((dir / "sub" / "deeper").c_str(), 0500);
         chmod((dir / "sub").c_str(), 0555);
         WriteFile(dir / ".hidden", {'h'});
       },
       {marker},
       ""},
      {"directory with another version's marker",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         // A marker counts by its exact name. One from 2017.1 leaves the directory unmarked, and
         // its data is discarded.
         WriteFile(dir / "CH-QS-USER-2017.1.txt", {});
         WriteFile(dir / "1.data", Pattern(74, 1));
       },
       {marker},
       ""},
      {"marker name in another case",
       [](const fs::path& dir) {
         fs::create_directory(dir);
         // The comparison is case-sensitive, so this lower-case name is treated as an ordinary
         // leftover.
         WriteFile(dir / "ch-qs-user-2018.7.txt", {});
       },
       {marker},
       ""},
      {"plain file in the directory's place",
       [](const fs::path& dir) { WriteFile(dir, {'f'}); },
       {marker},
       ""},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    ParamStore store(tmp.path());
    const fs::path dir = store.FamilyDir(Family::kLeadAcid);
    c.setup(dir);
    // Read before EnsureFamily runs, so the later comparison shows that the content survived, not
    // just the name.
    const auto kept_before = c.kept.empty() ? std::vector<std::uint8_t>{} : ReadFile(dir / c.kept);
    const Status status = store.EnsureFamily(Family::kLeadAcid);
    EXPECT_TRUE(status.ok) << c.what << ": " << status.message;
    // symlink_status does not follow links, so a link to a directory would fail here. ASSERT,
    // because Entries throws when there is no directory to list.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(dir))) << c.what;
    EXPECT_EQ(Entries(dir), c.after) << c.what;
    EXPECT_EQ(fs::file_size(dir / marker), 0u) << c.what;
    if (!c.kept.empty()) EXPECT_EQ(ReadFile(dir / c.kept), kept_before) << c.what;
  }
}

// Links inside the family directory, or in its place, go as links: their
// targets outside keep every file, mode and content.
TEST(ParamStoreTest, DeletingNeverFollowsSymbolicLinks) {
  // Where the link sits: as an entry of the family directory, or in place of that directory.
  enum class Where { kInside, kFamilyItself };
  // What the link points to. kMissing leaves it dangling, a case in which following it could
  // create something outside.
  enum class Target { kDirectory, kFile, kMissing };
  struct Case {
    const char* what;
    Where where;
    Target target;
  };
  const Case cases[] = {
      {"link to an outside directory inside the family", Where::kInside, Target::kDirectory},
      {"link to an outside file inside the family", Where::kInside, Target::kFile},
      {"dangling link inside the family", Where::kInside, Target::kMissing},
      {"family directory is a link to an outside directory", Where::kFamilyItself,
       Target::kDirectory},
      {"family directory is a dangling link", Where::kFamilyItself, Target::kMissing},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path outside = tmp.path() / "outside";
    // The tree that must survive. Its read-only file and directory would need a chmod before
    // deletion, so a deletion that strayed here would show in the modes even if it then failed.
    fs::create_directories(outside / "keep" / "nested");
    WriteFile(outside / "keep" / "1.data", Pattern(74, 7));
    WriteFile(outside / "keep" / "ro.txt", {'r', 'o'});
    chmod((outside / "keep" / "ro.txt").c_str(), 0444);
    WriteFile(outside / "keep" / "nested" / "n", {'n'});
    chmod((outside / "keep" / "nested").c_str(), 0500);
    WriteFile(outside / "file.txt", {'f'});
    chmod((outside / "file.txt").c_str(), 0400);
    fs::path target = outside / "keep";
    if (c.target == Target::kFile) target = outside / "file.txt";
    // This path is never created. If something were made through the link, the snapshot would gain
    // an entry.
    if (c.target == Target::kMissing) target = outside / "missing";

    ParamStore store(tmp.path() / "root");
    // Made by hand, because the link or the family directory has to be in place before
    // EnsureFamily first runs.
    fs::create_directories(store.root());
    const fs::path dir = store.FamilyDir(Family::kLithium);
    if (c.where == Where::kInside) {
      fs::create_directory(dir);
      // No marker is written, so EnsureFamily must empty the directory and meets the link while
      // doing so.
      WriteFile(dir / "1.data", Pattern(74, 1));
      fs::create_symlink(target, dir / "link");
    } else {
      fs::create_symlink(target, dir);
    }
    // Taken once the outside tree has its final modes and just before the call, so a difference
    // can come from EnsureFamily alone.
    const auto before = Snapshot(outside);

    const Status status = store.EnsureFamily(Family::kLithium);

    EXPECT_TRUE(status.ok) << c.what << ": " << status.message;
    EXPECT_EQ(Snapshot(outside), before) << c.what;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir))) << c.what;
    // The link and the old 1.data are gone, and the directory holds nothing but its new marker.
    EXPECT_EQ(Entries(dir), std::set<std::string>{FamilyMarkerName(Family::kLithium)}) << c.what;
  }
}

// Deleting what is not there succeeds, even when the parent is missing too, as with a/b. The empty
// path must do nothing rather than stand for some default directory, and the final check shows
// that the parent of a missing entry is left alone.
TEST(ParamStoreTest, DeleteTreeOfMissingOrEmptyPathIsNoError) {
  TempDir tmp;
  for (const fs::path& p : {fs::path(), tmp.path() / "missing", tmp.path() / "a" / "b"}) {
    const Status status = ParamStore::DeleteTree(p);
    EXPECT_TRUE(status.ok) << p << ": " << status.message;
  }
  EXPECT_TRUE(fs::exists(tmp.path()));
}

TEST(ParamStoreTest, ReadBlockOverwritesOnlyTheBytesTheFileHolds) {
  struct Case {
    int file_size;  // -1: no file
  };
  // No file, an empty one, several short ones and one of 100 bytes, longer than the block.
  const Case cases[] = {{-1}, {0}, {1}, {10}, {20}, {73}, {74}, {100}};
  for (const Case& c : cases) {
    TempDir tmp;
    ParamStore store(tmp.path());
    ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
    const fs::path file = store.DataFile(Family::kLeadAcid, 1);
    // File bytes 0x80, 0x81, ...: byte 0 is not the code, as in a foreign file.
    const auto content = Pattern(c.file_size < 0 ? 0 : c.file_size, 0x80);
    if (c.file_size >= 0) WriteFile(file, content);

    ParamBlock block;
    // Byte i holds i, so untouched bytes can be told from file bytes, which start at 0x80. With a
    // 10-byte file, bytes 0 to 9 become 0x80 to 0x89 and byte 10 is still 10.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    // Byte 0 is the type code and selects the file, here 1.data. ReadBlock then overwrites it like
    // the other bytes, so after reading a file that has content it holds 0x80.
    block[0] = 1;
    ParamBlock expected = block;
    // Bounded by the file and by the block: the tail of a longer file is not read into the block.
    for (std::size_t i = 0; i < content.size() && i < kBlockSize; ++i) expected[i] = content[i];

    const Status status = store.ReadBlock(Family::kLeadAcid, block);
    EXPECT_TRUE(status.ok) << c.file_size << ": " << status.message;
    EXPECT_EQ(block, expected) << "file of " << c.file_size << " bytes";
    // A missing file is created empty; an existing one is left as it was.
    ASSERT_TRUE(fs::exists(file));
    // Reading neither pads a short file nor cuts a long one.
    EXPECT_EQ(ReadFile(file), content) << c.file_size;
  }
}

// In a load scope a family is checked once and its files are read through
// the directory found then: a family directory swapped for another in the
// meantime is not reached. Outside a scope every call walks the path again.
TEST(ParamStoreTest, LoadScopeReadsAFamilyThroughTheDirectoryItChecked) {
  TempDir tmp;
  ParamStore store(tmp.path());
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  // 0xAA marks the original file, so the read below shows which directory it came from.
  WriteFile(store.DataFile(Family::kLeadAcid, 1), {1, 0xAA});
  const fs::path dir = store.FamilyDir(Family::kLeadAcid);
  ParamBlock block{};
  {
    ParamStore::LoadScope scope(store);
    ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
    // Takes the checked directory away from its path while the scope is still open.
    fs::rename(dir, tmp.path() / "moved");
    ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
    EXPECT_FALSE(fs::exists(dir));  // checked already: not made again
    block[0] = 1;
    const Status read = store.ReadBlock(Family::kLeadAcid, block);
    ASSERT_TRUE(read.ok) << read.message;
    // The value comes from the renamed directory, although its old path no longer exists.
    EXPECT_EQ(block[1], 0xAA);
  }
  // The scope has ended, so this call looks at the path again, finds nothing and creates the
  // family afresh.
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  EXPECT_TRUE(fs::exists(dir / FamilyMarkerName(Family::kLeadAcid)));
  // Cleared, because a read from an empty file leaves the block as it was and the old 0xAA would
  // remain.
  block = ParamBlock{};
  block[0] = 1;
  ASSERT_TRUE(store.ReadBlock(Family::kLeadAcid, block).ok);
  EXPECT_EQ(block[1], 0);  // the new family's file, created empty
}

TEST(ParamStoreTest, WriteBlockWritesTheStartAndKeepsAnyTail) {
  struct Case {
    int file_size;  // -1: no file
  };
  const Case cases[] = {{-1}, {0}, {20}, {74}, {100}};
  for (const Case& c : cases) {
    TempDir tmp;
    ParamStore store(tmp.path());
    ASSERT_TRUE(store.EnsureFamily(Family::kMppt).ok);
    const fs::path file = store.DataFile(Family::kMppt, 8);
    const auto old = Pattern(c.file_size < 0 ? 0 : c.file_size, 0x40);
    if (c.file_size >= 0) WriteFile(file, old);

    ParamBlock block;
    // Counts down while the old content counts up from 0x40, so old and new bytes are easy to tell
    // apart.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xF0 - i);
    block[0] = 8;
    const Status status = store.WriteBlock(Family::kMppt, block);
    EXPECT_TRUE(status.ok) << c.file_size << ": " << status.message;

    std::vector<std::uint8_t> expected(block.begin(), block.end());
    // Runs just for a file longer than the block: what lies beyond the block is kept. A 20-byte
    // file grows to a full block instead, and a missing one is created with exactly that.
    for (std::size_t i = kBlockSize; i < old.size(); ++i) expected.push_back(old[i]);
    EXPECT_EQ(ReadFile(file), expected) << "file of " << c.file_size << " bytes";
  }
}

// A page whose data file names another type in byte 0 loads under its own
// code and saves into its own file.
TEST(ParamStoreTest, ForeignTypeCodeInDataFileIsReplacedByThePagesOwn) {
  PageDef def;
  def.class_name = "Probe";
  def.type_code = 1;
  def.family = Family::kLeadAcid;
  def.defaults = {{0, 1, 1}, {14, 2, 1100}};
  ControlDef edit;
  edit.id = 1014;
  edit.input = InputKind::kDecimal;
  def.controls = {edit};
  CollectStep step;
  step.field = FieldDef{1014, 14, 2, ByteOrder::kLittle, Codec::kVoltage};
  def.collect = {step};
  // Called once the controls are in the definition, and before a page is built from it.
  IndexControls(def);

  struct Case {
    std::uint8_t foreign_code;
    int file_size;
  };
  // 2 and 6 belong to other lead-acid pages, 0 and 255 to none. The files of 10 and 1 bytes also
  // show that a short file is saved back as a full block.
  const Case cases[] = {{2, 74}, {6, 74}, {0, 10}, {255, 1}};
  for (const Case& c : cases) {
    TempDir tmp;
    ParamStore store(tmp.path());
    ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
    auto content = Pattern(c.file_size, 0x10);
    content[0] = c.foreign_code;
    const fs::path own = store.DataFile(Family::kLeadAcid, 1);
    // The file a save would go to if it took the code from the loaded data. EnsureFamily creates
    // no data files, so its absence at the end is meaningful.
    const fs::path other = store.DataFile(Family::kLeadAcid, c.foreign_code);
    WriteFile(own, content);

    PageState page(def, store);
    ASSERT_TRUE(page.LoadParams().ok);
    // ReadBlock copies the foreign code from the file, so the page has to put its own back after
    // loading.
    EXPECT_EQ(page.block()[0], 1) << int(c.foreign_code);
    ASSERT_TRUE(page.CollectParams().ok());
    const auto saved = ReadFile(own);
    ASSERT_EQ(saved.size(), kBlockSize);
    EXPECT_EQ(saved[0], 1);
    EXPECT_FALSE(fs::exists(other)) << int(c.foreign_code);
  }
}

// Every failure names the path and the system's reason.
TEST(ParamStoreTest, FailuresCarryPathAndReason) {
  TempDir tmp;
  // A regular file where a directory should be: ENOTDIR even for root.
  const fs::path blocker = tmp.path() / "file.txt";
  WriteFile(blocker, {'x'});
  const fs::path bad_root = blocker / "sub";
  // A directory where a data file should be.
  ParamStore good(tmp.path() / "good");
  ASSERT_TRUE(good.EnsureFamily(Family::kLithium).ok);
  // The directory takes the name of the data file for code 3, so opening that file cannot work.
  fs::create_directory(good.DataFile(Family::kLithium, 3));

  // Shared by the cases through reference captures. Each one that uses it sets byte 0 first, since
  // that byte selects the data file.
  ParamBlock block{};
  struct Case {
    const char* what;
    std::function<Status()> run;
    std::string path;
    std::string reason;
  };
  ParamStore bad(bad_root);
  // The system's own text for the error, so the check follows whatever wording strerror gives.
  const std::string not_dir = std::strerror(ENOTDIR);
  const Case cases[] = {
      {"ensure under a file", [&] { return bad.EnsureFamily(Family::kLeadAcid); },
       bad_root.string(), not_dir},
      {"read under a file",
       [&] {
         block[0] = 1;
         return bad.ReadBlock(Family::kLeadAcid, block);
       },
       bad.DataFile(Family::kLeadAcid, 1).string(), not_dir},
      {"write under a file",
       [&] {
         block[0] = 5;
         return bad.WriteBlock(Family::kLithium, block);
       },
       bad.DataFile(Family::kLithium, 5).string(), not_dir},
      {"read a directory",
       [&] {
         block[0] = 3;
         return good.ReadBlock(Family::kLithium, block);
       },
       good.DataFile(Family::kLithium, 3).string(), ""},
      {"write a directory",
       [&] {
         block[0] = 3;
         return good.WriteBlock(Family::kLithium, block);
       },
       good.DataFile(Family::kLithium, 3).string(), ""},
  };
  for (const Case& c : cases) {
    const Status status = c.run();
    EXPECT_FALSE(status.ok) << c.what;
    EXPECT_NE(status.message.find(c.path), std::string::npos) << c.what << ": " << status.message;
    EXPECT_NE(status.message.find(c.reason), std::string::npos) << c.what << ": " << status.message;
  }
  // The failed write must not clear its way by removing the directory.
  EXPECT_TRUE(fs::is_directory(good.DataFile(Family::kLithium, 3)));
}

// A start-up on a data root that cannot be created reports it once per
// family rather than thirteen times, and still shows every page's defaults.
TEST(ParamStoreTest, StartUpOnUnusableRootReportsEachProblemOnce) {
  TempDir tmp;
  WriteFile(tmp.path() / "file.txt", {'x'});
  AppOptions options;
  // Lies below a regular file, so creating it fails with ENOTDIR, for root as well.
  options.data_root = tmp.path() / "file.txt" / "sub";
  options.ports = {"/nonexistent/tty"};
  options.factory_code = "582906";
  AppState app(options);
  ASSERT_FALSE(app.load_errors().empty());
  const std::set<std::string> distinct(app.load_errors().begin(), app.load_errors().end());
  // A set drops duplicates, so equal sizes mean that no message was reported twice.
  EXPECT_EQ(distinct.size(), app.load_errors().size());
  for (const std::string& message : app.load_errors()) {
    EXPECT_NE(message.find(options.data_root.string()), std::string::npos) << message;
  }
  PageState* page = app.PageByClass("UserDlg_QS_DanLu");
  ASSERT_NE(page, nullptr);
  // Nothing could be loaded, so this text comes from the page's defaults.
  EXPECT_EQ(page->control(1011).text, "5.00");
  const CollectResult result = page->CollectParams();
  // The page remains usable on screen, but saving still has to fail openly and give the system's
  // reason.
  EXPECT_EQ(result.outcome, CollectResult::Outcome::kSaveFailed);
  EXPECT_NE(result.message.find(std::strerror(ENOTDIR)), std::string::npos) << result.message;
}

// A data file that is not a regular file (a link above all, wherever it
// points) is refused with its path and reason; nothing outside the root is
// read, created or written.
TEST(ParamStoreTest, DataFilesThatAreNotRegularFilesAreRefused) {
  // The first two differ in whether the target exists: one could leak or lose outside content, the
  // other could create a new file outside.
  enum class Kind { kLinkToFile, kDanglingLink, kFifo };
  const struct {
    const char* what;
    Kind kind;
    // Expected part of the message: the Chinese for "symbolic link" or for "not a regular file".
    const char* reason;
  } cases[] = {
      {"link to a file outside", Kind::kLinkToFile, "符号链接"},
      {"dangling link", Kind::kDanglingLink, "符号链接"},
      {"fifo", Kind::kFifo, "不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path outside = tmp.path() / "outside";
    ParamStore store(tmp.path() / "root");
    // Creates the directory and its marker but no 7.data, which leaves that name free for the link
    // or the fifo.
    ASSERT_TRUE(store.EnsureFamily(Family::kMppt).ok);
    const fs::path file = store.DataFile(Family::kMppt, 7);
    switch (c.kind) {
      case Kind::kLinkToFile:
        // Byte 1 of this content is 4, so a read that followed the link would show up in block[1],
        // which starts at 0.
        WriteFile(outside, Pattern(80, 3));
        fs::create_symlink(outside, file);
        break;
      case Kind::kDanglingLink:
        fs::create_symlink(outside, file);
        break;
      case Kind::kFifo:
        // Opening a fifo for reading normally blocks until a writer appears, so a store that
        // opened it like a plain file would hang here instead of failing.
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
    }
    ParamBlock block{};
    block[0] = 7;
    const Status read = store.ReadBlock(Family::kMppt, block);
    const Status written = store.WriteBlock(Family::kMppt, block);
    for (const Status* status : {&read, &written}) {
      EXPECT_FALSE(status->ok);
      EXPECT_NE(status->message.find(file.string()), std::string::npos) << status->message;
      EXPECT_NE(status->message.find(c.reason), std::string::npos) << status->message;
    }
    EXPECT_EQ(block[1], 0);  // nothing came from outside
    if (c.kind == Kind::kLinkToFile) EXPECT_EQ(ReadFile(outside), Pattern(80, 3));
    // Writing through the dangling link would have created this file.
    if (c.kind == Kind::kDanglingLink) EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }
}

// A marked family directory reached through a link is not used: the link is
// removed, its target (marker and data included) stays as it was.
TEST(ParamStoreTest, FamilyDirectoryLinkWithMarkerIsReplaced) {
  TempDir tmp;
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  // With this marker the target would pass as a valid family directory, so the refusal must rest
  // on the link itself.
  WriteFile(outside / FamilyMarkerName(Family::kMppt), {});
  WriteFile(outside / "7.data", Pattern(74, 1));
  ParamStore store(tmp.path() / "root");
  fs::create_directories(store.root());
  fs::create_symlink(outside, store.FamilyDir(Family::kMppt));
  const auto before = Snapshot(outside);

  ASSERT_TRUE(store.EnsureFamily(Family::kMppt).ok);
  ParamBlock block{};
  block[0] = 7;
  // Goes to 7.data in the new directory. Had the link survived, it would overwrite the outside
  // 7.data and the snapshot would differ.
  EXPECT_TRUE(store.WriteBlock(Family::kMppt, block).ok);

  EXPECT_EQ(Snapshot(outside), before);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(store.FamilyDir(Family::kMppt))));
  // Exactly the block: the file started out empty and took nothing from the outside one.
  EXPECT_EQ(ReadFile(store.DataFile(Family::kMppt, 7)), std::vector<std::uint8_t>(block.begin(), block.end()));
}

// The data root itself may be a link: users point it elsewhere on purpose.
TEST(ParamStoreTest, DataRootMayBeALink) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "real");
  fs::create_symlink(tmp.path() / "real", tmp.path() / "root");
  ParamStore store(tmp.path() / "root");
  // Unlike a link in place of a family directory, a link at the root is followed and left in
  // place.
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  ParamBlock block{};
  block[0] = 1;
  block[1] = 42;
  ASSERT_TRUE(store.WriteBlock(Family::kLeadAcid, block).ok);
  // Checked through the real path, so the byte must have arrived behind the link and not in a new
  // directory put in its place.
  EXPECT_EQ(ReadFile(tmp.path() / "real" / "scdata_user_qs_ch" / "1.data")[1], 42);
}

// A lock somebody else holds is reported as busy after a short wait, never
// waited on; the file keeps its content.
TEST(ParamStoreTest, LockedDataFileIsReportedBusy) {
  TempDir tmp;
  ParamStore store(tmp.path());
  ASSERT_TRUE(store.EnsureFamily(Family::kLeadAcid).ok);
  const fs::path file = store.DataFile(Family::kLeadAcid, 1);
  WriteFile(file, Pattern(74, 1));
  // Under an exclusive lock both reading and writing must fail; under a shared one reading works
  // and writing does not.
  for (int held : {LOCK_EX, LOCK_SH}) {
    SCOPED_TRACE(held == LOCK_EX ? "exclusive lock held" : "shared lock held");
    // A lock on another open file description conflicts as another
    // process's would.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock needs no write access, so the read-only descriptor can hold the exclusive lock too.
    ASSERT_EQ(flock(fd, held), 0);
    ParamBlock block{};
    block[0] = 1;
    const Status read = store.ReadBlock(Family::kLeadAcid, block);
    const Status written = store.WriteBlock(Family::kLeadAcid, block);
    EXPECT_EQ(read.ok, held == LOCK_SH);  // readers share
    EXPECT_FALSE(written.ok);
    // The whole message is compared. It says in Chinese that the data file is in use by another
    // program.
    EXPECT_EQ(written.message, "数据文件 " + file.string() + " 正被其他程序使用");
    // flock is advisory, so this plain read works while the lock is still held.
    EXPECT_EQ(ReadFile(file), Pattern(74, 1));
    // Closing releases the lock. Otherwise the second pass would block in its own flock call, as
    // the exclusive lock would still be held.
    close(fd);
  }
}

}  // namespace
}  // namespace brantel

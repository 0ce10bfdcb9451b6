// The language setting: read from the settings file, and stored by the
// window's language menu without disturbing the rest of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// The bytes come back unchanged, so comparisons cover line endings too. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsLanguageTest : public ::testing::Test {
 protected:
  test::TempDir tmp_{"brantel-lang"};
  // Neither folder in this path is made here, so each test decides how much of it exists. Keep it
  // below tmp_: members are initialised in declaration order, and this one calls tmp_.path().
  const fs::path file_ = tmp_.path() / "config" / "brantel" / "brantel.ini";
};

TEST_F(SettingsLanguageTest, ReadsLang) {
  struct Case {
    const char* text;
    std::optional<Language> language;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"", std::nullopt, 0},
      {"lang=en\n", Language::kEnglish, 0},
      {"[General]\nlang = zh ; the window's language\n", Language::kChinese, 0},
      {"[Other]\nlang=en\n", std::nullopt, 1},  // the unknown section is reported
      {"lang=english\n", std::nullopt, 1},
  };
  fs::create_directories(file_.parent_path());
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so LoadSettings sees the whole
    // text. Opening it truncates what the previous case wrote.
    std::ofstream(file_, std::ios::binary) << c.text;
    const Settings settings = LoadSettings(file_);
    EXPECT_EQ(settings.language, c.language) << c.text;
    EXPECT_EQ(settings.warnings.size(), c.warnings) << c.text;
  }
}

TEST_F(SettingsLanguageTest, LangIsSetKeepingTheRestOfTheFile) {
  struct Case {
    const char* before;  // nullptr: no file yet
    const char* after;
  };
  // A new key goes at the end of [General], directly above the next header and so below a blank
  // line before it. With no [General] header it still goes above the first header, since under
  // [Other] it would belong to that section. A replaced line loses its own spacing: "lang = zh"
  // becomes "lang=en".
  const Case cases[] = {
      {nullptr, "lang=en\n"},
      {"", "lang=en\n"},
      // Keys before any section header belong to [General].
      {"start_code=123456\n", "start_code=123456\nlang=en\n"},
      {"[General]\nstart_code=123456\n\n[Other]\nx=1\n",
       "[General]\nstart_code=123456\n\nlang=en\n[Other]\nx=1\n"},
      {"; comment\n[General]\nlang=zh\nports=/dev/a;/dev/b\n",
       "; comment\n[General]\nlang=en\nports=/dev/a;/dev/b\n"},
      {"[Other]\nlang=zh\n", "lang=en\n[Other]\nlang=zh\n"},
      {"[Other]\nx=1\n[General]\nlang = zh\n", "[Other]\nx=1\n[General]\nlang=en\n"},
  };
  for (const Case& c : cases) {
    // Removes the whole config folder, so the nullptr case starts with neither file nor folders
    // and SetGeneralSetting has to make both.
    fs::remove_all(file_.parent_path().parent_path());
    if (c.before != nullptr) {
      fs::create_directories(file_.parent_path());
      std::ofstream(file_, std::ios::binary) << c.before;
    }
    const Status stored = SetGeneralSetting(file_, "lang", "en");
    ASSERT_TRUE(stored.ok) << stored.message;
    EXPECT_EQ(Read(file_), c.after) << (c.before ? c.before : "(none)");
    EXPECT_EQ(LoadSettings(file_).language, Language::kEnglish);
    // Nothing is left behind beside the file.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file_.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
  }
}

TEST_F(SettingsLanguageTest, ALinkIsRefusedNotWrittenThrough) {
  fs::create_directories(file_.parent_path());
  const fs::path target = tmp_.path() / "elsewhere.txt";
  std::ofstream(target) << "ports=/dev/x\n";
  fs::create_symlink(target, file_);
  const Status stored = SetGeneralSetting(file_, "lang", "zh");
  EXPECT_FALSE(stored.ok);
  EXPECT_NE(stored.message.find(file_.string()), std::string::npos) << stored.message;
  // Neither the link nor what it points to changed.
  EXPECT_EQ(Read(target), "ports=/dev/x\n");
  // is_symlink looks at the link itself, so this catches a write that swaps the link for a regular
  // file and leaves the target alone.
  EXPECT_TRUE(fs::is_symlink(file_));
}

TEST_F(SettingsLanguageTest, FailureSaysWhyAndLeavesTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "lang=zh\n";
  // Mode 0500 lets the owner enter the folder but not add, rename or remove entries. The file
  // stays writable, so the expected failure rests on SetGeneralSetting needing a new entry beside
  // it; overwriting in place would succeed.
  chmod(file_.parent_path().c_str(), 0500);
  const Status stored = SetGeneralSetting(file_, "lang", "en");
  chmod(file_.parent_path().c_str(), 0700);
  EXPECT_FALSE(stored.ok);
  EXPECT_NE(stored.message.find(file_.string()), std::string::npos) << stored.message;
  EXPECT_EQ(Read(file_), "lang=zh\n");
}

TEST_F(SettingsLanguageTest, FailureWhenTheFolderCannotExist) {
  // A regular file where the folder should be: nothing can be created.
  fs::create_directories(tmp_.path() / "config");
  // Root fails here too, because a path cannot pass through a regular file, so this test needs no
  // skip.
  std::ofstream(tmp_.path() / "config" / "brantel") << "a file";
  const Status stored = SetGeneralSetting(file_, "lang", "en");
  EXPECT_FALSE(stored.ok);
  EXPECT_NE(stored.message.find("brantel.ini"), std::string::npos) << stored.message;
}

}  // namespace
}  // namespace brantel

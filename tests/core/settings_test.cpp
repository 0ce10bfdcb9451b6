/*
 * Checks how settings are loaded from an ini file, how one key is stored back, and where the
 * default file lies. Most tests write text into a temporary folder, run LoadSettings on it and
 * compare the values and warnings. Bad input never makes a load fail: the affected setting falls
 * back to its default and a warning tells why. The storing test compares the file's exact bytes
 * and then loads it again, so writer and reader have to agree on which section a key belongs to.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;

class SettingsTest : public ::testing::Test {
 protected:
  // Each call overwrites the same brantel.ini, so a path returned earlier then leads to the newer
  // text. The stream is a temporary and is closed before the path is returned.
  fs::path Write(const std::string& text) {
    const fs::path file = dir_ / "brantel.ini";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  TempDir tmp_{"brantel-settings"};
  // Has to follow tmp_, whose path it reads while the fixture is being constructed.
  const fs::path dir_ = tmp_.path();
};

TEST_F(SettingsTest, ReadsStartCodeAndPorts) {
  struct Case {
    std::string name;
    std::string text;
    std::string start_code;
    std::vector<std::string> ports;
    // Held without the file's path, which the loop puts in front because the temporary folder is
    // only known at run time.
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"plain",
       "[General]\nstart_code=123456\nports=/dev/ttyUSB0;/dev/ttyUSB1\n",
       "123456",
       {"/dev/ttyUSB0", "/dev/ttyUSB1"},
       {}},
      {"blanks, comments and CRLF",
       "; settings\r\n# more\r\n[General]\r\n  start_code =  654321   ; the start code\r\n"
       "ports = /dev/ttyUSB0;/dev/ttyACM0 , /dev/ttyS1  # the scan list\r\n",
       "654321",
       {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS1"},
       {}},
      {"a blank before ';' starts a comment",
       "[General]\nports=/dev/ttyUSB0 ;/dev/ttyUSB1\n",
       "582906",
       {"/dev/ttyUSB0"},
       {}},
      {"comment after the list",
       "[General]\nports=/dev/ttyUSB0;/dev/ttyUSB1   ; scan list\n",
       "582906",
       {"/dev/ttyUSB0", "/dev/ttyUSB1"},
       {}},
      {"list with commas as written by QSettings",
       "[General]\nports=/dev/ttyUSB0, /dev/ttyUSB1, /dev/pts/7\n",
       "582906",
       {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/pts/7"},
       {}},
      {"quoted value",
       "[General]\nports=\"/dev/a;/dev/b\"\nstart_code=\"000111\"\n",
       "000111",
       {"/dev/a", "/dev/b"},
       {}},
      {"keys before any section count as General", "start_code=222333\n", "222333", {}, {}},
      {"other sections are ignored and reported once",
       "[Window]\nstart_code=111111\nports=/dev/x\n",
       "582906",
       {},
       {"1: 未知的节 [Window]，其中的设置已忽略"}},
      {"byte order mark", "\xEF\xBB\xBF[General]\nstart_code=999000\n", "999000", {}, {}},
      {"empty list", "[General]\nports=\n", "582906", {}, {}},
      {"empty list as written by QSettings", "[General]\nports=@Invalid()\n", "582906", {}, {}},
      {"five digits",
       "[General]\nstart_code=12345\n",
       "582906",
       {},
       {"2: 设置 start_code 的值 \"12345\" 不是6位数字，改用 582906"}},
      {"seven digits",
       "[General]\nstart_code=1234567\n",
       "582906",
       {},
       {"2: 设置 start_code 的值 \"1234567\" 不是6位数字，改用 582906"}},
      {"letters",
       "[General]\nstart_code=12a456\n",
       "582906",
       {},
       {"2: 设置 start_code 的值 \"12a456\" 不是6位数字，改用 582906"}},
      {"full-width digits",
       "[General]\nstart_code=１２３４５６\n",
       "582906",
       {},
       {"2: 设置 start_code 的值 \"１２３４５６\" 不是6位数字，改用 582906"}},
      {"empty start code",
       "[General]\nstart_code=\n",
       "582906",
       {},
       {"2: 设置 start_code 的值 \"\" 不是6位数字，改用 582906"}},
      {"unknown keys and junk lines are reported with their line",
       "[General]\ncolour=red\nno equals sign\nstart_code=101010\n",
       "101010",
       {},
       {"2: 未知的设置 \"colour\"，已忽略", "3: 无法理解的行（缺少 =），已忽略"}},
  };
  for (const Case& c : cases) {
    const fs::path file = Write(c.text);
    const Settings settings = LoadSettings(file);
    EXPECT_EQ(settings.start_code, c.start_code) << c.name;
    EXPECT_EQ(settings.ports, c.ports) << c.name;
    // Every warning names the file and the line ("path:line: ...").
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back(file.string() + ":" + w);
    // Compares whole vectors, so a missing, extra or reordered warning fails as well as a wrong
    // text.
    EXPECT_EQ(settings.warnings, expected) << c.name;
  }
}

TEST_F(SettingsTest, MissingFileGivesDefaultsWithoutWarnings) {
  // Not even the folder exists. A missing file is a normal state and stays silent, unlike one that
  // exists but cannot be read.
  const Settings settings = LoadSettings(dir_ / "nothing" / "brantel.ini");
  EXPECT_EQ(settings.start_code, "582906");
  EXPECT_TRUE(settings.ports.empty());
  EXPECT_TRUE(settings.warnings.empty());
}

TEST_F(SettingsTest, UnreadableFileIsReportedAndDefaultsUsed) {
  // A directory where the file should be cannot be read as settings.
  const fs::path file = dir_ / "brantel.ini";
  fs::create_directory(file);
  const Settings settings = LoadSettings(file);
  EXPECT_EQ(settings.start_code, "582906");
  // Has to be an ASSERT, since the next check indexes warnings[0].
  ASSERT_EQ(settings.warnings.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The text after the last colon is left unchecked.
  EXPECT_EQ(settings.warnings[0].rfind("无法读取设置文件 " + file.string() + ": ", 0), 0u)
      << settings.warnings[0];
}

TEST_F(SettingsTest, OneKeyIsSetKeepingTheRestOfTheFile) {
  // Only the matching line in [General] changes: the comment after start_code survives, and the
  // key of the same name under [Other] keeps its false.
  const struct {
    const char* name;
    const char* before;  // nullptr: no file yet
    const char* after;
    bool warns;  // an unknown section is reported, and kept
  } cases[] = {
      {"no file", nullptr, "verify_after_write=true\n", false},
      {"replaced in place",
       "; mine\n[General]\nstart_code=123456 ; kept\nverify_after_write=false\n",
       "; mine\n[General]\nstart_code=123456 ; kept\nverify_after_write=true\n", false},
      {"added to [General] before the next section",
       "[General]\nports=/dev/a\n[Other]\nverify_after_write=false\n",
       "[General]\nports=/dev/a\nverify_after_write=true\n[Other]\nverify_after_write=false\n",
       true},
      {"keys before any section belong to [General]", "start_code=123456\n",
       "start_code=123456\nverify_after_write=true\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as a folder name, giving each case its own file and leaving "no file"
    // without even a folder. Names therefore have to be unique and free of slashes.
    const fs::path file = dir_ / c.name / "brantel.ini";
    if (c.before != nullptr) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << c.before;
    }
    const Status set = SetGeneralSetting(file, "verify_after_write", "true");
    ASSERT_TRUE(set.ok) << set.message;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              c.after);
    const Settings settings = LoadSettings(file);
    EXPECT_TRUE(settings.verify_after_write);
    EXPECT_EQ(settings.warnings.empty(), !c.warns);
  }
  // A link in place of the file is not written through.
  const fs::path target = Write("start_code=123456\n");
  const fs::path link = dir_ / "link.ini";
  fs::create_symlink(target, link);
  EXPECT_FALSE(SetGeneralSetting(link, "verify_after_write", "true").ok);
  // Stays false because the target never had the key, so true here would mean the write went
  // through the link. This has to run before the next Write, which replaces the target's text.
  EXPECT_FALSE(LoadSettings(target).verify_after_write);
  // A value that is no yes/no is reported and off.
  const Settings bad = LoadSettings(Write("verify_after_write=yes\n"));
  EXPECT_FALSE(bad.verify_after_write);
  EXPECT_EQ(bad.warnings.size(), 1u);
}

TEST_F(SettingsTest, MonitorRetentionIsAWholeNumberOfDays) {
  struct Case {
    const char* value;
    int days;  // what is used
    bool warns;
  };
  // Both ends of the range are allowed: 0 and 36500 are kept, while -1 and 36501 fall back to 30
  // with a warning. An empty value is refused too, unlike an empty ports list. The last row does
  // not fit a 32-bit int and has to end the same way.
  const Case cases[] = {
      {"7", 7, false},       {"0", 0, false},        {"36500", 36500, false},
      {"-1", 30, true},      {"36501", 30, true},    {"1.5", 30, true},
      {"soon", 30, true},    {"", 30, true},         {"99999999999", 30, true},
  };
  // Ties a default-constructed Settings to the constant. The refused rows spell out 30, so they do
  // not follow a change of the constant.
  EXPECT_EQ(Settings{}.monitor_keep_days, kDefaultMonitorKeepDays);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const fs::path file = Write(std::string("[General]\nmonitor_keep_days=") + c.value + "\n");
    const Settings settings = LoadSettings(file);
    EXPECT_EQ(settings.monitor_keep_days, c.days);
    ASSERT_EQ(settings.warnings.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      // Reported with the file and its line, as other settings are.
      EXPECT_NE(settings.warnings[0].find("brantel.ini:2: "), std::string::npos)
          << settings.warnings[0];
      EXPECT_NE(settings.warnings[0].find("monitor_keep_days"), std::string::npos);
    }
  }
}

TEST(DefaultSettingsFileTest, FollowsXdgConfigHomeThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, so the path is built from HOME with
  // .config added; an absolute one is used without .config.
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/brantel/brantel.ini"},
      {std::nullopt, "/home/u", "/home/u/.config/brantel/brantel.ini"},
      {"", "/home/u", "/home/u/.config/brantel/brantel.ini"},
      {"relative/cfg", "/home/u", "/home/u/.config/brantel/brantel.ini"},
  };
  for (const Case& c : cases) {
    // Both guards need names: an unnamed temporary would be destroyed before DefaultSettingsFile
    // reads the environment.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultSettingsFile(), fs::path(c.expected)) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace brantel

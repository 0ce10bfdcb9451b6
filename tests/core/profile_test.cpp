// Settings profiles: a saved page comes back exactly (same block), refusals
// name the file, the key and the range, and malformed or foreign files are
// clear errors. Files are read and written with the safe rules.
#include "commissioning/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "pages/assignments.h"
#include "platform/files.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  // The one port offered is a path that should not exist, so no test depends on attached hardware.
  // Each caller passes a subdirectory of dir_ as the root, which keeps two apps from sharing
  // stored data.
  std::unique_ptr<AppState> MakeApp(const fs::path& root) {
    AppOptions options;
    options.data_root = root;
    options.ports = {"/nonexistent"};
    return std::make_unique<AppState>(options);
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // text is on disk before the next call reads it.
  void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  test::TempDir dir_{"brantel-profile"};
};

// Every page, changed in ways its check boxes and drop-downs allow, saved in
// one data root and loaded into a fresh one, collects the same block.
TEST_F(ProfileTest, RoundTripReproducesTheBlockOfEveryPage) {
  // With separate roots the target can't pick up the source's values from disk; whatever matches
  // at the end came through the profile text.
  auto source = MakeApp(dir_.path() / "a");
  auto target = MakeApp(dir_.path() / "b");
  for (const PageDef& def : AllPageDefs()) {
    SCOPED_TRACE(def.class_name);
    PageState& page = *source->PageByClass(def.class_name);
    page.SetText(1011, "6.25");
    page.Select(1013, 1);
    // Not every page need have these two controls, so they are looked up by name and skipped when
    // absent, while 1011 and 1013 are used on every page.
    if (const ControlDef* saving = FindControl(def, "energy_saving")) page.Click(saving->id);
    if (const ControlDef* minutes = FindControl(def, "seg2_minutes")) {
      page.SetText(minutes->id, "75");
    }
    // Collecting builds the block from the controls. The loaded page gets the same call after
    // ApplyProfile, so both blocks are current when they are compared.
    ASSERT_TRUE(page.CollectParams(/*save=*/false).ok());

    Profile profile;
    // The round trip stays in memory: "p.json" is just the label put in front of error messages,
    // and no such file is written.
    const Status parsed = ParseProfile(ProfileText(page, ""), "p.json", &profile);
    ASSERT_TRUE(parsed.ok) << parsed.message;
    EXPECT_EQ(profile.page_class, def.class_name);
    EXPECT_EQ(profile.type_code, def.type_code);

    PageState& loaded = *target->PageByClass(def.class_name);
    const Status applied = ApplyProfile(loaded, profile, "p.json");
    ASSERT_TRUE(applied.ok) << applied.message;
    ASSERT_TRUE(loaded.CollectParams(/*save=*/false).ok());
    EXPECT_EQ(loaded.block(), page.block());
  }
}

TEST_F(ProfileTest, SavedFileIsReadableJsonWithNamesAndShownValues) {
  auto app = MakeApp(dir_.path() / "a");
  PageState& page = *app->PageByClass("UserDlg_LD_ShengYa");
  page.SetText(1011, "5.5");
  const fs::path file = dir_.path() / "kt.json";
  const Status saved = SaveProfile(page, "KT-4810", file);
  ASSERT_TRUE(saved.ok) << saved.message;
  std::string text;
  ASSERT_TRUE(ReadSmallFile(file, kMaxProfileBytes, &text).ok);
  // Settings are stored as the text the page shows: the voltage as the quoted "5.5" that was
  // typed, the drop-down by the wording of its entry and not its index. The type code is a bare
  // number.
  for (const char* part :
       {"\"format\": \"brantel-profile\"", "\"version\": 1", "\"page\": \"UserDlg_LD_ShengYa\"",
        "\"model\": \"KT-4810\"", "\"type_code\": 6", "\"lamp_on_voltage\": \"5.5\"",
        "\"work_mode\": \"纯光控\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(text.find("label_"), std::string::npos) << "labels are no settings";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // umask can't be read without being set, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The saved file must have the mode an ordinary new file would get. With a mask of 022 that is
  // 0644, so a private 0600 carried over from a temporary file would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ProfileTest, CommentsAndPartialProfilesAreAccepted) {
  Profile profile;
  // Both comment styles are accepted although standard JSON has none, and just three of the page's
  // settings are given.
  const Status parsed = ParseProfile(R"(// pole row 3
{
  "format": "brantel-profile", "version": 1,
  /* the boost page */
  "page": "UserDlg_LD_ShengYa", "type_code": 6,
  "settings": {"motion_sensor": true, "idle_current": 300, "lamp_on_voltage": "4.5"}
})",
                                     "p.json", &profile);
  ASSERT_TRUE(parsed.ok) << parsed.message;
  EXPECT_EQ(profile.model, "KT-4810");  // the page's first entry
  ASSERT_EQ(profile.settings.size(), 3u);
  // Values of different JSON types all end up as text: true becomes "1" and the number 300 becomes
  // "300". The entries keep the order of the file.
  EXPECT_EQ(profile.settings[0], std::make_pair(std::string("motion_sensor"), std::string("1")));
  EXPECT_EQ(profile.settings[1], std::make_pair(std::string("idle_current"), std::string("300")));
}

TEST_F(ProfileTest, MalformedOrForeignProfilesAreClearErrors) {
  // Holds the two members checked first, with a trailing comma, so that a case built on it gets as
  // far as the later check it is aimed at.
  const std::string head = R"("format": "brantel-profile", "version": 1, )";
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"{", "不是有效的 JSON"},
      {"[]", "须为一个 JSON 对象"},
      {R"({"format": "x", "version": 1})", "不是参数方案文件"},
      {R"({"format": "brantel-profile", "version": 2, "page": "UserDlg_QS_DanLu", "type_code": 1, "settings": {}})",
       "不支持的格式版本 2"},
      {"{" + head + R"("page": "UserDlg_Nope", "type_code": 1, "settings": {}})", "未知的页面类"},
      {"{" + head + R"("page": "UserDlg_QS_DanLu", "type_code": 6, "settings": {}})",
       "型号代码 6 与页面 UserDlg_QS_DanLu 的型号代码 1 不符"},
      {"{" + head +
           R"("page": "UserDlg_QS_DanLu", "model": "KT-4810", "type_code": 1, "settings": {}})",
       "不属于页面"},
      {"{" + head + R"("page": "UserDlg_QS_DanLu", "type_code": 1, "extra": 1, "settings": {}})",
       "未知的键 \"extra\""},
      {"{" + head +
           R"("page": "UserDlg_QS_DanLu", "type_code": 1, "settings": {"1011": "5", "1011": "6"}})",
       "键 \"1011\" 出现了不止一次"},
      {"{" + head + R"("page": "UserDlg_QS_DanLu", "type_code": 1, "settings": {"1011": 5.5}})",
       "小数请加引号"},
      {"{" + head + R"("page": "UserDlg_QS_DanLu", "type_code": 1})", "缺少设置"},
  };
  // The order of checks matters too: the case with format "x" also lacks a page and settings, yet
  // the message has to be about the format. A bare 5.5 is refused, though the whole number 300 is
  // accepted unquoted in the test above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Profile profile;
    const Status parsed = ParseProfile(c.text, "bad.json", &profile);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.message.rfind("bad.json: ", 0), 0u) << parsed.message;
    EXPECT_NE(parsed.message.find(c.says), std::string::npos) << parsed.message;
  }
}

TEST_F(ProfileTest, RefusedValueNamesFileKeyAndRangeAndAppliesNothing) {
  auto app = MakeApp(dir_.path() / "a");
  PageState& page = *app->PageByClass("UserDlg_QS_DanLu");
  const std::string before = page.control(1011).text;
  Profile profile;
  // Parsing succeeds even with 99 for under_voltage, because ranges are checked when the profile
  // is applied to a page. The bad value comes last on purpose: if values were applied one by one,
  // 7.00 would already be in control 1011 when the refusal came.
  ASSERT_TRUE(ParseProfile(R"({"format": "brantel-profile", "version": 1,
    "page": "UserDlg_QS_DanLu", "type_code": 1,
    "settings": {"lamp_on_voltage": "7.00", "auto_power_reduction": "1", "under_voltage": "99"}})",
                           "row3.json", &profile)
                  .ok);
  const Status applied = ApplyProfile(page, profile, "row3.json");
  ASSERT_FALSE(applied.ok);
  EXPECT_NE(applied.message.find("row3.json"), std::string::npos) << applied.message;
  EXPECT_NE(applied.message.find("under_voltage"), std::string::npos) << applied.message;
  EXPECT_NE(applied.message.find("值范围必须在"), std::string::npos) << applied.message;
  EXPECT_EQ(page.control(1011).text, before);

  // An unknown name is refused the same way; an override is checked too.
  Profile unknown = profile;
  // Done on a copy, as the original profile is needed again below.
  unknown.settings = {{"lamp_on_volts", "7"}};
  EXPECT_NE(ApplyProfile(page, unknown, "row3.json").message.find("lamp_on_volts"),
            std::string::npos);
  // Relies on settings keeping file order: the last entry is under_voltage, so the two good values
  // remain and the next refusal can come from the override alone.
  profile.settings.pop_back();
  // The override names the control by its id while the profile uses lamp_on_voltage; both reach
  // control 1011. A bad override also holds back the profile's own 7.00.
  const Status overridden = ApplyProfile(page, profile, "row3.json", {{"1011", "abc"}});
  EXPECT_FALSE(overridden.ok);
  EXPECT_EQ(page.control(1011).text, before);
  // The profile says 7.00 and the override 8.00 for the same control, and the override wins.
  ASSERT_TRUE(ApplyProfile(page, profile, "row3.json", {{"1011", "8.00"}}).ok);
  EXPECT_EQ(page.control(1011).text, "8.00");  // later values override
}

TEST_F(ProfileTest, FilesAreReadAndWrittenSafely) {
  const fs::path real = dir_.path() / "real.json";
  const fs::path link = dir_.path() / "link.json";
  Write(real, "{}");
  fs::create_symlink(real, link);
  auto app = MakeApp(dir_.path() / "a");
  PageState& page = *app->PageByClass("UserDlg_QS_DanLu");

  // Saving never writes through or replaces a link, nor a directory.
  const Status over_link = SaveProfile(page, "", link);
  EXPECT_FALSE(over_link.ok);
  EXPECT_NE(over_link.message.find("符号链接"), std::string::npos) << over_link.message;
  std::string text;
  // The refusal alone isn't enough: the link's target must still hold its old text.
  ASSERT_TRUE(ReadSmallFile(real, kMaxProfileBytes, &text).ok);
  EXPECT_EQ(text, "{}");
  EXPECT_FALSE(SaveProfile(page, "", dir_.path()).ok);
  // Saving over a regular file replaces it and leaves no temporary behind.
  ASSERT_TRUE(SaveProfile(page, "", real).ok);
  // Counting entries reveals a leftover temporary file, which would make four. The count has to
  // come before the FIFO and big.json are added to the same directory.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3);  // real.json, link.json, a/

  // Reading: directories, FIFOs and oversized files are refused at once.
  const fs::path fifo = dir_.path() / "fifo";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it. The file type has to be settled without waiting for a writer.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Profile profile;
  EXPECT_NE(LoadProfileFile(fifo, &profile).message.find("不是普通文件"), std::string::npos);
  EXPECT_NE(LoadProfileFile(dir_.path(), &profile).message.find("不是普通文件"), std::string::npos);
  const fs::path big = dir_.path() / "big.json";
  // One byte over the limit, and nothing but spaces, so the error must be about the size and not
  // about invalid JSON.
  Write(big, std::string(kMaxProfileBytes + 1, ' '));
  EXPECT_NE(LoadProfileFile(big, &profile).message.find("文件过大"), std::string::npos);
  // This message carries the system's own text for a missing file, which is why it is matched in
  // English.
  EXPECT_NE(LoadProfileFile(dir_.path() / "missing.json", &profile).message.find("No such file"),
            std::string::npos);
  // By now real.json holds the page saved above and no longer "{}", so a file written by
  // SaveProfile is shown to load again.
  EXPECT_TRUE(LoadProfileFile(real, &profile).ok);
}

}  // namespace
}  // namespace brantel

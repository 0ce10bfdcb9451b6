// The night plan's inputs kept in brantel.ini's [plan] group and in a
// profile's "plan" object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "commissioning/profile.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so the comparisons below are byte for byte.
// A file that can't be opened reads as an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PlanSettingsTest, ThePlanGroupIsRead) {
  const Settings settings = ParseSettings(
      "[General]\nlang=en\n[plan]\nlat = 31.2 ; the yard\nlamp_watts=60,40\n"
      "usable=7\ncolour=red\n[other]\nlat=5\n",
      "brantel.ini");
  EXPECT_EQ(settings.language, Language::kEnglish);
  // The blanks around "=" and the "; the yard" tail are dropped before the number is read. The
  // later lat=5 sits under [other] and must not overwrite this one.
  EXPECT_EQ(settings.plan.lat, 31.2);
  EXPECT_EQ(settings.plan.lamp_watts, (std::vector<double>{60, 40}));
  EXPECT_FALSE(settings.plan.usable);
  // The bad value and the unknown key with their lines; the unknown section
  // once, its keys passed over.
  ASSERT_EQ(settings.warnings.size(), 3u);
  // rfind(prefix, 0) looks at position 0 alone, so this is a starts-with test. Lines count from 1
  // and headers count too: [General] is 1, [plan] 3, usable=7 is 6, colour 7 and [other] 8.
  EXPECT_EQ(settings.warnings[0].rfind("brantel.ini:6: ", 0), 0u) << settings.warnings[0];
  EXPECT_NE(settings.warnings[0].find("usable"), std::string::npos);
  EXPECT_EQ(settings.warnings[1].rfind("brantel.ini:7: ", 0), 0u) << settings.warnings[1];
  EXPECT_EQ(settings.warnings[2].rfind("brantel.ini:8: ", 0), 0u) << settings.warnings[2];
}

TEST(PlanSettingsTest, APlanKeyIsSetInItsGroup) {
  test::TempDir dir{"brantel-plan-ini"};
  const fs::path file = dir.path() / "brantel.ini";
  std::ofstream(file) << "; kept\nlang=zh\n[plan]\nlat=10\n";
  // Three placements are checked at once. lat exists and is changed where it stands, lamp_watts is
  // new and goes to the end of its group, and the general key goes in ahead of [plan], since after
  // that header it would be read as a plan key.
  ASSERT_TRUE(SetSectionSetting(file, "plan", "lat", "52.5").ok);
  ASSERT_TRUE(SetSectionSetting(file, "plan", "lamp_watts", "60,40").ok);
  ASSERT_TRUE(SetGeneralSetting(file, "verify_after_write", "true").ok);
  EXPECT_EQ(ReadText(file),
            "; kept\nlang=zh\nverify_after_write=true\n[plan]\nlat=52.5\nlamp_watts=60,40\n");
  const Settings settings = LoadSettings(file);
  EXPECT_TRUE(settings.warnings.empty());
  EXPECT_EQ(settings.plan.lat, 52.5);
  EXPECT_TRUE(settings.verify_after_write);
  // A file without the group gets it at its end; an emptied value clears.
  const fs::path fresh = dir.path() / "fresh.ini";
  std::ofstream(fresh) << "[General]\nlang=en\n";
  // Clearing keeps the key with nothing after "=", and that line must read back as unset without a
  // warning.
  ASSERT_TRUE(SetSectionSetting(fresh, "plan", "battery_ah", "").ok);
  EXPECT_EQ(ReadText(fresh), "[General]\nlang=en\n[plan]\nbattery_ah=\n");
  EXPECT_FALSE(LoadSettings(fresh).plan.battery_ah);
  EXPECT_TRUE(LoadSettings(fresh).warnings.empty());
}

TEST(PlanSettingsTest, AProfileMayCarryAPlan) {
  // The closing brace is left off so that each case can add its own "plan" member, or just "}", to
  // the same valid start.
  const std::string head =
      R"({"format": "brantel-profile", "version": 1, "page": "UserDlg_QS_ShuangLu",
          "type_code": 2, "settings": {"work_mode": "1"})";
  Profile profile;
  ASSERT_TRUE(ParseProfile(head + R"(, "plan": {"lat": -33.9, "lamp_watts": [60, 30],
      "utc_offset": "10", "battery_ah": 80}})",
                           "p.json", &profile)
                  .ok);
  EXPECT_EQ(profile.plan.lat, -33.9);
  EXPECT_EQ(profile.plan.lamp_watts, (std::vector<double>{60, 30}));
  // The offset is quoted in the text and the other numbers are bare; both forms are accepted.
  EXPECT_EQ(profile.plan.utc_offset, 10);
  EXPECT_EQ(profile.plan.battery_ah, 80);
  // Without one the profile is what it always was.
  ASSERT_TRUE(ParseProfile(head + "}", "p.json", &profile).ok);
  // The same Profile object held -33.9 a moment ago, so this also shows that a parse clears what
  // an earlier one left.
  EXPECT_FALSE(profile.plan.lat);
  const struct {
    const char* plan;
    const char* says;
  } kRefused[] = {
      {R"("plan": [1])", "\"plan\""},
      {R"("plan": {"lat": 95})", "plan.lat"},
      {R"("plan": {"lat": true})", "lat"},
      {R"("plan": {"height": 3})", "height"},
      {R"("plan": {"lat": 1, "lat": 2})", "lat"},
  };
  // In turn: a plan that is no object, a number out of range, a boolean for a number, an unknown
  // key and a repeated key. Each message has to start with the file label and name the culprit.
  for (const auto& c : kRefused) {
    const Status parsed = ParseProfile(head + ", " + c.plan + "}", "p.json", &profile);
    ASSERT_FALSE(parsed.ok) << c.plan;
    EXPECT_EQ(parsed.message.rfind("p.json: ", 0), 0u) << parsed.message;
    EXPECT_NE(parsed.message.find(c.says), std::string::npos) << parsed.message;
  }
}

}  // namespace
}  // namespace brantel

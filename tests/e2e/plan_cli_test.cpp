// brantel-cli plan: its three formats, its inputs from the command line, the
// settings file and a profile, its refusals (the page's own checks with
// write's messages) and that it saves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace brantel::e2e {
namespace {

using nlohmann::json;

constexpr const char* kSingle = "通用防水型单路";  // type 1, one power channel
constexpr const char* kMppt = "MPPT系列";         // type 7, four current segments

class PlanCliTest : public CliTestBase {
 protected:
  RunResult Plan(std::vector<std::string> args) {
    args.insert(args.begin(), "plan");
    return Cli(std::move(args), {});
  }
  void WriteSettings(const std::string& text) {
    fs::create_directories(dir_ / "config" / "brantel");
    std::ofstream(dir_ / "config" / "brantel" / "brantel.ini") << text;
  }
};

TEST_F(PlanCliTest, PlansThePageInEachFormat) {
  const std::vector<std::string> page = {kSingle, "work_mode=1", "seg1_minutes=480",
                                         "seg2_minutes=120", "seg2_power=2", "--lat", "52",
                                         "--lamp-watts", "60", "--battery-ah", "100"};
  std::vector<std::string> args = page;
  args.insert(args.end(), {"--format", "json", "--lon", "13.4", "--utc-offset", "1"});
  const RunResult as_json = Plan(args);
  ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
  const json doc = json::parse(as_json.out);
  EXPECT_EQ(doc["format"], "brantel-plan");
  EXPECT_EQ(doc["model"], kSingle);
  EXPECT_EQ(doc["work_mode"], "光控+时控");
  ASSERT_EQ(doc["months"].size(), 12u);
  // December at 52° N: sunset before 16:00 in Berlin's winter time.
  EXPECT_EQ(doc["months"][11]["dusk"].get<std::string>().substr(0, 3), "15:");
  EXPECT_NEAR(doc["longest_night_minutes"].get<double>(), 975.4, 1);
  EXPECT_TRUE(doc["autonomy_nights"].is_number());
  // Segment 2 never runs in June's short night, segment 1 is cut there.
  const json& june = doc["months"][5]["channels"][0]["segments"];
  EXPECT_EQ(june[0]["fate"], "cut");
  EXPECT_EQ(june[1]["fate"], "never_runs");

  args = page;
  args.insert(args.end(), {"--format", "csv"});
  const RunResult as_csv = Plan(args);
  ASSERT_EQ(as_csv.exit_code, 0) << as_csv.err;
  const std::string csv = UnixLines(as_csv.out);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 13);
  EXPECT_EQ(csv.rfind("month,day_of_year,night_minutes,dusk,dawn,channel,", 0), 0u);

  const RunResult table = Plan(page);
  ASSERT_EQ(table.exit_code, 0) << table.err;
  for (const std::string& finding : {std::string("被截短"), std::string("从不运行")}) {
    EXPECT_TRUE(Contains(table.out, finding)) << table.out;
  }
  // Planning saves nothing: the page's data file stays as loaded (empty).
  EXPECT_EQ(DataFileSize("scdata_user_qs_ch", 1), 0u);
}

TEST_F(PlanCliTest, RefusalsExitTwoWithTheReason) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{kSingle, "--lamp-watts", "60"}, "lat"},
      {{kSingle, "--lat", "91", "--lamp-watts", "60"}, "--lat"},
      {{kSingle, "--lat", "52"}, "lamp_watts"},
      {{kSingle, "--lat", "52", "--led-volts", "36"}, "led_volts"},
      {{kSingle, "--lat", "52", "--lamp-watts", "60,60"}, "lamp_watts"},
      {{kMppt, "--lat", "52", "--led-volts", "abc"}, "--led-volts"},
      {{kSingle, "work_mode=2", "--lat", "52", "--lamp-watts", "60"}, "调试模式"},
  };
  for (const auto& c : kCases) {
    const RunResult run = Plan(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.says << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

// A page that write refuses is refused here, with write's own message.
TEST_F(PlanCliTest, ThePagesChecksAreWritesChecks) {
  const std::vector<std::vector<std::string>> pages = {
      {kSingle, "lamp_on_voltage=25"},               // a box out of its range
      {kSingle, "under_voltage=12", "exit_voltage=12"},  // a failed cross-field check
  };
  for (const auto& page : pages) {
    std::vector<std::string> write = {"write"};
    write.insert(write.end(), page.begin(), page.end());
    write.push_back("--dry-run");
    const RunResult written = Cli(write, {});
    std::vector<std::string> plan = page;
    plan.insert(plan.end(), {"--lat", "52", "--lamp-watts", "60"});
    const RunResult planned = Plan(plan);
    EXPECT_EQ(written.exit_code, 2);
    EXPECT_EQ(planned.exit_code, 2) << planned.err;
    EXPECT_FALSE(planned.err.empty());
    EXPECT_EQ(planned.err, written.err);
  }
}

TEST_F(PlanCliTest, InputsComeFromSettingsProfileAndCommandLine) {
  WriteSettings(
      "[General]\nlang=zh\n[plan]\nlat=30\nlamp_watts=40\nled_volts=36\nbattery_ah=50\n"
      "efficiency=2\n");
  // The settings' values serve a page of either kind; the bad efficiency is
  // reported with its line and the default used.
  const RunResult stored = Plan({kSingle, "--format", "json"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_TRUE(Contains(stored.err, "brantel.ini:8:")) << stored.err;
  json doc = json::parse(stored.out);
  EXPECT_EQ(doc["inputs"]["lat"], 30.0);
  EXPECT_EQ(doc["inputs"]["lamp_watts"], json::parse("[40.0]"));
  EXPECT_EQ(doc["inputs"]["efficiency"], 0.9);
  const RunResult current = Plan({kMppt, "--format", "json"});
  ASSERT_EQ(current.exit_code, 0) << current.err;
  EXPECT_EQ(json::parse(current.out)["inputs"]["led_volts"], json::parse("[36.0]"));

  // Also when the other options leave the settings nothing else to give.
  const RunResult explicit_port =
      Plan({kSingle, "--port", "/nonexistent/tty", "--factory-code", "123456", "--format", "json"});
  ASSERT_EQ(explicit_port.exit_code, 0) << explicit_port.err;
  EXPECT_EQ(json::parse(explicit_port.out)["inputs"]["lat"], 30.0);

  // A profile's "plan" over the settings, the command line over both.
  const fs::path profile = dir_ / "pole.json";
  std::ofstream(profile) << R"({"format": "brantel-profile", "version": 1,
    "page": "UserDlg_QS_DanLu", "type_code": 1,
    "settings": {"work_mode": "纯光控"},
    "plan": {"lat": 45.5, "lamp_watts": [80], "battery_ah": "120"}})";
  const RunResult from_profile =
      Plan({"--profile", profile.string(), "--battery-ah", "200", "--format", "json"});
  ASSERT_EQ(from_profile.exit_code, 0) << from_profile.err;
  doc = json::parse(from_profile.out);
  EXPECT_EQ(doc["work_mode"], "纯光控");
  EXPECT_EQ(doc["inputs"]["lat"], 45.5);
  EXPECT_EQ(doc["inputs"]["lamp_watts"], json::parse("[80.0]"));
  EXPECT_EQ(doc["inputs"]["battery_ah"], 200.0);
  // The same profile still writes; its plan is only the plan's.
  const RunResult written = Cli({"write", "--profile", profile.string(), "--dry-run"}, {});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  // A bad value in the profile's plan names the file and the key.
  std::ofstream(profile) << R"({"format": "brantel-profile", "version": 1,
    "page": "UserDlg_QS_DanLu", "type_code": 1, "settings": {}, "plan": {"lat": 100}})";
  const RunResult bad = Plan({"--profile", profile.string()});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(Contains(bad.err, "pole.json")) << bad.err;
  EXPECT_TRUE(Contains(bad.err, "plan.lat")) << bad.err;
}

TEST_F(PlanCliTest, PlanOptionsBelongToPlan) {
  const RunResult run = Cli({"read", "--lat", "5"}, {});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.err, "plan")) << run.err;
  const RunResult no_model = Cli({"plan", "--lat", "5"}, {});
  EXPECT_EQ(no_model.exit_code, 1);
  const RunResult help = Cli({"plan", "--help"}, {});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(Contains(help.out, "--format table|json|csv")) << help.out;
}

}  // namespace
}  // namespace brantel::e2e

// Detecting the connected controller, verified writes and the structured
// read-back, against the simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/detect_connected.h"
#include "app/write_flow.h"
#include "controller/readback.h"
#include "core/recording_ui.h"
#include "core/write_support.h"
#include "pages/assignments.h"
#include "pages/numeric_input.h"
#include "report/param_report.h"
#include "report/reply_layout.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

using Ui = test::RecordingUi;

// A simulator and an application talking to it over a pty.
struct Bench {
  // Starts the simulator before the application, whose only port is the simulator's slave path.
  // ASSERT macros cannot be used in a constructor, so a failed start is recorded by EXPECT and
  // construction goes on. With the default fault_offset of -1 the tests expect what is read back
  // to match what was written.
  Bench(int type, bool lithium, int fault_offset = -1) {
    ControllerSimOptions options;
    options.type_code = type;
    options.lithium = lithium;
    options.byte_time = std::chrono::microseconds(0);
    options.fault_store_offset = fault_offset;
    sim = std::make_unique<ControllerSim>(options);
    const Status started = sim->Start();
    EXPECT_TRUE(started.ok) << started.message;
    AppOptions app_options;
    app_options.data_root = root.path();
    app_options.ports = {sim->slave_path()};
    app_options.factory_code = kDefaultStartCode;
    app = std::make_unique<AppState>(app_options);
  }
  // Members are destroyed in reverse order, so the application goes first, then the simulator it
  // talks to, then the directory holding its data. Keep this order when adding members.
  test::TempDir root{"brantel-checked"};
  std::unique_ptr<ControllerSim> sim;
  std::unique_ptr<AppState> app;
};

// One row per page. lithium is what the simulator is told and battery is what detection must
// conclude, and the two can differ: type 3 is started with false yet must come out as lithium, and
// type 7 as unknown. Types 1, 5 and 6 occur twice, so for them the type code alone does not choose
// the page.
const struct TypeCase {
  int type;
  bool lithium;
  const char* page;
  const char* label;
  Battery battery;
} kTypes[] = {
    {1, false, "UserDlg_QS_DanLu", "通用防水型单路", Battery::kLeadAcid},
    {1, true, "UserDlg_LD_DanLu", "锂电通用防水型单路", Battery::kLithium},
    {2, false, "UserDlg_QS_ShuangLu", "通用防水型双路", Battery::kLeadAcid},
    {3, false, "UserDlg_LD_ShengYaShiDianHuBu", "市电互补恒流一体机", Battery::kLithium},
    {4, false, "UserDlg_QS_ShiDianHuBu", "市电互补通用型", Battery::kLeadAcid},
    {5, false, "UserDlg_QS_JiangYa", "控制恒流一体机(降压型)", Battery::kLeadAcid},
    {5, true, "UserDlg_LD_JiangYa", "锂电恒流一体机(降压型)", Battery::kLithium},
    {6, false, "UserDlg_QS_ShengYa", "控制恒流一体机(升压型)", Battery::kLeadAcid},
    {6, true, "UserDlg_LD_ShengYa", "KT-4810", Battery::kLithium},
    {7, false, "UserDlg_MPPT_ShengYa", "MPPT恒流一体机(升压型)", Battery::kUnknown},
    {8, false, "UserDlg_MPPT_ShengYaDiWen", "低温锂电恒流一体(升压型)", Battery::kLithium},
    {9, false, "UserDlg_LD_ShengYaDiYa", "R M-7741", Battery::kLithium},
    {10, false, "UserDlg_LD_ShengYaRM", "R M-7748", Battery::kLithium},
};

TEST(CheckedWriteTest, DetectNamesTypeBatteryAndPageOfEveryController) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.page);
    Bench bench(c.type, c.lithium);
    Ui ui;
    const DetectOutcome found = DetectConnected(*bench.app, ui, {});
    ASSERT_EQ(found.result, CommandResult::kSuccess);
    ASSERT_TRUE(found.controller);
    EXPECT_EQ(found.controller->type_code, c.type);
    EXPECT_EQ(found.controller->battery, c.battery);
    ASSERT_NE(found.controller->page, nullptr);
    EXPECT_EQ(found.controller->page->class_name, c.page);
    EXPECT_EQ(found.controller->entry->label, c.label);
    // The product is the one the report's first line names.
    EXPECT_EQ(BuildParamReport(found.reply)
                  .rfind("当前控制器型号为：" + found.controller->product + "\r\n", 0),
              0u);
    // Must hold in each row, also for type 7, whose battery is unknown.
    EXPECT_TRUE(ControllerFits(*found.controller, *FindPageDef(c.page)));
  }
}

// Both pages have type code 6, so the battery is what tells them apart here. The text must name
// the page that fits the connected controller as well as the selected one.
TEST(CheckedWriteTest, SharedTypeCodeOfTheOtherBatteryDoesNotFit) {
  Bench bench(6, /*lithium=*/true);
  Ui ui;
  const DetectOutcome found = DetectConnected(*bench.app, ui, {});
  ASSERT_TRUE(found.controller);
  const PageDef& lead_acid = *FindPageDef("UserDlg_QS_ShengYa");
  EXPECT_FALSE(ControllerFits(*found.controller, lead_acid));
  const std::string text = TypeMismatchText(found.controller, lead_acid);
  EXPECT_NE(text.find("UserDlg_LD_ShengYa"), std::string::npos) << text;
  EXPECT_NE(text.find("UserDlg_QS_ShengYa"), std::string::npos) << text;
}

TEST(CheckedWriteTest, VerifiedWritePassesAndComparesEveryCarriedSetting) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.page);
    Bench bench(c.type, c.lithium);
    bench.app->current_model = c.label;
    Ui ui;
    const WriteResult result = test::WriteCurrentPage(*bench.app, ui, {}, {.verify = true});
    ASSERT_EQ(result.result, CommandResult::kSuccess);
    ASSERT_TRUE(result.read_back);
    EXPECT_TRUE(result.verify.ok());
    EXPECT_TRUE(result.verify.differences.empty());
    // Every control of these pages stands where the record carries it.
    int settings = 0;
    // Counts what should have been compared, adding 1 for each control that is not a label. An
    // empty list of differences would also result if settings were skipped, so the count is what
    // proves that each one was looked at.
    for (const ControlDef& control : FindPageDef(c.page)->controls) {
      settings += control.kind != ControlKind::kLabel;
    }
    EXPECT_EQ(result.verify.compared, settings);
  }
}

// The simulator is given the offset at which the setting is kept and stores it wrongly there,
// which leaves the value one step off: 6.50 reads back as 6.51. The write still ends as kSuccess,
// because the controller accepted it; the difference shows up in verify.
TEST(CheckedWriteTest, SettingStoredWronglyIsReportedByNameWithBothValues) {
  const struct {
    int type;
    bool lithium;
    const char* label;
    const char* key;
    const char* value;
    // written and read are the displayed texts, so work_mode 0 appears by its name. 400 is 0x0190
    // and 401 is 0x0191: only the low byte differs, which with the high byte first is the second
    // of the pair.
    const char* written;
    const char* read;
  } cases[] = {
      {1, false, "通用防水型单路", "lamp_on_voltage", "6.50", "6.50", "6.51"},
      {6, true, "KT-4810", "seg2_current", "400", "400", "401"},  // high byte first
      {7, false, "MPPT系列", "work_mode", "0", "光控+时控", "晨亮模式"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<int> offset = SimSettingOffset(c.type, c.lithium, c.key);
    ASSERT_TRUE(offset);
    Bench bench(c.type, c.lithium, *offset);
    bench.app->current_model = c.label;
    // A result that tests true would mean the value was not taken, so false is the good answer
    // here.
    ASSERT_FALSE(ApplyKeyValues(*bench.app->CurrentPage(), {{c.key, c.value}}));
    Ui ui;
    const WriteResult result = test::WriteCurrentPage(*bench.app, ui, {}, {.verify = true});
    EXPECT_EQ(result.result, CommandResult::kSuccess);
    ASSERT_TRUE(result.read_back);
    EXPECT_FALSE(result.verify.ok());
    ASSERT_EQ(result.verify.differences.size(), 1u);
    const SettingDifference& d = result.verify.differences[0];
    EXPECT_EQ(d.name, c.key);
    EXPECT_EQ(d.written, c.written);
    EXPECT_EQ(d.read, c.read);
  }
}

// Works on buffers alone, without port or application. Both blocks are of type 6, so type_matches
// has to be false on account of the battery, not the code.
TEST(CheckedWriteTest, ReplyOfAnotherPageFailsVerification) {
  FrameBuffer reply{};
  BuildSimReadReply(DefaultSimBlock(6, /*lithium=*/true), 0, reply);
  const PageDef& lead_acid = *FindPageDef("UserDlg_QS_ShengYa");
  const VerifyResult result = CompareWithReply(lead_acid, DefaultSimBlock(6, false), reply);
  EXPECT_FALSE(result.type_matches);
  EXPECT_FALSE(result.ok());
}

// The structured read-back of every type agrees with the text report: the
// product, settings and measurements the report shows.
TEST(CheckedWriteTest, ReadBackOfEveryTypeAgreesWithTheReport) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.page);
    ParamBlock block = DefaultSimBlock(c.type, c.lithium);
    FrameBuffer reply{};
    BuildSimReadReply(block, 3, reply);
    const std::string report = BuildParamReport(reply);
    const std::optional<ReadBack> read_back = BuildReadBack(reply);
    ASSERT_TRUE(read_back);
    const nlohmann::json doc = nlohmann::json::parse(ReadBackJson(*read_back));
    EXPECT_EQ(doc["format"], "brantel-readback");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["type_code"], c.type);
    EXPECT_EQ(doc["page"], c.page);
    EXPECT_EQ(doc["battery"], BatteryName(c.battery));
    EXPECT_NE(report.find("当前控制器型号为：" + doc["product"].get<std::string>()),
              std::string::npos);

    // Looks a setting up by name and returns its text. A missing name adds a failure and returns
    // an empty string, so the remaining checks still run.
    auto setting = [&](const std::string& name) {
      for (const auto& s : doc["settings"]) {
        if (s["name"] == name) return s["value"].get<std::string>();
      }
      ADD_FAILURE() << "no setting " << name;
      return std::string();
    };
    // Returns a reference into doc, or to a static value when the name is missing, since a
    // reference to a local would dangle after the return.
    auto measurement = [&](const std::string& name) -> const nlohmann::json& {
      for (const auto& m : doc["measurements"]) {
        if (m["name"] == name) return m["value"];
      }
      static const nlohmann::json kMissing = "missing";
      ADD_FAILURE() << "no measurement " << name;
      return kMissing;
    };
    // Settings are already text in the JSON, but measurements are numbers, so they are formatted
    // with the decimals the report uses before searching for them: two for voltages, none for the
    // version and the temperature.
    auto shown = [](const nlohmann::json& value, int decimals) {
      return FormatFixed(value.get<double>(), decimals);
    };
    EXPECT_NE(report.find("开灯电压：" + setting("lamp_on_voltage") + "V"), std::string::npos);
    EXPECT_NE(report.find("当前控制器工作模式为：" + setting("work_mode")), std::string::npos);
    EXPECT_NE(
        report.find("当前太阳能电池板电压为：" + shown(measurement("panel_voltage"), 2) + "V"),
        std::string::npos);
    EXPECT_NE(report.find("电压为：" + shown(measurement("battery_voltage"), 2) + "V"),
              std::string::npos);
    EXPECT_NE(report.find("当前控制器程序版本为：" + shown(measurement("version"), 0) + "\r\n"),
              std::string::npos);
    // The else branch also takes type 7, whose battery is unknown: it is checked for a temperature
    // and an over-discharge voltage like the lithium types.
    if (c.battery == Battery::kLeadAcid) {
      EXPECT_NE(
          report.find("温度补偿值为：" + shown(measurement("temperature_compensation"), 2) + "V"),
          std::string::npos);
    } else {
      EXPECT_NE(report.find("温度为：" + shown(measurement("temperature"), 0) + "°C"),
                std::string::npos);
      EXPECT_NE(report.find("过放保护电压为：" + setting("over_discharge_voltage") + "V"),
                std::string::npos);
    }
    // The key=value form carries the same values.
    const std::string kv = ReadBackKeyValues(*read_back);
    // The leading newline ties the match to the start of a line, so a longer key with the same
    // ending cannot satisfy it.
    EXPECT_NE(kv.find("\nsetting.lamp_on_voltage=" + setting("lamp_on_voltage") + "\n"),
              std::string::npos);
    EXPECT_NE(kv.find("\nsetting.lamp_on_voltage.unit=V\n"), std::string::npos);
  }
}

TEST(CheckedWriteTest, MissingTemperatureSensorIsNull) {
  ParamBlock block = DefaultSimBlock(7, false);
  FrameBuffer reply{};
  BuildSimReadReply(block, 0, reply);
  reply[kReplyRecordStart + 61] = 0xFF;  // NTC reading 65535: no sensor
  reply[kReplyRecordStart + 62] = 0xFF;
  const std::optional<ReadBack> read_back = BuildReadBack(reply);
  ASSERT_TRUE(read_back);
  const nlohmann::json doc = nlohmann::json::parse(ReadBackJson(*read_back));
  // Without this flag the loop would pass silently if the entry were left out, while the reading
  // must be present with its unit and a null value.
  bool found = false;
  for (const auto& m : doc["measurements"]) {
    if (m["name"] != "temperature") continue;
    found = true;
    EXPECT_TRUE(m["value"].is_null());
    EXPECT_EQ(m["unit"], "°C");
  }
  EXPECT_TRUE(found);
  EXPECT_NE(ReadBackKeyValues(*read_back).find("\nmeasurement.temperature=\n"), std::string::npos);
  // A type code outside 1..10 has no read-back, as it has no report.
  reply[kReplyRecordStart] = 11;
  // Only the first record byte has changed since the successful call above, so the type code alone
  // makes the result empty.
  EXPECT_FALSE(BuildReadBack(reply));
}

}  // namespace
}  // namespace brantel

// Commissioning with the real programs: settings profiles, detect, writes
// that refuse a controller of another type, verified writes against a
// simulator that stores a setting wrongly, and the structured read-back.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "link/frame.h"
#include "pages/numeric_input.h"
#include "report/param_report.h"
#include "sim/controller_sim.h"

namespace brantel {
namespace {

using namespace e2e;  // NOLINT: the helpers read as part of these tests

// Adds to the shared fixture a way to run the CLI against a data directory of the test's choosing,
// so one test can play two machines that share nothing but a profile file, and a helper that puts
// an edited profile on disk.
class CommissioningTest : public CliTestBase {
 protected:
  // The request line of `write ... --dry-run` with another data directory.
  RunResult CliIn(const fs::path& data_dir, std::vector<std::string> args,
                  const std::vector<std::string>& ports = {"/nonexistent"}) {
    // The program path has to come first because RunProgram takes a whole argument vector. The
    // options go at the end, after the subcommand and its positional arguments.
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", data_dir.string()});
    // Each port becomes its own --port pair. The default path does not exist, so a write through
    // this helper finds no controller unless the test passes a port.
    for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
    return RunProgram(args);
  }
  void WriteText(const fs::path& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a CLI process reads it. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
  }
};

// Values written on one machine, saved as a profile and written from the
// profile on a fresh machine give exactly the same request.
TEST_F(CommissioningTest, ProfileRoundTripReproducesTheExactFrame) {
  // The values mix numeric ids such as 1011=6.5 with names such as idle_power=40, so both
  // spellings have to survive the trip through the profile.
  const struct {
    const char* model;
    std::vector<std::string> values;
  } cases[] = {
      {"通用防水型单路", {"1011=6.5", "work_mode=光控+时控", "1020=300", "1017=2", "1012=1"}},
      {"锂电通用防水型单路", {"motion_sensor=1", "idle_power=40", "seg3_power=关灯"}},
      {"KT-4810", {"energy_saving=1", "es_end_percent=20", "seg2_current=450"}},
      {"低温锂电恒流一体(升压型)", {"battery_capacity=30", "work_mode=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // All cases share this directory, as on a machine used for several models, while each case
    // gets a fresh "there".
    const fs::path here = dir_ / "here";
    // The pointer difference gives the case index, so the names run from there-0 to there-3. It
    // works only while c is a reference into the array; a copy would have an unrelated address.
    const fs::path there = dir_ / ("there-" + std::to_string(&c - cases));
    // A write with no controller still keeps the page's values.
    std::vector<std::string> write = {"write", c.model};
    write.insert(write.end(), c.values.begin(), c.values.end());
    ASSERT_EQ(CliIn(here, write).exit_code, 3);
    // No values are given here, so the request has to be built from what the failed write just
    // stored. That makes it the reference for the profile's request.
    const RunResult original = CliIn(here, {"write", c.model, "--dry-run"});
    ASSERT_EQ(original.exit_code, 0) << original.err;

    const fs::path file = dir_ / "site.json";
    const RunResult saved = CliIn(here, {"profile", "save", c.model, file.string()});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const RunResult loaded = CliIn(there, {"write", "--profile", file.string(), "--dry-run"});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    // The whole standard output is compared, so a difference in any setting, not just the ones
    // listed in the case, fails the test.
    EXPECT_EQ(loaded.out, original.out);
    // A dry run saves nothing: every data file there is still empty.
    for (const auto& entry : fs::recursive_directory_iterator(there)) {
      // Only .data files have to be empty; other files may have content. The directory walk throws
      // if the directory is missing, so it must exist after the dry run.
      if (entry.path().extension() == ".data") EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }

    const RunResult shown = CliIn(there, {"profile", "show", file.string()});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(HasLine(shown.out, std::string("model=") + c.model)) << shown.out;
    for (const std::string& value : c.values) {
      // Every value given by name shows under its name.
      if (value.find_first_of("0123456789") == 0) continue;
      const std::string key = value.substr(0, value.find('='));
      // The leading newline ties the key to the start of a line, so a longer key that merely ends
      // in the same text does not count.
      EXPECT_TRUE(Contains(shown.out, "\n" + key + "=")) << key << "\n" << shown.out;
    }
  }
}

// Neither dry run stores its values, so both start from the same page state. The profile holds
// that state too, which leaves 1011=7.25 as the only change on either side.
TEST_F(CommissioningTest, LaterValuesOverrideTheProfile) {
  const fs::path file = dir_ / "p.json";
  ASSERT_EQ(Cli({"profile", "save", "通用防水型单路", file.string()}, {}).exit_code, 0);
  const RunResult a = Cli({"write", "--profile", file.string(), "1011=7.25", "--dry-run"}, {});
  const RunResult b = Cli({"write", "通用防水型单路", "1011=7.25", "--dry-run"}, {});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
}

TEST_F(CommissioningTest, RefusedProfileValueNamesFileKeyAndRangeAndSendsNothing) {
  SimOnPty sim(dir_, {"--type", "1", "--no-pacing"});
  const fs::path file = dir_ / "row7.json";
  ASSERT_EQ(Cli({"profile", "save", "通用防水型单路", file.string()}, {}).exit_code, 0);
  std::string text = ReadText(file);
  // The pattern includes the opening quote of the value, so the position after it is the value's
  // first character.
  const std::string lamp = "\"lamp_on_voltage\": \"";
  const std::size_t at = text.find(lamp);
  ASSERT_NE(at, std::string::npos) << text;
  // Exactly four characters are overwritten, which fits a stored value such as 5.00. With a
  // shorter value the closing quote would be lost and the test would hit a syntax error instead of
  // the range check.
  text.replace(at + lamp.size(), 4, "25.5");  // beyond 20.00
  WriteText(file, "// edited by hand\n" + text);

  for (const char* command : {"write", "show"}) {
    SCOPED_TRACE(command);
    // Wrapping the literal in std::string compares the text; comparing two char pointers would
    // compare addresses.
    const RunResult result = command == std::string("write")
                                 ? Cli({"write", "--profile", file.string()}, {sim.path()})
                                 : Cli({"profile", "show", file.string()}, {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(Contains(result.err, file.string())) << result.err;
    EXPECT_TRUE(Contains(result.err, "lamp_on_voltage")) << result.err;
    EXPECT_TRUE(Contains(result.err, "值范围必须在0.00-20.00之间")) << result.err;
  }
  // The simulator is stopped before its log is searched, so a late entry cannot be missed. Even
  // "read:" must be absent: the profile is checked before the controller is asked anything.
  sim.Stop();
  EXPECT_FALSE(Contains(sim.Log(), "write:")) << sim.Log();
  EXPECT_FALSE(Contains(sim.Log(), "read:")) << sim.Log();
}

TEST_F(CommissioningTest, ControllerOfAnotherTypeIsRefusedBeforeAnythingIsSent) {
  const fs::path file = dir_ / "kt.json";
  ASSERT_EQ(Cli({"profile", "save", "KT-4810", file.string()}, {}).exit_code, 0);
  const fs::path data_file = dir_ / "data" / "scdata_user_ld_ch" / "6.data";
  // A missing file counts as size 0, so the later comparison holds whether or not saving the
  // profile created it.
  const std::uintmax_t size_before = fs::exists(data_file) ? fs::file_size(data_file) : 0;
  // Type 6 lead-acid shares the lithium page's type code but not its page;
  // type 7 is another type altogether.
  for (const std::vector<std::string>& sim_args :
       {std::vector<std::string>{"--type", "6"}, std::vector<std::string>{"--type", "7"}}) {
    SCOPED_TRACE(sim_args[1]);
    SimOnPty sim(dir_, sim_args);
    // The extra 1011=4.00 gives the command a value that differs from the profile, something it
    // could wrongly keep after the refusal.
    const RunResult result = Cli({"write", "--profile", file.string(), "1011=4.00"}, {sim.path()});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_TRUE(HasLine(result.err, "硬件型号不匹配!")) << result.err;
    EXPECT_TRUE(Contains(result.err, "UserDlg_LD_ShengYa")) << result.err;
    EXPECT_TRUE(Contains(result.err, "型号代码 " + sim_args[1])) << result.err;
    sim.Stop();
    // The read has to be there, since the CLI learns the connected type by asking. The refusal
    // falls between that read and the write.
    EXPECT_TRUE(Contains(sim.Log(), "read:")) << sim.Log();
    EXPECT_FALSE(Contains(sim.Log(), "write:")) << sim.Log();
  }
  // Nothing was saved either.
  EXPECT_EQ(fs::exists(data_file) ? fs::file_size(data_file) : 0, size_before);

  // The fitting controller takes the profile.
  SimOnPty lithium(dir_, {"--type", "6", "--lithium"});
  // The same file succeeds here, which shows that the refusals above came from the controller and
  // not from the profile.
  const RunResult ok = Cli({"write", "--profile", file.string()}, {lithium.path()});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(HasLine(ok.err, "写入成功!")) << ok.err;
}

TEST_F(CommissioningTest, ModelAutoWritesThePageOfTheConnectedController) {
  SimOnPty sim(dir_, {"--type", "9", "--no-pacing"});
  const RunResult result =
      Cli({"write", "--model", "auto", "lamp_on_voltage=3.25", "--verify"}, {sim.path()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Contains(result.err, "R M-7741")) << result.err;
  EXPECT_TRUE(HasLine(result.err, "写入成功!")) << result.err;
  // A separate read confirms that 3.25 reached the simulator, independently of what --verify
  // reported.
  const RunResult read = Cli({"read", "--format", "kv"}, {sim.path()});
  EXPECT_TRUE(HasLine(read.out, "setting.lamp_on_voltage=3.25")) << read.out;
  // A value the detected page does not have is refused before the write.
  const RunResult bad = Cli({"write", "--model", "auto", "auto_power_reduction=1"}, {sim.path()});
  // An unknown setting gives exit code 2, the same as an out-of-range value, not the type mismatch
  // code 4.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(Contains(bad.err, "auto_power_reduction")) << bad.err;
}

TEST_F(CommissioningTest, VerifyCatchesASettingStoredWrongly) {
  {
    SimOnPty sim(dir_, {"--type", "1", "--fault-store", "lamp_on_voltage", "--no-pacing"});
    const RunResult result = Cli({"write", "通用防水型单路", "1011=6.5", "--verify"}, {sim.path()});
    // Exit code 7 comes together with the success message: the controller accepted the write, and
    // only the read-back shows 6.51 where 6.50 was sent.
    EXPECT_EQ(result.exit_code, 7) << result.err;
    EXPECT_TRUE(HasLine(result.err, "写入成功!")) << result.err;
    EXPECT_TRUE(HasLine(result.err, "写入后校验发现 1 项设置不一致：")) << result.err;
    EXPECT_TRUE(HasLine(result.err, "lamp_on_voltage (1011): 写入 6.50 V，读回 6.51 V"))
        << result.err;
    // Only the one setting differs.
    EXPECT_EQ(result.err.find("写入 "), result.err.rfind("写入 ")) << result.err;
  }
  {
    // This fault is chosen by number instead of by setting name, and appears as battery_capacity
    // one too high: 20 written, 21 read back.
    SimOnPty sim(dir_, {"--type", "8", "--fault-store", "#69", "--no-pacing"});
    const RunResult result =
        Cli({"write", "低温锂电池系列", "battery_capacity=20", "--verify"}, {sim.path()});
    EXPECT_EQ(result.exit_code, 7) << result.err;
    EXPECT_TRUE(HasLine(result.err, "battery_capacity (1018): 写入 20 Ah，读回 21 Ah"))
        << result.err;
  }
  {
    // The same write without a fault must pass, so the mismatch above cannot come from rounding
    // 6.5 to 6.50 or from the comparison itself.
    SimOnPty sim(dir_, {"--type", "1", "--no-pacing"});
    const RunResult result = Cli({"write", "通用防水型单路", "1011=6.5", "--verify"}, {sim.path()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "写入后校验通过：")) << result.err;
  }
}

TEST_F(CommissioningTest, DetectNamesWhatIsConnected) {
  // Type code 1 appears twice on purpose: the code alone does not decide the page, and the battery
  // kind selects between two of them.
  const struct {
    std::vector<std::string> sim_args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--type", "1"},
       {"type_code=1", "product=通用防水型单路", "battery=lead-acid", "model=通用防水型单路",
        "page=UserDlg_QS_DanLu"}},
      {{"--type", "1", "--lithium"},
       {"type_code=1", "battery=lithium", "model=锂电通用防水型单路", "page=UserDlg_LD_DanLu"}},
      {{"--type", "10"},
       {"type_code=10", "product=锂电升压RM-7748", "battery=lithium", "model=R M-7748",
        "page=UserDlg_LD_ShengYaRM"}},
  };
  for (const auto& c : cases) {
    SimOnPty sim(dir_, c.sim_args);
    const RunResult result = Cli({"detect"}, {sim.path()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(result.out, line)) << result.out;
    EXPECT_TRUE(HasLine(result.out, "port=" + sim.path())) << result.out;
    const nlohmann::json doc =
        nlohmann::json::parse(Cli({"detect", "--format", "json"}, {sim.path()}).out);
    // This takes the number after --type, so --type must stay the first option in every case.
    EXPECT_EQ(doc["type_code"], std::stoi(c.sim_args[1]));
  }
  const RunResult none = Cli({"detect"}, {"/nonexistent"});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_TRUE(HasLine(none.err, "未连接上设备!")) << none.err;
}

// report --format json of a captured reply of every type shows what the
// text report of the same reply shows.
TEST_F(CommissioningTest, JsonReadBackOfEveryTypeMatchesTheTextReport) {
  for (int type = 1; type <= 10; ++type) {
    for (bool lithium : {false, true}) {
      // Only types 1, 5 and 6 are also run as lithium, which makes 13 replies in all: ten plain
      // and three lithium.
      if (lithium && type != 1 && type != 5 && type != 6) continue;
      SCOPED_TRACE(std::to_string(type) + (lithium ? " lithium" : ""));
      FrameBuffer reply{};
      // The reply is built inside the test and passed to report as hex, so no simulator process or
      // port is involved. Only the first length bytes of the buffer belong to it.
      const std::size_t length = BuildSimReadReply(DefaultSimBlock(type, lithium), 5, reply);
      const std::string hex = Hex(reply.data(), length);
      const RunResult text = Cli({"report", hex}, {});
      const RunResult json = Cli({"report", hex, "--format", "json"}, {});
      ASSERT_EQ(json.exit_code, 0) << json.err;
      const nlohmann::json doc = nlohmann::json::parse(json.out);
      EXPECT_EQ(doc["type_code"], type);
      EXPECT_TRUE(HasLine(text.out, "当前控制器型号为：" + doc["product"].get<std::string>()));
      // Each line of the report that shows a voltage setting or a
      // measurement agrees with the structured value.
      for (const auto& s : doc["settings"]) {
        // Settings carry their value as text, so it is compared digit for digit. A type without
        // one of these three settings simply skips that check.
        if (s["name"] == "lamp_on_voltage") {
          EXPECT_TRUE(HasLine(text.out, "开灯电压：" + s["value"].get<std::string>() + "V"));
        }
        if (s["name"] == "work_mode") {
          EXPECT_TRUE(HasLine(text.out, "当前控制器工作模式为：" + s["value"].get<std::string>()));
        }
        if (s["name"] == "over_discharge_voltage") {
          EXPECT_TRUE(Contains(text.out, "过放保护电压为：" + s["value"].get<std::string>()));
        }
      }
      // Counts the measurements that matched one of the branches below. The comparison after the
      // loop then fails if a measurement has a unit or name that no branch handles.
      int checked = 0;
      for (const auto& m : doc["measurements"]) {
        const std::string name = m["name"];
        const std::string unit = m["unit"];
        if (unit == "V") {
          // Measurements are JSON numbers, unlike settings, so they are formatted to two decimals
          // first: 12.5 becomes 12.50V. The "为：" in front stops 2.50V from matching inside 12.50V.
          const std::string shown = FormatFixed(m["value"].get<double>(), 2) + "V";
          EXPECT_TRUE(Contains(text.out, "为：" + shown)) << name << " " << shown;
          ++checked;
        } else if (unit == "mA") {
          EXPECT_TRUE(Contains(text.out, "为：" + std::to_string(m["value"].get<int>()) + "mA"))
              << name;
          ++checked;
        } else if (name == "temperature") {
          // Converting a null to int would throw, so a missing temperature ends the test here with
          // a clear failure.
          ASSERT_FALSE(m["value"].is_null());
          EXPECT_TRUE(HasLine(text.out, "温度为：" + std::to_string(m["value"].get<int>()) + "°C"));
          ++checked;
        } else if (name == "version") {
          EXPECT_TRUE(
              HasLine(text.out, "当前控制器程序版本为：" + std::to_string(m["value"].get<int>())));
          ++checked;
        }
      }
      EXPECT_EQ(checked, static_cast<int>(doc["measurements"].size()));
      // key=value lines carry the same content.
      const RunResult kv = Cli({"report", hex, "--format", "kv"}, {});
      EXPECT_TRUE(HasLine(kv.out, "type_code=" + std::to_string(type))) << kv.out;
      EXPECT_TRUE(HasLine(kv.out, "page=" + doc["page"].get<std::string>())) << kv.out;
    }
  }
}

TEST_F(CommissioningTest, ReadFormatJsonFromTheController) {
  SimOnPty sim(dir_, {"--type", "3", "--no-pacing"});
  ASSERT_EQ(Cli({"write", "市电互补恒流一体机", "1011=4.75", "1017=23.5"}, {sim.path()}).exit_code,
            0);
  const RunResult result = Cli({"read", "--format", "json"}, {sim.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json doc = nlohmann::json::parse(result.out);
  EXPECT_EQ(doc["page"], "UserDlg_LD_ShengYaShiDianHuBu");
  // Without this flag the test would pass if lamp_on_voltage were absent, because the checks
  // inside the loop would never run.
  bool lamp = false;
  for (const auto& s : doc["settings"]) {
    if (s["name"] == "lamp_on_voltage") {
      lamp = true;
      // The value is a string that keeps its decimals, while the id below is a plain number.
      EXPECT_EQ(s["value"], "4.75");
      EXPECT_EQ(s["unit"], "V");
      EXPECT_EQ(s["id"], 1011);
    }
  }
  EXPECT_TRUE(lamp) << result.out;
}

TEST_F(CommissioningTest, UsageOfTheNewOptions) {
  // Each case is an option used with the wrong command, a conflicting pair, an unknown word or a
  // missing argument.
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"read", "--profile", "x.json"}},
      {{"write", "--profile", "x.json", "--model", "KT-4810"}},
      {{"write", "KT-4810", "--verify", "--dry-run"}},
      {{"show", "KT-4810", "--format", "json"}},
      {{"read", "--format", "xml"}},
      {{"profile", "load", "x.json"}},
      {{"profile", "save", "KT-4810"}},
      {{"detect", "--format", "kv"}},
  };
  for (const auto& c : cases) {
    const RunResult result = Cli(c.args, {});
    // Nothing is connected and the test never creates x.json, so exit code 1 shows that the
    // arguments are rejected first. The message prints two arguments, so every case needs at least
    // two.
    EXPECT_EQ(result.exit_code, 1) << c.args[0] << " " << c.args[1] << "\n" << result.err;
  }
}

}  // namespace
}  // namespace brantel

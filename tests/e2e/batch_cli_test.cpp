// brantel-cli batch against several brantel-sim processes, ended with Ctrl+C.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commissioning/log/commission_log.h"
#include "process_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::Background;
using test::Count;
using test::WaitUntil;
using test::RunResult;


class BatchCliTest : public ::testing::Test {
 protected:
  std::vector<std::string> CliArgs(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", (dir_ / "data").string()});
    return args;
  }
  std::unique_ptr<Background> Sim(const fs::path& link, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {BRANTEL_SIM_PATH, "--type", "1", "--quiet", "--link",
                                     link.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Background>(dir_, args, /*first_line=*/true);
  }
  fs::path SaveProfile() {
    const fs::path profile = dir_ / "road.json";
    const RunResult saved = test::RunProgram(CliArgs({"profile", "save", "通用防水型单路", profile.string()}));
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    return profile;
  }
  fs::path Labels(const std::string& text) {
    const fs::path file = dir_ / "labels.txt";
    test::WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    return file;
  }
  std::vector<LogRecord> Records() {
    Status status;
    auto log = CommissionLog::Open(dir_ / "data", &status);
    return log ? log->Query({}, &status) : std::vector<LogRecord>{};
  }

  test::TempDir tmp_{"brantel-batch-e2e"};
  const fs::path dir_ = tmp_.path();
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
};

TEST_F(BatchCliTest, ThreePortsAreCommissionedOnceEachAndCtrlCGivesASummary) {
  const fs::path profile = SaveProfile();
  const fs::path labels = Labels("# road 7\nR7-01\nR7-02\nR7-03\nR7-04\n");
  std::vector<std::unique_ptr<Background>> sims;
  std::vector<std::string> args = {"batch", "--profile", profile.string(), "--verify",
                                   "--labels", labels.string(), "--note", "crew B"};
  for (int p = 0; p < 3; ++p) {
    const fs::path link = dir_ / ("ctl" + std::to_string(p));
    sims.push_back(Sim(link, p == 2 ? std::vector<std::string>{"--fault-store",
                                                               "lamp_on_voltage"}
                                    : std::vector<std::string>{}));
    args.insert(args.end(), {"--port", link.string()});
  }
  Background batch(dir_, CliArgs(args));
  ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= 3; })) << batch.Err();
  // The controllers stay plugged in: nothing is written twice meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(batch.Signal(SIGINT), 7) << batch.Err();  // one mismatch

  const std::string out = batch.Out();
  EXPECT_EQ(Count(out, "\t成功: 写入成功!\t"), 2) << out;
  EXPECT_EQ(Count(out, "\t校验不一致: 校验不一致\t"), 1) << out;
  EXPECT_NE(out.find("汇总: 成功 2，失败 0，不一致 1"), std::string::npos) << out;
  EXPECT_NE(batch.Err().find("lamp_on_voltage"), std::string::npos) << batch.Err();
  for (const char* label : {"R7-01", "R7-02", "R7-03"}) {
    EXPECT_EQ(Count(out, std::string("\t") + label + "\t"), 1) << label;
  }
  EXPECT_EQ(Count(out, "R7-04"), 0);

  const std::vector<LogRecord> records = Records();
  int writes = 0;
  for (const LogRecord& r : records) {
    EXPECT_EQ(r.state, "done");
    EXPECT_EQ(r.note, "crew B");
    EXPECT_EQ(r.profile, "road.json");
    EXPECT_EQ(r.profile_hash.size(), 64u);
    if (r.command == "write") ++writes;
  }
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(records.size(), 9u);  // detect, write, verify for each
}

TEST_F(BatchCliTest, RefusesAMissingProfileOrLabels) {
  const RunResult no_profile = test::RunProgram(CliArgs({"batch", "--profile", (dir_ / "none.json").string(), "--port", "/x"}));
  EXPECT_EQ(no_profile.exit_code, 2);
  EXPECT_NE(no_profile.err.find("none.json"), std::string::npos) << no_profile.err;
  const RunResult no_labels = test::RunProgram(CliArgs({"batch", "--profile", SaveProfile().string(), "--labels",
                     (dir_ / "none.txt").string(), "--port", "/x"}));
  EXPECT_EQ(no_labels.exit_code, 5);
  EXPECT_NE(no_labels.err.find("none.txt"), std::string::npos) << no_labels.err;
  EXPECT_EQ(test::RunProgram(CliArgs({"batch", "--port", "/x"})).exit_code, 1);
}

}  // namespace
}  // namespace brantel

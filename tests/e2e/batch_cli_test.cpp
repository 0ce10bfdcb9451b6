// brantel-cli batch against several brantel-sim processes, ended with Ctrl+C.
#include <gtest/gtest.h>
#include <sys/stat.h>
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


// Runs the real command-line tool's batch mode against simulator processes and checks its output,
// exit codes and the log records it leaves behind. A test saves a profile and a labels file,
// starts simulators on link paths, runs batch on those paths, then stops it with SIGINT or waits
// for it to end. The runs of one test share a data directory below the temporary one, so a later
// run sees what an earlier one logged, and Records reads that same log.
class BatchCliTest : public ::testing::Test {
 protected:
  // Takes the list by value, so the caller's arguments stay as they were. The program path goes
  // first and --data-dir last, which ties each run to the log that Records opens.
  std::vector<std::string> CliArgs(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", (dir_ / "data").string()});
    return args;
  }
  // The caller owns the returned process object. To put a new controller on the same link path,
  // the old object is reset before Sim is called again.
  std::unique_ptr<Background> Sim(const fs::path& link, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {BRANTEL_SIM_PATH, "--type", "1", "--quiet", "--link",
                                     link.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Background>(dir_, args, /*first_line=*/true);
  }
  // The tool writes the profile itself, so the batch runs read a file in its own format. A failed
  // save is reported but does not stop the test, since ASSERT cannot be used in a function that
  // returns a value.
  fs::path SaveProfile() {
    const fs::path profile = dir_ / "road.json";
    const RunResult saved = test::RunProgram(CliArgs({"profile", "save", "通用防水型单路", profile.string()}));
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    return profile;
  }
  // The file name is fixed, so a test can hold one labels file at a time.
  fs::path Labels(const std::string& text) {
    const fs::path file = dir_ / "labels.txt";
    test::WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    return file;
  }
  // A log that cannot be opened or queried gives an empty list, not a failure. Callers must
  // therefore check a count as well, because a loop over no records passes.
  std::vector<LogRecord> Records() {
    auto log = CommissionLog::Open(dir_ / "data");
    if (!log) return {};
    auto records = (*log)->Query({});
    return records ? *records : std::vector<LogRecord>{};
  }

  // Order matters here: dir_ is built from tmp_, and the overrides below from dir_. Destruction
  // runs in reverse, so tmp_ outlives them all.
  test::TempDir tmp_{"brantel-batch-e2e"};
  const fs::path dir_ = tmp_.path();
  // Home and XDG directories point into the temporary tree, which keeps the settings of whoever
  // runs the tests from changing the results.
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
};

TEST_F(BatchCliTest, ThreePortsAreCommissionedOnceEachAndCtrlCGivesASummary) {
  const fs::path profile = SaveProfile();
  // The line starting with # must not be handed out as a label. Four labels for three controllers
  // leave R7-04 over, which is checked below.
  const fs::path labels = Labels("# road 7\nR7-01\nR7-02\nR7-03\nR7-04\n");
  std::vector<std::unique_ptr<Background>> sims;
  std::vector<std::string> args = {"batch", "--profile", profile.string(), "--verify",
                                   "--labels", labels.string(), "--note", "crew B"};
  for (int p = 0; p < 3; ++p) {
    const fs::path link = dir_ / ("ctl" + std::to_string(p));
    // Only the third simulator gets the store fault, so --verify should find two matches and one
    // mismatch.
    sims.push_back(Sim(link, p == 2 ? std::vector<std::string>{"--fault-store",
                                                               "lamp_on_voltage"}
                                    : std::vector<std::string>{}));
    args.insert(args.end(), {"--port", link.string()});
  }
  Background batch(dir_, CliArgs(args));
  // Each finished controller gives one output line, so three line breaks mean all three are done.
  ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= 3; })) << batch.Err();
  // The controllers stay plugged in: nothing is written twice meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(batch.Signal(SIGINT), 7) << batch.Err();  // one mismatch

  const std::string out = batch.Out();
  EXPECT_EQ(Count(out, "\t成功: 写入成功!\t"), 2) << out;
  EXPECT_EQ(Count(out, "\t校验不一致: 校验不一致\t"), 1) << out;
  EXPECT_NE(out.find("汇总: 成功 2，失败 0，不一致 1"), std::string::npos) << out;
  EXPECT_NE(batch.Err().find("lamp_on_voltage"), std::string::npos) << batch.Err();
  // Which port gets which label is left open; each label just has to appear once between tabs.
  for (const char* label : {"R7-01", "R7-02", "R7-03"}) {
    EXPECT_EQ(Count(out, std::string("\t") + label + "\t"), 1) << label;
  }
  EXPECT_EQ(Count(out, "R7-04"), 0);

  const std::vector<LogRecord> records = Records();
  int writes = 0;
  for (const LogRecord& r : records) {
    // The mismatch shows in the exit code and the summary, while its log records still end as
    // "done".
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
  // Three refusals with different exit codes: 2 for a profile that does not exist, 5 for a missing
  // labels file, 1 when --profile is not given at all.
  const RunResult no_profile = test::RunProgram(CliArgs({"batch", "--profile", (dir_ / "none.json").string(), "--port", "/x"}));
  EXPECT_EQ(no_profile.exit_code, 2);
  EXPECT_NE(no_profile.err.find("none.json"), std::string::npos) << no_profile.err;
  const RunResult no_labels = test::RunProgram(CliArgs({"batch", "--profile", SaveProfile().string(), "--labels",
                     (dir_ / "none.txt").string(), "--port", "/x"}));
  EXPECT_EQ(no_labels.exit_code, 5);
  EXPECT_NE(no_labels.err.find("none.txt"), std::string::npos) << no_labels.err;
  EXPECT_EQ(test::RunProgram(CliArgs({"batch", "--port", "/x"})).exit_code, 1);
}

// Labels are spent once: the station ends by itself when the last label has
// its result, a restart goes on with the labels left, a file with none left
// is refused unless they are to be handed out again, and a device given
// twice (also through a link) is refused at start.
TEST_F(BatchCliTest, LabelsAreSpentOnceAndTheStationEndsWithThem) {
  const fs::path profile = SaveProfile();
  const fs::path labels = Labels("R3-016\nR3-017\nR3-018\n");
  const fs::path link0 = dir_ / "ctl0";
  const fs::path link1 = dir_ / "ctl1";
  auto sim0 = Sim(link0);
  auto sim1 = Sim(link1);
  auto args_with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"batch", "--profile", profile.string(), "--labels",
                                     labels.string(), "--port", link0.string(), "--port",
                                     link1.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return CliArgs(args);
  };
  // Two controllers, three labels: two labels spent, the station waits on
  // for a third controller; stopped by hand.
  {
    // The block ends this batch object's life before the next run uses the same ports and data
    // directory.
    Background batch(dir_, args_with({}));
    ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= 2; })) << batch.Err();
    EXPECT_EQ(batch.Signal(SIGINT), 0) << batch.Err();
    EXPECT_EQ(Count(batch.Out(), "R3-018"), 0);
  }
  // Restarted, with new controllers: only R3-018 is left, and once it has
  // its result the station ends, though both controllers stay plugged in.
  sim0.reset();
  sim1.reset();
  sim0 = Sim(link0);
  sim1 = Sim(link1);
  {
    Background batch(dir_, args_with({}));
    // No signal is sent in this run, so the summary can only come from the station ending by
    // itself.
    ASSERT_TRUE(WaitUntil([&] { return batch.Out().find("汇总") != std::string::npos; }))
        << batch.Out() << batch.Err();
    EXPECT_EQ(batch.Wait(), 0) << batch.Err();
    const std::string out = batch.Out();
    EXPECT_EQ(Count(out, "\tR3-018\t"), 1) << out;
    // Searched without the tabs, so the spent labels may not turn up anywhere in the output.
    EXPECT_EQ(Count(out, "R3-016") + Count(out, "R3-017"), 0) << out;
  }
  // Nothing left: refused at start.
  const RunResult none = test::RunProgram(CliArgs({"batch", "--profile", profile.string(),
                                                   "--labels", labels.string(), "--port",
                                                   link0.string()}));
  EXPECT_EQ(none.exit_code, 2) << none.err;
  EXPECT_NE(none.err.find("--reuse-labels"), std::string::npos) << none.err;
  // --reuse-labels hands them out again.
  sim0.reset();
  sim1.reset();
  sim0 = Sim(link0);
  sim1 = Sim(link1);
  {
    Background batch(dir_, args_with({"--reuse-labels"}));
    ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= 2; })) << batch.Err();
    EXPECT_EQ(batch.Signal(SIGINT), 0) << batch.Err();
    EXPECT_EQ(Count(batch.Out(), "\tR3-016\t"), 1) << batch.Out();
  }
  int writes = 0;
  // Counts over all runs so far: R3-017 was written in the first run and again with
  // --reuse-labels, which makes 2.
  for (const LogRecord& r : Records()) writes += r.command == "write" && r.label == "R3-017";
  EXPECT_EQ(writes, 2);  // once, and once more when asked to reuse

  // The same device twice, once through a link, is refused at start.
  const fs::path alias = dir_ / "by-id-alias";
  // The two paths differ as text, so the tool has to resolve the link to notice the duplicate.
  // --reuse-labels keeps the refusal for spent labels, which also exits with 2, from hiding this
  // one.
  fs::create_symlink(link0, alias);
  const RunResult twice = test::RunProgram(CliArgs({"batch", "--profile", profile.string(),
                                                    "--reuse-labels", "--labels",
                                                    labels.string(), "--port", link0.string(),
                                                    "--port", alias.string()}));
  EXPECT_EQ(twice.exit_code, 2) << twice.err;
  EXPECT_NE(twice.err.find(alias.string()), std::string::npos) << twice.err;
}

TEST_F(BatchCliTest, ALabelsFileIsCheckedAtStart) {
  const fs::path profile = SaveProfile();
  const fs::path fifo = dir_ / "labels.fifo";
  // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang instead of
  // giving exit code 5.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path twice = Labels("P-1\nP-2\nP-1\n");
  const struct {
    fs::path labels;
    int exit_code;
    const char* in_message;
  } kCases[] = {{fifo, 5, "labels.fifo"}, {twice, 2, "第 1 行和第 3 行"}};
  for (const auto& c : kCases) {
    const RunResult run = test::RunProgram(CliArgs({"batch", "--profile", profile.string(),
                                                    "--labels", c.labels.string(), "--port",
                                                    "/x"}));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.in_message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace brantel

// brantel-cli monitor --record and monitor export against brantel-sim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commissioning/monitor_format.h"
#include "e2e/e2e_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using namespace e2e;  // NOLINT: the helpers read as part of these tests
using Json = nlohmann::json;

// Records monitor runs into a file and checks that the export returns the same samples, that polls
// stay out of the commissioning log, and that bad files and settings are reported. Each test goes
// through CliTestBase::Cli, so its successive runs share one data directory, and a later run sees
// what an earlier one stored. Row counts include the CSV header line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MonitorRecordCliTest : public CliTestBase {};

// What the run printed is what the export gives back, line for line.
TEST_F(MonitorRecordCliTest, ExportGivesBackTheRun) {
  test::SimOnPty sim(dir_, {"--type", "7"});
  const std::string file = (dir_ / "watch.sqlite").string();
  const RunResult live = Cli({"monitor", "--format", "csv", "--count", "4", "--interval", "0.05",
                              "--record", file, "--label", sim.path() + "=pole 3"},
                             {sim.path()});
  ASSERT_EQ(live.exit_code, 0) << live.err;

  const RunResult csv = Cli({"monitor", "export", file, "--format", "csv"}, {});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  // The texts must be identical, so the recording has to keep all that the live CSV shows, times
  // and label included.
  EXPECT_EQ(csv.out, live.out);
  EXPECT_EQ(Lines(csv.out).size(), 5u);

  const RunResult jsonl = Cli({"monitor", "export", file, "--format", "jsonl"}, {});
  ASSERT_EQ(jsonl.exit_code, 0) << jsonl.err;
  const auto lines = Lines(jsonl.out);
  // JSON lines have no header, so four samples give four lines, one fewer than the CSV.
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) {
    const Json sample = Json::parse(line);
    EXPECT_EQ(sample["label"], "pole 3");
    EXPECT_EQ(sample["type_code"], 7);
    EXPECT_EQ(sample["device"], sim.path());
  }
  // csv is the export's default.
  EXPECT_EQ(Cli({"monitor", "export", file}, {}).out, csv.out);

  // A second run adds to the recording.
  ASSERT_EQ(Cli({"monitor", "--count", "1", "--interval", "0.05", "--record", file}, {sim.path()})
                .exit_code,
            0);
  // The header, the four samples of the first run and one of the second.
  EXPECT_EQ(Lines(Cli({"monitor", "export", file}, {}).out).size(), 6u);
}

// Monitor polls leave the commissioning log alone.
TEST_F(MonitorRecordCliTest, PollsAreNotInTheCommissioningLog) {
  test::SimOnPty sim(dir_, {"--type", "1"});
  ASSERT_EQ(Cli({"read"}, {sim.path()}).exit_code, 0);
  const std::string before = Cli({"log", "--format", "csv"}, {}).out;
  // The header and the one read: this proves that the log does record reads, so an unchanged log
  // after monitoring means something.
  ASSERT_EQ(Lines(before).size(), 2u) << before;
  ASSERT_EQ(Cli({"monitor", "--count", "3", "--interval", "0.05"}, {sim.path()}).exit_code, 0);
  EXPECT_EQ(Cli({"log", "--format", "csv"}, {}).out, before);
}

TEST_F(MonitorRecordCliTest, AnUnwritableRecordingGivesExitCode5) {
  test::SimOnPty sim(dir_, {"--type", "1"});
  // Not a recording: the commissioning log is refused and left as it is.
  ASSERT_EQ(Cli({"read"}, {sim.path()}).exit_code, 0);
  const fs::path log = fs::path(DataDir()) / "commissioning.sqlite";
  ASSERT_TRUE(fs::exists(log));
  const auto size = fs::file_size(log);
  // Two kinds of failure: an existing database that is not a recording, and a directory that does
  // not exist.
  const std::vector<std::string> places = {log.string(), (dir_ / "no" / "such" / "dir.sqlite").string()};
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    const RunResult run =
        Cli({"monitor", "--count", "1", "--interval", "0.05", "--record", place}, {sim.path()});
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_TRUE(Contains(run.err, place)) << run.err;
    // Empty output shows that the recording is opened before the first sample is printed.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // An unchanged size shows that the refused log was not added to.
  EXPECT_EQ(fs::file_size(log), size);
  const RunResult missing = Cli({"monitor", "export", (dir_ / "missing.sqlite").string()}, {});
  EXPECT_EQ(missing.exit_code, 5);
}

// A bad retention is reported with its line, and the default is used.
TEST_F(MonitorRecordCliTest, ABadRetentionSettingIsReported) {
  // An ofstream does not create directories, so the path under the fixture's XDG_CONFIG_HOME has
  // to exist first.
  fs::create_directories(dir_ / "config" / "brantel");
  {
    // The inner block closes the stream, so the settings are on disk before the CLI reads them.
    std::ofstream ini(dir_ / "config" / "brantel" / "brantel.ini");
    ini << "[General]\nmonitor_keep_days=soon\n";
  }
  test::SimOnPty sim(dir_, {"--type", "1"});
  const RunResult run = Cli({"monitor", "--count", "1", "--interval", "0.05", "--record",
                             (dir_ / "w.sqlite").string(), "--factory-code", "582906"},
                            {sim.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The bad value is on the second line of the file, after [General], hence the 2. The run still
  // ends with 0, so it is a warning and not a failure.
  EXPECT_TRUE(Contains(run.err, "brantel.ini:2: ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "monitor_keep_days")) << run.err;
}

}  // namespace
}  // namespace brantel

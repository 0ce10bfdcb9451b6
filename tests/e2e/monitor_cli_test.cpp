// brantel-cli monitor against brantel-sim on pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commissioning/monitor_format.h"
#include "e2e/e2e_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using namespace e2e;  // NOLINT: the helpers read as part of these tests
using Json = nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MonitorCliTest : public CliTestBase {
 protected:
  // brantel-cli monitor in the background, English, with the test's data.
  std::unique_ptr<test::Background> Start(std::vector<std::string> args) {
    // Inserted as a block at the front, so the program comes first and the caller's options
    // follow. English is fixed because the tests compare message texts.
    args.insert(args.begin(), {BRANTEL_CLI_PATH, "monitor", "--lang", "en"});
    args.push_back("--data-dir");
    args.push_back(DataDir());
    return std::make_unique<test::Background>(dir_, args);
  }
  // Waits up to 20 s until `part` occurs `times` times in `text()`.
  static bool WaitFor(const std::function<std::string()>& text, const std::string& part,
                      int times = 1) {
    for (int i = 0; i < 2000; ++i) {
      // The text is fetched anew each round because the program is still writing. More matches
      // than asked for also count, since several samples can arrive within one pause.
      if (test::Count(text(), part) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// The same names and units as `read --format json`, one line per sample.
TEST_F(MonitorCliTest, JsonLinesCarryTheReadsMeasurements) {
  for (const std::vector<std::string> sim_args :
       {std::vector<std::string>{"--type", "1"}, {"--type", "7"}, {"--type", "3", "--lithium"}}) {
    SCOPED_TRACE(sim_args[1]);
    test::SimOnPty sim(dir_, sim_args);
    // The one-off read supplies the type, names and units that the samples must repeat.
    const RunResult read = Cli({"read", "--format", "json"}, {sim.path()});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const Json report = Json::parse(read.out);

    const RunResult run = Cli({"monitor", "--format", "jsonl", "--count", "3", "--interval",
                               "0.05", "--label", sim.path() + "=pole 12"},
                              {sim.path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (const std::string& line : lines) {
      const Json sample = Json::parse(line);
      EXPECT_EQ(sample["port"], 1);
      EXPECT_EQ(sample["device"], sim.path());
      EXPECT_EQ(sample["label"], "pole 12");
      EXPECT_EQ(sample["type_code"], report["type_code"]);
      // Equal sizes are required before the loop indexes both arrays. Readings are not compared,
      // because they come from separate polls.
      ASSERT_EQ(sample["measurements"].size(), report["measurements"].size());
      for (std::size_t i = 0; i < sample["measurements"].size(); ++i) {
        EXPECT_EQ(sample["measurements"][i]["name"], report["measurements"][i]["name"]);
        EXPECT_EQ(sample["measurements"][i]["unit"], report["measurements"][i]["unit"]);
      }
      EXPECT_EQ(sample["utc"].get<std::string>().size(), 24u);
    }
  }
}

TEST_F(MonitorCliTest, CsvHasItsHeaderAndOneLinePerSampleAndPort) {
  test::SimOnPty one(dir_, {"--type", "1"});
  test::SimOnPty two(dir_, {"--type", "7"});
  const RunResult run = Cli({"monitor", "--format", "csv", "--count", "2", "--interval", "0.05"},
                            {one.path(), two.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  // One header plus two samples for each of two ports.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], MonitorCsvHeader());
  int first = 0, second = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Contains adds 0 or 1. The pattern fixes the device, an empty label, the type code and the
    // empty fields after it. Counting per port leaves open the order in which the two ports' lines
    // come.
    first += Contains(lines[i], "," + one.path() + ",,1,,,");
    second += Contains(lines[i], "," + two.path() + ",,7,,,");
  }
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  // The summary names each port's samples and gaps.
  EXPECT_TRUE(Contains(run.err, one.path())) << run.err;
  EXPECT_TRUE(Contains(run.err, two.path())) << run.err;
  // Monitor polls do not make a port the remembered one.
  EXPECT_FALSE(fs::exists(dir_ / ".local" / "state" / "brantel" / "last_port"));
}

// A port that never answers: gaps with the reason, then exit code 3.
TEST_F(MonitorCliTest, NoAnswerGivesGapsAndExitCode3) {
  test::SimOnPty sim(dir_, {"--silent"});
  const RunResult run = Cli({"monitor", "--lang", "en", "--format", "jsonl", "--count", "2",
                             "--interval", "0.05"},
                            {sim.path()});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const auto lines = Lines(run.out);
  // A poll that fails counts towards --count as well: two polls, two gap lines.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (const std::string& line : lines) {
    const Json gap = Json::parse(line);
    EXPECT_EQ(gap["gap"], "timeout");
    EXPECT_FALSE(gap["reason"].get<std::string>().empty());
    // No controller has answered, so there is no type to report. With no sample in the whole run,
    // the exit code is 3.
    EXPECT_TRUE(gap["type_code"].is_null());
  }
  EXPECT_TRUE(Contains(run.err, "0 samples, 2 gaps")) << run.err;
}

TEST_F(MonitorCliTest, TableWithoutATerminalPrintsLines) {
  test::SimOnPty sim(dir_, {"--type", "4"});
  const RunResult run = Cli({"monitor", "--count", "2", "--interval", "0.05", "--label",
                             sim.path() + "=P-7"},
                            {sim.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (const std::string& line : lines) {
    // rfind with position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(line.rfind("COM1  " + sim.path() + "  [P-7]  ", 0), 0u) << line;
    EXPECT_TRUE(Contains(line, "mains_voltage ")) << line;
    // Output goes to the test and not to a terminal, so no escape sequences may appear in it.
    EXPECT_FALSE(Contains(line, "\x1b[")) << line;
  }
}

// Ctrl+C ends a run without --count with the summary and exit code 0.
TEST_F(MonitorCliTest, InterruptEndsWithASummary) {
  test::SimOnPty sim(dir_, {"--type", "1"});
  auto cli = Start({"--format", "csv", "--interval", "0.05", "--port", sim.path()});
  // Four line ends are the header and three samples, so the signal arrives in a run that is well
  // under way.
  ASSERT_TRUE(WaitFor([&] { return cli->Out(); }, "\n", 4));
  EXPECT_EQ(cli->Signal(SIGINT), 0);
  EXPECT_TRUE(Contains(cli->Err(), sim.path() + ": ")) << cli->Err();
  EXPECT_TRUE(Contains(cli->Err(), "samples, 0 gaps")) << cli->Err();
  // Each line but the header must carry the type code, so the interrupt leaves no half-written
  // line: with 4 lines, 3 must match.
  EXPECT_EQ(test::Count(cli->Out(), ",1,,,"), static_cast<int>(Lines(cli->Out()).size()) - 1);
}

// The simulator behind a fixed name goes away and comes back: gaps with the
// reason, then values again, in one run. Its going is named as `read` names
// a pulled adapter (the terminal hangs up under the open port), then the
// name is missing while it is away.
TEST_F(MonitorCliTest, ResumesWhenTheControllerReturns) {
  // The fixed name matters because a restarted simulator may get another pseudo-terminal; --port
  // can then stay the same for the whole run.
  const std::string link = (dir_ / "ttyUSB-pole").string();
  auto sim = std::make_unique<test::SimOnPty>(dir_, std::vector<std::string>{"--link", link});
  auto cli = Start({"--format", "jsonl", "--interval", "0.05", "--port", link});
  ASSERT_TRUE(WaitFor([&] { return cli->Out(); }, "\"type_code\":1", 2)) << cli->Err();
  sim.reset();  // the simulator ends and removes its link
  // Two such gaps show that the run is past the hang-up and keeps polling while the name is
  // missing.
  ASSERT_TRUE(WaitFor([&] { return cli->Out(); }, "\"gap\":\"no-such-device\"", 2))
      << cli->Out();
  const std::string out = cli->Out();
  const std::size_t first_gap = out.find("\"gap\":");
  ASSERT_NE(first_gap, std::string::npos);
  // The first gap must be the hang-up. The length 20 covers the whole text: 6 characters for
  // "gap": and 14 for the quoted "disconnected".
  EXPECT_EQ(out.compare(first_gap, 20, "\"gap\":\"disconnected\""), 0) << out;
  EXPECT_TRUE(Contains(out, "\"reason\":\"Device disconnected\"")) << out;
  EXPECT_FALSE(Contains(out, "line-error")) << out;
  // Counted while the controller is away. Gap lines have a null type_code, so two more matches can
  // only come from the new simulator.
  const int values_before = test::Count(cli->Out(), "\"type_code\":1");
  sim = std::make_unique<test::SimOnPty>(dir_, std::vector<std::string>{"--link", link});
  ASSERT_TRUE(WaitFor([&] { return cli->Out(); }, "\"type_code\":1", values_before + 2))
      << cli->Out();
  EXPECT_EQ(cli->Signal(SIGINT), 0) << cli->Err();
}

TEST_F(MonitorCliTest, BadValuesAndUsage) {
  // Code 2 goes with a value that an option refuses, such as an interval of 0.001 or a label for a
  // port that is not polled. Code 1 goes with a command line of the wrong form: --count together
  // with --duration, an extra word, an export without a file, or a monitor option given to read.
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"monitor", "--interval", "0.001"}, 2},
      {{"monitor", "--interval", "abc"}, 2},
      {{"monitor", "--count", "0"}, 2},
      {{"monitor", "--count", "-3"}, 2},
      {{"monitor", "--duration", "x"}, 2},
      {{"monitor", "--label", "no-equals"}, 2},
      {{"monitor", "--label", "/dev/not-polled=x", "--port", "/dev/null-port"}, 2},
      {{"monitor", "--count", "1", "--duration", "1"}, 1},
      {{"monitor", "--format", "json"}, 1},
      {{"monitor", "extra"}, 1},
      {{"monitor", "export"}, 1},
      {{"monitor", "export", "f.sqlite", "--format", "table"}, 1},
      {{"monitor", "export", "f.sqlite", "--record", "x"}, 1},
      {{"read", "--interval", "1"}, 1},
      {{"read", "--record", "x"}, 1},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // Names the failing command line in the test output.
    SCOPED_TRACE(joined);
    const RunResult run = Cli(c.args, {});
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    EXPECT_FALSE(run.err.empty());
    // Errors go to stderr alone, so a program reading the samples from a pipe gets nothing it
    // could take for data.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

TEST_F(MonitorCliTest, HelpInBothLanguages) {
  // Option and setting names are not translated, so the same two must appear in both texts.
  for (const char* lang : {"zh", "en"}) {
    const RunResult run = Cli({"monitor", "--help", "--lang", lang}, {});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(Contains(run.out, "--record FILE")) << run.out;
    EXPECT_TRUE(Contains(run.out, "monitor_keep_days")) << run.out;
  }
  const RunResult en = Cli({"monitor", "--help", "--lang", "en"}, {});
  EXPECT_TRUE(Contains(en.out, "Ctrl+C")) << en.out;
  // A Chinese word from the subject itself, which would show untranslated text in the English
  // help.
  EXPECT_FALSE(Contains(en.out, "串口")) << en.out;
}

}  // namespace
}  // namespace brantel

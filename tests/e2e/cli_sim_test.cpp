// Runs the real brantel-cli against the real brantel-sim on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "e2e/e2e_support.h"
#include "app/version.h"
#include "link/frame.h"
#include "report/param_report.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using namespace e2e;  // NOLINT: the helpers read as part of these tests

// Runs the command-line tool against simulated controllers and checks exit codes, messages, the
// report read back and what is left on disk. In most tests SimOnPty provides the port, Cli runs
// one command against it, and the simulator's log shows whether a write reached the controller.
// Where the tool's output needs an independent reference, the test builds the same page or frame
// in its own process and compares the two. Exit codes carry the kind of failure: 1 usage, 2
// refused values, 3 no device, 4 refused by model or code, 5 files.
class CliSimTest : public CliTestBase {};

TEST_F(CliSimTest, WriteThenReadShowsTheWrittenValues) {
  // Expected values are as the controller reports them, not as typed: 8.2 on type 7 comes back as
  // 8.19V, while 6.50 on type 1 comes back unchanged.
  const struct {
    std::vector<std::string> sim_args;
    std::vector<std::string> write_args;
    std::vector<std::string> lines;  // expected in the read's report
  } cases[] = {
      {{"--type", "1"},
       {"通用防水型单路", "1011=6.50", "work_mode=光控+时控", "1020=300", "1017=2"},
       {"当前控制器型号为：通用防水型单路", "当前控制器工作模式为：光控+时控", "开灯电压：6.50V",
        "第一路：一段:  300分钟 功率50%"}},
      {{"--type", "7"},
       {"MPPT系列", "lamp_on_voltage=8.2", "1020=120", "1021=450"},
       {"当前控制器型号为：MPPT恒流一体机升压型", "开灯电压：8.19V",
        "第一路：一段: 开 120分钟  恒定电流值:450mA"}},
      // Check boxes go first: ticking the motion sensor resets its level,
      // and the level given afterwards wins.
      {{"--type", "1", "--lithium"},
       {"UserDlg_LD_DanLu", "1047=30", "1022=1"},
       {"当前控制器型号为：通用防水型单路", "人体感应：30%", "雨控：×未开启"}},
      {{"--type", "6", "--lithium", "--no-pacing"},
       {"KT-4810", "1011=3.75", "1013=4"},
       {"当前控制器型号为：控制恒流一体机升压型", "开灯电压：3.75V",
        "当前控制器工作模式为：晨亮模式"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write_args[0]);
    // Each case gets a fresh simulator, so values written by one cannot make the next one pass.
    SimOnPty sim(dir_, c.sim_args);
    ASSERT_FALSE(sim.path().empty());
    std::vector<std::string> args = {"write"};
    args.insert(args.end(), c.write_args.begin(), c.write_args.end());
    const RunResult write = Cli(args, {sim.path()});
    EXPECT_EQ(write.exit_code, 0) << write.err;
    // Outcome messages go to standard error, which leaves standard output to the report.
    EXPECT_TRUE(HasLine(write.err, "写入成功!")) << write.err;

    const RunResult read = Cli({"read"}, {sim.path()});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    // The report must reach the terminal with plain newlines; a carriage return left at a line's
    // end would also break the whole-line matches below.
    EXPECT_FALSE(Contains(read.out, "\r"));
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(HasLine(read.out, line)) << line << "\n" << read.out;
    }
  }
}

TEST_F(CliSimTest, ControllerRefusalsExitWithFour) {
  // The factory code can differ from either side: the first row gives the controller another code,
  // the second makes the tool send another one. The remaining rows differ in the model.
  const struct {
    std::vector<std::string> sim_args;
    std::vector<std::string> cli_args;
    const char* message;
  } cases[] = {
      {{"--type", "1", "--code", "111111"}, {"write", "通用防水型单路"}, "厂方编码不匹配!"},
      {{"--type", "1"}, {"write", "通用防水型单路", "--factory-code", "582907"}, "厂方编码不匹配!"},
      {{"--type", "2"}, {"write", "通用防水型单路"}, "硬件型号不匹配!"},
      {{"--type", "9"}, {"write", "R M-7748"}, "硬件型号不匹配!"},
      // The lithium page of type 1 to a lead-acid controller of type 1: the
      // controller would take it; the tool reads it first and sends nothing.
      {{"--type", "1"}, {"write", "锂电通用防水型单路"}, "硬件型号不匹配!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SimOnPty sim(dir_, c.sim_args);
    const RunResult result = Cli(c.cli_args, {sim.path()});
    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_TRUE(HasLine(result.err, c.message)) << result.err;
  }
}

TEST_F(CliSimTest, NewFactoryCodeIsAdoptedByTheController) {
  // One simulator serves all three writes, because the new code lives in the controller and has to
  // outlast the command that set it.
  SimOnPty sim(dir_, {"--type", "8"});
  const std::string model = "低温锂电恒流一体(升压型)";
  // This write is accepted under the default code and carries the new one along, so the change
  // takes effect for the next command.
  EXPECT_EQ(Cli({"write", model, "--new-factory-code", "024680"}, {sim.path()}).exit_code, 0);
  // The old code no longer works; the new one does.
  EXPECT_EQ(Cli({"write", model}, {sim.path()}).exit_code, 4);
  EXPECT_EQ(Cli({"write", model, "--factory-code", "024680"}, {sim.path()}).exit_code, 0);
}

TEST_F(CliSimTest, NoDeviceExitsWithThree) {
  // This line sends the tool's own bytes back. They must not be taken for a controller's answer,
  // so the result is the same as with no port at all.
  SimOnPty echo(dir_, {"--echo"});
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> ports;
  } cases[] = {
      {"read, empty scan list", {"read"}, {"/nonexistent"}},
      {"write, empty scan list", {"write", "通用防水型单路", "1011=7.00"}, {"/nonexistent"}},
      {"scan, empty scan list", {"scan"}, {"/nonexistent"}},
      {"read on an echoing line", {"read"}, {echo.path()}},
      {"write on an echoing line", {"write", "通用防水型单路"}, {echo.path()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = Cli(c.args, c.ports);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_TRUE(HasLine(result.err, "未连接上设备!")) << result.err;
    // Only scan may print here, since its listing of the ports tried is its result even when none
    // answers.
    EXPECT_TRUE(result.out.empty() || c.args[0] == "scan") << result.out;
  }
  // The write kept its values although no controller answered.
  const RunResult show = Cli({"show", "通用防水型单路"}, {"/nonexistent"});
  // The 7.00 comes from the second row. The last row writes the same page without edits and must
  // not reset it.
  EXPECT_TRUE(HasLine(show.out, "1011=7.00")) << show.out;
}

TEST_F(CliSimTest, SilentControllerIsNoDevice) {
  SimOnPty silent(dir_, {"--silent"});
  const RunResult result = Cli({"read"}, {silent.path()});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_TRUE(HasLine(result.err, "未连接上设备!"));
  // The log shows that the request did arrive, so the exit code comes from the missing answer and
  // not from a port that failed to open.
  EXPECT_TRUE(Contains(silent.Log(), "not answered"));
}

TEST_F(CliSimTest, DryRunPrintsTheFrameAndSendsAndSavesNothing) {
  SimOnPty sim(dir_, {"--type", "1"});
  const RunResult result =
      Cli({"write", "通用防水型单路", "1011=8.2", "1013=1", "1020=90", "1012=1", "--dry-run",
           "--factory-code", "123456", "--new-factory-code", "654321"},
          {sim.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // A size of 0 shows that the edits were not stored, although the frame printed contains them.
  EXPECT_EQ(DataFileSize("scdata_user_qs_ch", 1), 0u);
  EXPECT_FALSE(Contains(sim.Log(), "write:"));

  // The same page, edited the same way in this process.
  AppOptions options;
  // The app uses the same data folder as the tool, so both start from the same page. Its port does
  // not exist, so it cannot talk to the simulator.
  options.data_root = DataDir();
  options.ports = {"/nonexistent"};
  options.factory_code = "123456";
  AppState app(options);
  app.current_model = "通用防水型单路";
  PageState& page = *app.CurrentPage();
  // The check box comes first here although 1012=1 is the last edit on the command line: the tool
  // applies check boxes before other values, because ticking one may reset a field that depends on
  // it.
  page.Click(1012);
  page.SetText(1011, "8.2");
  page.Select(1013, 1);
  page.SetText(1020, "90");
  // Passing false collects the values into the block without saving them, as a dry run does.
  ASSERT_TRUE(page.CollectParams(false).ok());
  // The frame takes both codes: the current one, which the controller checks, and the new one it
  // is to adopt.
  const FrameBuffer frame =
      BuildWriteFrame(page.block(), app.current_code, *PackFactoryCode("654321"));
  EXPECT_EQ(result.out, Hex(frame.data(), kWriteFrameLength) + "\n");
  // One line of 80 upper-case pairs: the header, the codes where they belong.
  EXPECT_EQ(result.out.size(), 80u * 3);
  // 00 4C is the length, 76: the 80 bytes of the frame less the four up to and including the
  // length field.
  EXPECT_EQ(result.out.substr(0, 14), "FF 55 00 4C 01");
  // Each byte takes three characters, so byte 28 starts at character 84. Six pairs with five
  // spaces between them are 17 characters: three bytes of current code, then three of new code,
  // two digits packed into each byte.
  EXPECT_EQ(result.out.substr(28 * 3, 17), "12 34 56 65 43 21");
}

TEST_F(CliSimTest, BadValuesAreRefusedBeforeAnythingIsSavedOrSent) {
  SimOnPty sim(dir_, {"--type", "1"});
  // Besides plain range errors the rows cover text that a lenient parser would accept in part,
  // such as 5a, 1.2.3, .5 and full-width digits. In the pair 11.00 and 11.09 each value is within
  // its own range, but the gap of 0.09 is below the required 0.1.
  const struct {
    std::vector<std::string> args;
    const char* message;  // a line of the error output; "" = any
  } cases[] = {
      {{"write", "通用防水型单路", "1014=9.5"}, "值范围必须在10.00-14.40之间"},
      {{"write", "通用防水型单路", "1011=5a"}, "值范围必须在0.00-20.00之间"},
      {{"write", "通用防水型单路", "lamp_on_voltage=1.2.3"}, "值范围必须在0.00-20.00之间"},
      {{"write", "通用防水型单路", "1011=.5"}, "值范围必须在0.00-20.00之间"},
      {{"write", "通用防水型单路", "1020=70000"}, "值范围必须在0-65535之间"},
      {{"write", "通用防水型单路", "1020=-5"}, "值范围必须在0-65535之间"},
      {{"write", "通用防水型单路", "1020=１２"}, "值范围必须在0-65535之间"},
      {{"write", "通用防水型单路", "1014=11.00", "1015=11.09"},
       "蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上"},
      {{"write", "通用防水型单路", "1014=11.00", "1015=11.09", "--dry-run"},
       "蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上"},
      {{"write", "通用防水型单路", "1013=5"}, ""},
      {{"write", "通用防水型单路", "1017=全开"}, ""},
      {{"write", "通用防水型单路", "1012=yes"}, ""},
      {{"write", "通用防水型单路", "9999=1"}, ""},
      {{"write", "通用防水型单路", "1026=x"}, ""},
      {{"write", "不存在的型号"}, ""},
      {{"write", "通用防水型单路", "--factory-code", "12345"}, ""},
      {{"write", "通用防水型单路", "--new-factory-code", "abcdef"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult result = Cli(c.args, {sim.path()});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
    // Rows with an empty message fix just the exit code and that something is printed, leaving the
    // wording open.
    if (*c.message) EXPECT_TRUE(HasLine(result.err, c.message)) << result.err;
    // Checked after each row, because a value saved by one refused command would carry over into
    // the next.
    EXPECT_EQ(DataFileSize("scdata_user_qs_ch", 1), 0u);
  }
  // One check after the loop is enough, as the same simulator and log serve all rows.
  EXPECT_FALSE(Contains(sim.Log(), "write:"));
}

// A value the data file holds out of its box's range is refused by a dry
// run as by the write itself: same message, same exit code, nothing printed.
TEST_F(CliSimTest, ADryRunRefusesWhatAWriteRefuses) {
  {
    // The inner block ends the app before the tool opens the same data folder.
    AppOptions options;
    options.data_root = DataDir();
    options.ports = {"/nonexistent"};
    AppState app(options);
    app.current_model = "通用防水型单路";
    PageState& page = *app.CurrentPage();
    // The app is used because the tool itself would refuse 21.00 on its command line. Collecting
    // must accept and save the value, which puts an out-of-range number into the file.
    page.SetText(1011, "21.00");  // 开灯电压, 0.00-20.00
    ASSERT_TRUE(page.CollectParams(/*save=*/true).ok());
  }
  SimOnPty sim(dir_, {"--type", "1"});
  // Neither command names a value, so the refusal can only come from what the file holds.
  const RunResult write = Cli({"write", "通用防水型单路"}, {sim.path()});
  const RunResult dry_run = Cli({"write", "通用防水型单路", "--dry-run"}, {sim.path()});
  for (const RunResult* result : {&write, &dry_run}) {
    EXPECT_EQ(result->exit_code, 2) << result->err;
    EXPECT_TRUE(HasLine(result->err, "值范围必须在0.00-20.00之间")) << result->err;
    EXPECT_EQ(result->out, "");
  }
  EXPECT_EQ(write.err, dry_run.err);
  EXPECT_FALSE(Contains(sim.Log(), "write:"));
}

TEST_F(CliSimTest, DataFilesThatCannotBeWrittenExitWithFive) {
  SimOnPty sim(dir_, {"--type", "1"});
  // A regular file where the data directory should be.
  std::ofstream(dir_ / "blocked") << "x";
  // No directory can be created below a regular file, whoever runs the test. Removing write
  // permission instead would have no effect for root.
  const std::string data_dir = (dir_ / "blocked" / "data").string();
  const struct {
    std::vector<std::string> args;
    // show still prints the page's default values (1011=5.00) before it ends with the file error;
    // write prints none.
    bool prints_values;
  } cases[] = {
      {{"write", "通用防水型单路", "1011=6.00"}, false},
      {{"show", "通用防水型单路"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The arguments are put together in full here so that --data-dir names the blocked folder.
    std::vector<std::string> args = {BRANTEL_CLI_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--data-dir", data_dir, "--port", sim.path()});
    const RunResult result = RunProgram(args);
    EXPECT_EQ(result.exit_code, 5) << result.err;
    EXPECT_TRUE(Contains(result.err, data_dir)) << result.err;
    EXPECT_EQ(HasLine(result.out, "1011=5.00"), c.prints_values) << result.out;
  }
  // A write that cannot save its values must not send them either; otherwise the controller and
  // the data file would disagree.
  EXPECT_FALSE(Contains(sim.Log(), "write:"));
}

TEST_F(CliSimTest, ReportDecodesACapturedFrame) {
  FrameBuffer frame;
  const std::size_t length = BuildSimReadReply(DefaultSimBlock(3, false), 5, frame);
  // The expected text comes from the report builder called in this process, so the test compares
  // the tool's input handling and output and does not repeat the report's wording.
  const std::string expected = UnixLines(BuildParamReport(frame));
  ASSERT_FALSE(expected.empty());
  const std::string spaced = Hex(frame.data(), length);
  const std::string packed = Hex(frame.data(), length, "");
  const std::string half = Hex(frame.data(), length / 2);
  // The second half is separated by newline, tab and space, so the parser has to accept any mix of
  // blanks between pairs. Subtracting length / 2 keeps the last byte when the length is odd.
  const std::string rest = Hex(frame.data() + length / 2, length - length / 2, "\n\t ");

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"one argument", {"report", spaced}, ""},
      {"several arguments", {"report", half, rest}, ""},
      {"standard input, lines", {"report"}, half + "\n" + rest + "\n"},
      {"standard input, no spaces", {"report"}, packed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = Cli(c.args, {}, c.input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }

  FrameBuffer bad = frame;
  // Flipping the lowest bit of the last byte spoils the checksum and leaves the header and length
  // valid, so no other check can be the one that refuses the frame.
  bad[length - 1] ^= 0x01;
  const struct {
    const char* name;
    // Each entry breaks one thing. A frame cut by one byte still has a valid header, and its
    // length field then promises more than is there.
    std::string hex;
  } refused[] = {
      {"wrong checksum", Hex(bad.data(), length)},
      {"wrong header", "FE 55 00 02 00 AB"},
      {"cut short", Hex(frame.data(), length - 1)},
      {"odd digits", "FF 55 0"},
      {"not hex", "FF 55 GG"},
      {"nothing", " \n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const RunResult result = Cli({"report"}, {}, c.hex);
    EXPECT_EQ(result.exit_code, 2);
    // A refused frame must not leave part of a report on standard output, where a script might
    // take it for a result.
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(result.err.empty());
  }
}

TEST_F(CliSimTest, UsageErrorsExitWithOne) {
  // Several rows depend on what is absent: write and show lack a model, 1011 has no equals sign,
  // =5 has no control, and --verbose=1 gives a value to a switch that takes none.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"write"},
      {"show"},
      {"fields", "a", "b"},
      {"read", "extra"},
      {"write", "通用防水型单路", "1011"},
      {"write", "通用防水型单路", "=5"},
      {"read", "--bogus"},
      {"read", "--port"},
      {"models", "--dry-run"},
      {"scan", "--verbose=1"},
  };
  for (const auto& args : cases) {
    // The arguments are passed exactly as listed. An option appended after {"read", "--port"}
    // would be taken as the port's value, and the missing value would go untested.
    std::vector<std::string> argv = {BRANTEL_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = RunProgram(argv);
    EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_FALSE(result.err.empty());
  }
  for (const char* command : {"models", "fields", "show", "write", "read", "report", "scan"}) {
    for (const char* help : {"--help", "-h"}) {
      const RunResult result = RunProgram({BRANTEL_CLI_PATH, command, help});
      EXPECT_EQ(result.exit_code, 0) << command;
      // Help is printed on standard output with exit code 0, and the usage line has to name the
      // subcommand asked about, not just the program.
      EXPECT_TRUE(Contains(result.out, std::string("用法: brantel-cli ") + command)) << command;
    }
  }
  EXPECT_TRUE(Contains(RunProgram({BRANTEL_CLI_PATH, "--help"}).out, "子命令"));
}

TEST_F(CliSimTest, ScanNamesThePortThatAnswers) {
  SimOnPty sim(dir_, {"--type", "10"});
  // The missing port comes first, so the scan has to go on past a failure to find the controller.
  // COM1 and COM2 follow from the order of this list.
  const RunResult result = Cli({"scan", "--verbose"}, {"/nonexistent", sim.path()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(HasLine(result.out, "COM1\t/nonexistent\t-\t-\t-\t-\t-\tno-such-device\t-\t-\t"
                                  "设备不存在"))
      << result.out;
  EXPECT_TRUE(HasLine(result.out, "COM2\t" + sim.path() +
                                      "\t-\t-\t-\t-\t-\tanswer\t10\t锂电升压RM-7748\t-"))
      << result.out;
  // The progress lines asked for by --verbose go to standard error, so the tab-separated rows can
  // still be parsed.
  EXPECT_TRUE(HasLine(result.err, "正在尝试 COM1 (/nonexistent)…")) << result.err;
}

// A read or a scan only talks to the controller: it reads no page's data
// file, so a broken one neither slows it nor shows in it, and it creates none.
// A command that shows a page still reads (and reports) it.
TEST_F(CliSimTest, ReadAndScanReadNoPageFile) {
  SimOnPty sim(dir_, {"--type", "6"});
  // Returns the paths below the folder, sorted because directory iteration has no defined order.
  // The prefix test leaves out the log database together with any file whose name continues its
  // name, such as a journal beside it.
  const auto names_in = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      if (name.rfind("commissioning.sqlite", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // On a fresh data folder a read leaves only the log.
  ASSERT_EQ(Cli({"read"}, {sim.path()}).exit_code, 0);
  // The read has just succeeded, so an empty list means that it created no page file or folder.
  EXPECT_EQ(names_in(DataDir()), std::vector<std::string>{});

  // The pages' files in place, then one of them a link, which every page
  // load refuses by name.
  ASSERT_EQ(Cli({"show", "KT-4810"}, {}).exit_code, 0);
  const fs::path file = fs::path(DataDir()) / "scdata_user_ld_ch" / "6.data";
  // remove returns true only if the file existed, so this also proves that show created it at this
  // path.
  ASSERT_TRUE(fs::remove(file));
  // The target does not exist, so the link dangles. The folder listing still includes it, as
  // iteration reports the entry itself and does not follow it.
  fs::create_symlink(dir_ / "elsewhere", file);
  // Taken after the link is in place; each command below has to leave exactly this set of names.
  const std::vector<std::string> before = names_in(DataDir());
  const struct {
    std::vector<std::string> args;
    bool reads_pages;
  } cases[] = {
      {{"read"}, false},
      {{"read", "--format", "json"}, false},
      {{"scan"}, false},
      {{"show", "KT-4810"}, true},
  };
  for (const auto& c : cases) {
    const RunResult result = Cli(c.args, {sim.path()});
    SCOPED_TRACE(c.args[0]);
    // The error text must mention the page folder exactly when the command loads pages. For read
    // and scan a mention would mean that the broken file was opened after all.
    EXPECT_EQ(result.err.find("scdata_user_ld_ch") != std::string::npos, c.reads_pages)
        << result.err;
    // The exit code is left open for show, which does meet the broken file.
    if (!c.reads_pages) EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(names_in(DataDir()), before);
  }
}

TEST_F(CliSimTest, ListingsNameEveryModelAndControl) {
  const RunResult models = Cli({"models"}, {});
  EXPECT_EQ(models.exit_code, 0);
  EXPECT_TRUE(HasLine(models.out,
                      "2\tKT-4810\tUserDlg_LD_ShengYa\t6\tlithium\t"
                      "锂电池系列-锂电恒流一体机(升压型)-KT4810"))
      << models.out;
  // The listing has no heading, so the number of newlines is the number of models.
  EXPECT_EQ(std::count(models.out.begin(), models.out.end(), '\n'), 19);

  const RunResult fields = Cli({"fields", "通用防水型单路"}, {});
  EXPECT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_TRUE(Contains(fields.out, "1014\tunder_voltage\tdecimal\t10.00-14.40\tV\t11.00\tenabled"))
      << fields.out;
  // The page is named by its dialog name here and by its model name above; both must be accepted.
  // With no earlier write in this test, the values shown are the defaults.
  const RunResult show = Cli({"show", "UserDlg_QS_DanLu"}, {});
  EXPECT_TRUE(HasLine(show.out, "1011=5.00")) << show.out;
  EXPECT_TRUE(HasLine(show.out, "1017=4")) << show.out;
  EXPECT_TRUE(HasLine(show.out, "1012=0")) << show.out;
}

TEST_F(CliSimTest, SimulatorLinkIsMadeAndRemoved) {
  const fs::path link = dir_ / "controller";
  {
    SimOnPty sim(dir_, {"--link", link.string()});
    ASSERT_FALSE(sim.path().empty());
    // Asserted because read_symlink throws on a path that is not a link.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), sim.path());
    // The link works as a port.
    EXPECT_EQ(Cli({"read"}, {link.string()}).exit_code, 0);
    // The simulator is stopped in an orderly way and must end with 0, since removing the link is
    // part of its own shutdown.
    EXPECT_EQ(sim.Stop(), 0);
    // symlink_status looks at the link itself. exists(link) would follow it and report false for a
    // link left behind whose terminal is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  }
  // An existing file is never replaced.
  std::ofstream(link) << "keep";
  SimOnPty refused(dir_, {"--link", link.string()});
  // The simulator has to give up by itself, with the file error code 5, so the test waits for it
  // instead of stopping it.
  EXPECT_EQ(refused.Wait(), 5);
  std::ifstream in(link);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "keep");
}

// Both programs report the version the build was configured with.
TEST_F(CliSimTest, ProgramsReportTheirVersion) {
  for (const char* program : {BRANTEL_CLI_PATH, BRANTEL_SIM_PATH}) {
    const RunResult result = RunProgram({program, "--version"});
    EXPECT_EQ(result.exit_code, 0) << program;
    // The expected name is taken from the program's path, so the same check serves both programs.
    const std::string name = fs::path(program).filename().string();
    EXPECT_EQ(result.out, name + " " + kVersion + "\n") << program;
  }
}

// The simulator takes "--opt value" and "--opt=value" like brantel-cli, and
// ends with the same exit codes: 1 for usage, 2 for a bad value.
TEST_F(CliSimTest, SimulatorOptionsFollowTheToolConventions) {
  // All options use the joined form here. That they took effect is shown from outside: the scan
  // names an MPPT model, and a write succeeds only with the code 024680.
  SimOnPty joined(dir_, {"--type=7", "--code=024680", "--no-pacing", "--quiet"});
  ASSERT_FALSE(joined.path().empty());
  const RunResult scan = Cli({"scan"}, {joined.path()});
  EXPECT_TRUE(Contains(scan.out, "MPPT")) << scan.out;
  EXPECT_EQ(Cli({"write", "MPPT系列", "--factory-code", "024680"}, {joined.path()}).exit_code, 0);
  // Without the option the tool sends its default code, which this controller refuses. This proves
  // that --code was really applied.
  EXPECT_EQ(Cli({"write", "MPPT系列"}, {joined.path()}).exit_code, 4);
  EXPECT_EQ(joined.Stop(), 0);

  // A missing value, an unknown option or a surplus argument is a usage error. A value that is
  // present but unacceptable gives 2: types 0 and 11 lie just outside 1 to 10, and codes need
  // exactly six digits.
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } kCases[] = {
      {{"--type"}, 1},          {{"--bogus"}, 1},       {{"--quiet=1"}, 1},
      {{"extra"}, 1},           {{"--type=0"}, 2},      {{"--type", "11"}, 2},
      {{"--code=12345"}, 2},    {{"--code", "1234a6"}, 2}, {{"--link="}, 2},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {BRANTEL_SIM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult result = RunProgram(argv);
    EXPECT_EQ(result.exit_code, c.exit_code) << ::testing::PrintToString(c.args);
    // The usage text is expected on standard error for both exit codes, including a refused value.
    EXPECT_TRUE(Contains(result.err, "用法: brantel-sim")) << result.err;
  }
}

}  // namespace
}  // namespace brantel

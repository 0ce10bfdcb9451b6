// The commissioning log as the real brantel-cli keeps it, against brantel-sim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/utc_time.h"
#include "commissioning/log/commission_log.h"
#include "process_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::Background;
using test::RunResult;

class CommissionLogCliTest : public ::testing::Test {
 protected:
  fs::path DataDir() const { return dir_ / "data"; }

  std::vector<std::string> CliArgs(std::vector<std::string> args, const std::string& port = "") {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", DataDir().string()});
    if (!port.empty()) args.insert(args.end(), {"--port", port});
    return args;
  }
  RunResult Cli(std::vector<std::string> args, const std::string& port = "") {
    return test::RunProgram(CliArgs(std::move(args), port));
  }
  std::unique_ptr<Background> Sim(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_SIM_PATH);
    args.push_back("--quiet");
    auto sim = std::make_unique<Background>(dir_, args, /*first_line=*/true);
    EXPECT_FALSE(sim->first_line().empty());
    return sim;
  }
  std::vector<LogRecord> Records() {
    Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(DataDir());
    if (!log) {
      ADD_FAILURE() << log.message();
      return {};
    }
    Result<std::vector<LogRecord>> records = (*log)->Query({});
    if (!records) {
      ADD_FAILURE() << records.message();
      return {};
    }
    return *records;
  }

  test::TempDir tmp_{"brantel-log-e2e"};
  const fs::path dir_ = tmp_.path();
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
};

const struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  const char* command;  // as recorded
} kCommands[] = {
    {"write", {"write", "通用防水型单路", "1011=6.50", "--label", "P-001", "--note", "east"}, "write"},
    {"read", {"read", "--label", "P-002"}, "read"},
    {"detect", {"detect", "--label", "P-003"}, "detect"},
};

// Each command leaves a record that was written before the request went out
// and completed with the controller's answer after.
TEST_F(CommissionLogCliTest, EachCommandCompletesItsRecord) {
  auto sim = Sim({"--type", "1"});
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Records().size();
    const RunResult run = Cli(c.args, sim->first_line());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<LogRecord> records = Records();
    ASSERT_EQ(records.size(), before + 1);
    const LogRecord& r = records.back();
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.state, "done");
    EXPECT_EQ(r.result, "ok");
    EXPECT_EQ(r.port, sim->first_line());
    EXPECT_EQ(r.type_code, 1);
    EXPECT_FALSE(r.sent_hex.empty());
    EXPECT_EQ(r.sent_hex.substr(0, 4), "FF55");
    EXPECT_EQ(r.reply_hex.substr(0, 4), "FF55");
    EXPECT_LE(r.started_utc, r.finished_utc);
    if (std::string(c.command) != "write") EXPECT_FALSE(r.firmware.empty());
  }
  const std::vector<LogRecord> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].label, "P-001");
  EXPECT_EQ(records[0].note, "east");
  EXPECT_EQ(records[0].outcome, "写入成功!");
  EXPECT_EQ(records[0].page, "UserDlg_QS_DanLu");
  EXPECT_EQ(records[1].label, "P-002");
}

// Killed while waiting for the answer: the record stays, marked pending.
TEST_F(CommissionLogCliTest, ACommandKilledInFlightLeavesAPendingRecord) {
  auto sim = Sim({"--silent"});
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Records().size();
    // A page of a type code two battery kinds share reads the controller
    // before it sends, and a silent one never gets the write: type 7's page
    // goes out at once.
    const std::vector<std::string> args =
        std::string(c.command) == "write"
            ? std::vector<std::string>{"write", "MPPT系列", "--label", "P-001"}
            : c.args;
    Background cli(dir_, CliArgs(args, sim->first_line()));
    // The record appears before the (unanswered) request is given up.
    bool pending = false;
    for (int i = 0; i < 150 && !pending; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::vector<LogRecord> records = Records();
      pending = records.size() == before + 1 && records.back().state == "pending";
    }
    ASSERT_TRUE(pending) << cli.Err();
    EXPECT_EQ(cli.Signal(SIGKILL), 128 + SIGKILL);
    const std::vector<LogRecord> records = Records();
    ASSERT_EQ(records.size(), before + 1);
    const LogRecord& r = records.back();
    EXPECT_EQ(r.state, "pending");
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.port, sim->first_line());  // where it was going
    EXPECT_TRUE(r.finished_utc.empty());
    EXPECT_TRUE(r.reply_hex.empty());
    EXPECT_EQ(r.sent_hex.substr(0, 4), "FF55");
  }
}

TEST_F(CommissionLogCliTest, NoAnswerIsRecordedAsFailed) {
  auto sim = Sim({"--silent"});
  const RunResult run = Cli({"read"}, sim->first_line());
  EXPECT_EQ(run.exit_code, 3);
  const std::vector<LogRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "done");
  EXPECT_EQ(records[0].result, "failed");
  EXPECT_EQ(records[0].outcome, "未连接上设备!");
}

// A log that cannot be written is reported at once and sets exit code 6.
TEST_F(CommissionLogCliTest, AnUnwritableLogSaysSoInItsExitCode) {
  auto sim = Sim({"--type", "1"});
  fs::create_directories(DataDir());
  const fs::path target = dir_ / "target";
  fs::create_symlink(target, DataDir() / kCommissionLogName);
  const RunResult run = Cli({"read"}, sim->first_line());
  EXPECT_EQ(run.exit_code, 8) << run.err;
  EXPECT_NE(run.err.find("commissioning.sqlite"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(target));  // the link was not followed
  EXPECT_NE(run.out.find("当前控制器型号为"), std::string::npos);  // the read itself ran
}

// Another program holding the log's write lock for longer than a second:
// the write is not sent (exit 8 with the reason), and it is not held up for
// long either. A read still goes out, reported as before.
TEST_F(CommissionLogCliTest, AWriteIsNotSentWhileTheLogIsHeldElsewhere) {
  auto sim = std::make_unique<Background>(
      dir_, std::vector<std::string>{BRANTEL_SIM_PATH, "--type", "1"}, /*first_line=*/true);
  ASSERT_FALSE(sim->first_line().empty());
  ASSERT_EQ(Cli({"read"}, sim->first_line()).exit_code, 0);  // creates the log
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((DataDir() / kCommissionLogName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  const RunResult write = Cli({"write", "通用防水型单路", "1011=6.50"}, sim->first_line());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(write.exit_code, 8) << write.err;
  EXPECT_NE(write.err.find("写入未发送"), std::string::npos) << write.err;
  EXPECT_EQ(write.err.find("写入成功"), std::string::npos) << write.err;
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(sim->Err().find("write:"), std::string::npos) << sim->Err();

  const RunResult read = Cli({"read"}, sim->first_line());
  EXPECT_EQ(read.exit_code, 8) << read.err;
  EXPECT_NE(read.out.find("当前控制器型号为"), std::string::npos);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  const std::vector<LogRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);  // the first read; neither blocked command
  EXPECT_EQ(records[0].command, "read");
}

TEST_F(CommissionLogCliTest, LogExportsFilteredTableCsvAndJson) {
  auto sim = Sim({"--type", "1"});
  for (const char* label : {"A-1", "=B-2", "A-3"}) {
    ASSERT_EQ(Cli({"read", "--label", label}, sim->first_line()).exit_code, 0);
  }
  const RunResult table = Cli({"log", "--label", "A-*"});
  EXPECT_EQ(table.exit_code, 0) << table.err;
  EXPECT_EQ(table.out.rfind("id\ttime\tstate", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("\tA-1\t"), std::string::npos);
  EXPECT_NE(table.out.find("\tA-3\t"), std::string::npos);
  EXPECT_EQ(table.out.find("B-2"), std::string::npos);

  const RunResult csv = Cli({"log", "--format", "csv"});
  EXPECT_EQ(csv.exit_code, 0);
  EXPECT_NE(csv.out.find(",'=B-2,"), std::string::npos) << csv.out;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);

  const RunResult json = Cli({"log", "--format", "json", "--since", "2000-01-01"});
  EXPECT_EQ(json.exit_code, 0);
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[1]["label"], "=B-2");
  EXPECT_EQ(parsed[2]["command"], "read");

  EXPECT_EQ(Cli({"log", "--since", "yesterday"}).exit_code, 2);
  EXPECT_EQ(Cli({"log", "--format", "xml"}).exit_code, 1);
  EXPECT_EQ(Cli({"log", "--since", "2999-01-01", "--format", "json"}).out, "[]\n");
}

// --until ends the listing at a day (all of it) or a time; an exact label
// lists that pole alone; a bad end date is refused like a bad start, and
// --until belongs to log only.
TEST_F(CommissionLogCliTest, UntilAndAnExactLabelNarrowTheListing) {
  auto sim = Sim({"--type", "1"});
  for (const char* label : {"A-1", "A-10", "B-1"}) {
    ASSERT_EQ(Cli({"read", "--label", label}, sim->first_line()).exit_code, 0);
  }
  const auto count = [this](std::vector<std::string> args) {
    args.insert(args.begin(), {"log", "--format", "json"});
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return nlohmann::json::parse(run.out).size();
  };
  const std::string today = UtcNow(UtcPrecision::kSeconds).substr(0, 10);
  EXPECT_EQ(count({"--until", today}), 3u);
  EXPECT_EQ(count({"--since", today, "--until", today}), 3u);
  EXPECT_EQ(count({"--until", "2000-01-01"}), 0u);
  EXPECT_EQ(count({"--until", "2999-12-31T23:59"}), 3u);
  EXPECT_EQ(count({"--label", "A-1"}), 1u);
  EXPECT_EQ(count({"--label", "A-1*", "--until", today}), 2u);

  const RunResult bad = Cli({"log", "--until", "2026-02-30", "--lang", "zh"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err,
            "--until 的值无效: \"2026-02-30\"（须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS，UTC）\n");
  const RunResult misplaced = Cli({"read", "--until", today, "--lang", "zh"});
  EXPECT_EQ(misplaced.exit_code, 1);
  EXPECT_NE(misplaced.err.find("--until 只用于 log"), std::string::npos) << misplaced.err;
}

// A listing whose output cannot be written (a full disk behind the
// redirection) says so and exits 5 rather than 0 in every format.
TEST_F(CommissionLogCliTest, AListingThatCannotBeWrittenOutFails) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  for (const char* format : {"table", "csv", "json"}) {
    const RunResult run = test::RunProgram(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", BRANTEL_CLI_PATH, "log", "--format",
         format, "--data-dir", DataDir().string(), "--lang", "zh"});
    EXPECT_EQ(run.exit_code, 5) << format << ": " << run.err;
    EXPECT_NE(run.err.find("无法写出导出的数据"), std::string::npos) << format << ": " << run.err;
  }
}

// A date or time that does not exist is refused like a malformed one, not
// taken as a bound that matches nothing; real ones are accepted.
TEST_F(CommissionLogCliTest, SinceRefusesImpossibleDates) {
  struct Case {
    const char* since;
    bool valid;
  };
  const Case cases[] = {
      {.since = "2026-13-45", .valid = false},
      {.since = "2026-00-10", .valid = false},
      {.since = "2026-02-29", .valid = false},
      {.since = "2026-04-31", .valid = false},
      {.since = "2026-01-00", .valid = false},
      {.since = "2026-01-01T24:00", .valid = false},
      {.since = "2026-01-01T10:60", .valid = false},
      {.since = "2026-01-01 10:00:61", .valid = false},
      {.since = "2024-02-29", .valid = true},
      {.since = "2026-12-31T23:59:59.999Z", .valid = true},
      {.since = "2026-01-01 00:00", .valid = true},
  };
  for (const Case& c : cases) {
    const RunResult r = Cli({"log", "--since", c.since, "--format", "json", "--lang", "zh"});
    if (c.valid) {
      EXPECT_EQ(r.exit_code, 0) << c.since << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.since;
    } else {
      EXPECT_EQ(r.exit_code, 2) << c.since << ": " << r.out;
      EXPECT_EQ(r.err, std::string("--since 的值无效: \"") + c.since +
                           "\"（须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS，UTC）\n")
          << c.since;
      EXPECT_EQ(r.out, "") << c.since;
    }
  }
}

}  // namespace
}  // namespace brantel

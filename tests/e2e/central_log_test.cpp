// The central copy of the commissioning log on a real PostgreSQL server that
// the test starts itself, fed by the real brantel-cli against brantel-sim.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <fstream>
#include <vector>

#include "commissioning/log/commission_log.h"
#include "pg_server.h"
#include "process_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::Background;
using test::Count;
using test::WaitUntil;
using test::RunResult;

class CentralLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = pg_.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string started = pg_.Start();
    ASSERT_EQ(started, "");
    std::vector<std::string> args = {BRANTEL_SIM_PATH, "--type", "1", "--quiet", "--no-pacing"};
    sim_ = std::make_unique<Background>(dir_, args, /*first_line=*/true);
    ASSERT_FALSE(sim_->first_line().empty());
  }

  RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", (dir_ / "data").string()});
    return test::RunProgram(args);
  }
  RunResult Write(const std::string& label, const std::string& url) {
    return Cli({"write", "通用防水型单路", "1011=6.50", "--label", label, "--port",
                sim_->first_line(), "--log-db", url});
  }
  std::vector<LogRecord> Local() {
    auto log = CommissionLog::Open(dir_ / "data");
    if (!log) return {};
    auto records = (*log)->Query({});
    return records ? *records : std::vector<LogRecord>{};
  }
  std::string Central(const std::string& sql) { return pg_.Query(sql); }

  test::TempDir tmp_{"brantel-pg"};
  const fs::path dir_ = tmp_.path();
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
  test::PgServer pg_{dir_};
  std::unique_ptr<Background> sim_;
};

TEST_F(CentralLogTest, RecordsArriveAsTheyAreMade) {
  const RunResult run = Write("P-1", pg_.ConnInfo());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("中心记录库"), std::string::npos) << run.err;
  const std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_TRUE(local[0].synced);
  EXPECT_EQ(Central("SELECT count(*) FROM commissioning_records"), "1");
  EXPECT_EQ(Central("SELECT uid || ' ' || state || ' ' || result || ' ' || label FROM "
                    "commissioning_records"),
            local[0].uid + " done ok P-1");
  EXPECT_EQ(Central("SELECT sent_hex FROM commissioning_records"), local[0].sent_hex);
}

// The server goes away in the middle of the crew's work: the records wait in
// the local log, and a later sync delivers each of them exactly once.
TEST_F(CentralLogTest, AnOutageLosesNothingAndSyncSendsEachRecordOnce) {
  const std::string url = pg_.ConnInfo();
  ASSERT_EQ(Write("P-1", url).exit_code, 0);
  pg_.Stop();
  for (const char* label : {"P-2", "P-3", "P-4"}) {
    const RunResult run = Write(label, url);
    EXPECT_EQ(run.exit_code, 0) << run.err;  // the local log has it
    EXPECT_NE(run.err.find("log sync"), std::string::npos) << run.err;
  }
  std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 4u);
  EXPECT_FALSE(local[3].synced);

  const RunResult offline = Cli({"log", "sync", "--log-db", url});
  EXPECT_EQ(offline.exit_code, 8);
  EXPECT_NE(offline.out.find("已发送 0 条记录，待发送 3 条"), std::string::npos) << offline.out;

  ASSERT_EQ(pg_.Start(), "");
  const RunResult sync = Cli({"log", "sync", "--log-db", url});
  EXPECT_EQ(sync.exit_code, 0) << sync.err;
  EXPECT_NE(sync.out.find("已发送 3 条记录，待发送 0 条"), std::string::npos) << sync.out;
  EXPECT_EQ(Central("SELECT count(*) FROM commissioning_records"), "4");
  EXPECT_EQ(Central("SELECT string_agg(label, ',' ORDER BY local_id) FROM commissioning_records"),
            "P-1,P-2,P-3,P-4");

  EXPECT_NE(Cli({"log", "sync", "--log-db", url}).out.find("已发送 0 条"), std::string::npos);

  // Even a full resend (the local marks lost) adds no row.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "data" / kCommissionLogName).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET synced = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_NE(Cli({"log", "sync", "--log-db", url}).out.find("已发送 4 条"), std::string::npos);
  EXPECT_EQ(Central("SELECT count(DISTINCT uid) || '/' || count(*) FROM commissioning_records"),
            "4/4");
}


// The server stops in the middle of a batch: the station carries on, and a
// later sync delivers every record of the batch exactly once.
TEST_F(CentralLogTest, AServerStoppedMidBatchLosesNothing) {
  const std::string url = pg_.ConnInfo();
  const fs::path profile = dir_ / "road.json";
  ASSERT_EQ(Cli({"profile", "save", "通用防水型单路", profile.string()}).exit_code, 0);
  const fs::path link = dir_ / "ctl";
  auto plug = [&] {
    return std::make_unique<Background>(
        dir_, std::vector<std::string>{BRANTEL_SIM_PATH, "--quiet", "--link", link.string()},
        /*first_line=*/true);
  };
  auto sim = plug();
  Background batch(dir_, {BRANTEL_CLI_PATH, "batch", "--profile", profile.string(), "--port",
                          link.string(), "--verify", "--verbose", "--log-db", url, "--data-dir",
                          (dir_ / "data").string()});
  ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= 1; })) << batch.Err();
  ASSERT_TRUE(WaitUntil([&] { return Central("SELECT count(*) FROM commissioning_records") == "3"; }));

  pg_.Stop();
  for (int k = 2; k <= 3; ++k) {  // two more controllers while the server is down
    const int waiting = Count(batch.Err(), "等待控制器");
    sim->Signal(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return Count(batch.Err(), "等待控制器") > waiting; }));
    sim = plug();
    ASSERT_TRUE(WaitUntil([&] { return Count(batch.Out(), "\n") >= k; })) << batch.Err();
  }
  EXPECT_EQ(batch.Signal(SIGINT), 0) << batch.Err();
  EXPECT_NE(batch.Err().find("log sync"), std::string::npos) << batch.Err();
  EXPECT_NE(batch.Out().find("汇总: 成功 3，失败 0，不一致 0"), std::string::npos);

  const std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 9u);
  ASSERT_EQ(pg_.Start(), "");
  const RunResult sync = Cli({"log", "sync", "--log-db", url});
  EXPECT_EQ(sync.exit_code, 0) << sync.err;
  EXPECT_NE(sync.out.find("已发送 6 条记录，待发送 0 条"), std::string::npos) << sync.out;
  EXPECT_EQ(Central("SELECT count(DISTINCT uid) || '/' || count(*) || '/' || "
                    "count(*) FILTER (WHERE state = 'done') FROM commissioning_records"),
            "9/9/9");
  std::string uids;
  for (const LogRecord& r : local) uids += (uids.empty() ? "" : ",") + r.uid;
  EXPECT_EQ(Central("SELECT string_agg(uid, ',' ORDER BY local_id) FROM commissioning_records"),
            uids);
}

// The server's notices ("already exists, skipping") never reach the user,
// and a table made before simulated records were marked gains the column.
TEST_F(CentralLogTest, NoticesStayQuietAndAnOlderTableIsMigrated) {
  const std::string url = pg_.ConnInfo();
  ASSERT_EQ(Write("P-1", url).exit_code, 0);
  pg_.Query("ALTER TABLE commissioning_records DROP COLUMN simulated");
  ASSERT_EQ(Central("SELECT count(*) FROM information_schema.columns WHERE column_name = "
                    "'simulated'"),
            "0");
  const RunResult run = Write("P-2", url);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("NOTICE"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("注意"), std::string::npos) << run.err;
  EXPECT_EQ(Central("SELECT count(*) || '/' || count(*) FILTER (WHERE NOT simulated) FROM "
                    "commissioning_records"),
            "2/2");
  EXPECT_EQ(Central("SELECT column_name FROM information_schema.columns WHERE table_name = "
                    "'commissioning_records' ORDER BY ordinal_position DESC LIMIT 1"),
            "simulated");
}

// A password in the address is warned about and never shown.
TEST_F(CentralLogTest, APasswordInTheAddressIsNeverPrinted) {
  const std::string url = pg_.ConnInfo() + "&password=Secret-42";
  RunResult run = Write("P-1", url);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("~/.pgpass"), std::string::npos) << run.err;
  pg_.Stop();
  run = Write("P-2", url);
  EXPECT_NE(run.err.find("log sync"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Secret-42"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Secret-42"), std::string::npos);
}

// Without a PostgreSQL server: a server that takes the connection but never
// answers, and an address the settings file gets wrong.
// A server socket in `dir` for `port` that the kernel connects to and nobody
// ever answers on; -1 when it could not be made.
int SilentServer(const fs::path& dir, int port) {
  const fs::path socket_path = dir / (".s.PGSQL." + std::to_string(port));
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool fits = socket_path.string().size() < sizeof address.sun_path;
  if (fits) std::strcpy(address.sun_path, socket_path.c_str());
  if (!fits || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

class CentralLogOfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Background>(
        dir_, std::vector<std::string>{BRANTEL_SIM_PATH, "--type", "1", "--quiet", "--no-pacing"},
        /*first_line=*/true);
    ASSERT_FALSE(sim_->first_line().empty());
  }
  RunResult Write(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {BRANTEL_CLI_PATH, "write", "通用防水型单路", "1011=6.50",
                                     "--port", sim_->first_line(), "--data-dir",
                                     (dir_ / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunProgram(args);
  }
  std::vector<LogRecord> Local() {
    auto log = CommissionLog::Open(dir_ / "data");
    if (!log) return {};
    auto records = (*log)->Query({});
    return records ? *records : std::vector<LogRecord>{};
  }

  test::TempDir tmp_{"brantel-pg-off"};
  const fs::path dir_ = tmp_.path();
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
  std::unique_ptr<Background> sim_;
};

TEST_F(CentralLogOfflineTest, AServerThatNeverAnswersDoesNotHoldTheCommand) {
  // A listening socket nobody accepts on: the connection is made by the
  // kernel, and no byte ever comes back.
  const int listener = SilentServer(dir_, 5999);
  ASSERT_GE(listener, 0);

  const std::string url = "host=" + dir_.string() + " port=5999 dbname=x user=x";
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = Write({"--log-db", url});
  const auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("log sync"), std::string::npos) << run.err;
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  const std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_FALSE(local[0].synced);  // left in the outbox
}

// The sending program gets the address on its standard input: its command
// line, which every user of the machine can read, never carries it.
TEST_F(CentralLogOfflineTest, TheAddressNeverReachesTheSendersCommandLine) {
  const int listener = SilentServer(dir_, 5998);
  ASSERT_GE(listener, 0);
  const std::string url =
      "host=" + dir_.string() + " port=5998 dbname=x user=x password=Secret-77";
  Background cli(dir_, {BRANTEL_CLI_PATH, "write", "通用防水型单路", "1011=6.50", "--port",
                        sim_->first_line(), "--data-dir", (dir_ / "data").string(),
                        "--log-db", url});
  // The sender waits for the silent server, long enough to be seen.
  std::string command_line;
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string text = test::ReadText(entry.path() / "cmdline");
      if (text.find("brantel-central") != std::string::npos &&
          text.find(dir_.string()) != std::string::npos) {
        command_line = text;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(cli.Wait(), 0) << cli.Err();
  close(listener);
  EXPECT_EQ(command_line.find("5998"), std::string::npos) << command_line;
  EXPECT_EQ(command_line.find("Secret-77"), std::string::npos) << command_line;
  EXPECT_NE(cli.Err().find("log sync"), std::string::npos) << cli.Err();
  EXPECT_EQ(cli.Err().find("Secret-77"), std::string::npos) << cli.Err();
}

// A tool without its sending program beside it (or in its installed place)
// keeps the records locally and says this build has no central log.
TEST_F(CentralLogOfflineTest, AToolWithoutItsSenderKeepsTheRecordsLocal) {
  const fs::path alone = dir_ / "alone" / "brantel-cli";
  fs::create_directories(alone.parent_path());
  fs::copy_file(BRANTEL_CLI_PATH, alone);
  std::vector<std::string> args = {alone.string(), "write", "通用防水型单路", "1011=6.50",
                                   "--port", sim_->first_line(), "--data-dir",
                                   (dir_ / "data").string(), "--log-db", "dbname=x"};
  const RunResult run = test::RunProgram(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("本版本未包含中心记录库（PostgreSQL）；记录只保存在本地"),
            std::string::npos)
      << run.err;
  const std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_FALSE(local[0].synced);

  const RunResult sync = test::RunProgram({alone.string(), "log", "sync", "--log-db", "dbname=x",
                                           "--data-dir", (dir_ / "data").string()});
  EXPECT_EQ(sync.exit_code, 1) << sync.err;
  EXPECT_NE(sync.err.find("本版本未包含中心记录库（PostgreSQL）"), std::string::npos) << sync.err;
}

TEST_F(CentralLogOfflineTest, AMalformedSettingIsReportedWithItsLine) {
  const fs::path ini = dir_ / "config/brantel/brantel.ini";
  fs::create_directories(ini.parent_path());
  std::ofstream(ini) << "[General]\nlog_db = not a connection string\n";
  const RunResult run = Write();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find(ini.string() + ":2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("log_db"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("中心记录库"), std::string::npos) << run.err;
  const std::vector<LogRecord> local = Local();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_FALSE(local[0].synced);
}

}  // namespace
}  // namespace brantel

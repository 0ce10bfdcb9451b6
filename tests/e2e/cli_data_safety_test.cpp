// The real brantel-cli (and brantel-sim) on data roots, settings files and
// peers that try to turn the tool against its user: links below the data
// root, locks held by other programs, unreadable data files, a FIFO as the
// settings file, a reply without a report, and a client killed while it held
// the simulator's terminal exclusively.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/process_support.h"
#include "link/frame.h"
#include "pty_pair.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ReadFile;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

constexpr const char* kMpptModel = "MPPT系列";  // type code 7
constexpr const char* kMissingPort = "/nonexistent/brantel-tty";

class CliDataSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config_);
    // Other users (the unprivileged runs) must reach the tree.
    fs::permissions(tmp_.path(), fs::perms::all, fs::perm_options::replace);
  }

  fs::path Family() const { return root_ / "scdata_user_mppt_ch"; }
  fs::path Marker() const { return Family() / "CH-MPPT-USER-2018.7.txt"; }
  fs::path DataFile() const { return Family() / "7.data"; }

  RunResult Cli(std::vector<std::string> args, std::optional<uid_t> uid = std::nullopt,
                int timeout_s = 20) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.push_back("--data-dir");
    args.push_back(root_.string());
    return test::Run({args, "", {{"XDG_CONFIG_HOME", config_.string()}, {"HOME", tmp_.path().string()}},
                uid, timeout_s});
  }

  // A marked family directory, as a first start leaves it.
  void MakeFamily() {
    fs::create_directories(Family());
    WriteFile(Marker(), {});
  }

  TempDir tmp_{"brantel-safety"};
  const fs::path root_ = tmp_.path() / "data";
  const fs::path config_ = tmp_.path() / "config";
  const fs::path outside_ = tmp_.path() / "outside";
};

// A data file or family directory that is a link never leads the tool
// outside the data root: the target keeps its content, nothing is created
// there, and a write refuses a page it could not load.
TEST_F(CliDataSafetyTest, LinksBelowTheDataRootAreNeverFollowed) {
  enum class Link { kDataFile, kDanglingDataFile, kFamilyDir };
  const struct {
    const char* name;
    Link link;
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {"show, data file linked to a file outside", Link::kDataFile, {"show", kMpptModel}, 5},
      {"write, data file linked to a file outside",
       Link::kDataFile,
       {"write", kMpptModel, "1011=5.5", "--port", kMissingPort},
       5},
      {"show, dangling data file link", Link::kDanglingDataFile, {"show", kMpptModel}, 5},
      {"write, dangling data file link",
       Link::kDanglingDataFile,
       {"write", kMpptModel, "--port", kMissingPort},
       5},
      // A family directory that is a link is a family without its marker:
      // the link goes, a fresh directory takes its place.
      {"write, family directory linked to a marked directory outside",
       Link::kFamilyDir,
       {"write", kMpptModel, "1011=5.5", "--port", kMissingPort},
       3},
  };
  // A data file the page accepts, with a tail: a tool that followed the link
  // would load it and save over its start.
  ASSERT_EQ(Cli({"write", kMpptModel, "--port", kMissingPort}).exit_code, 3);
  std::vector<std::uint8_t> valid = ReadFile(DataFile());
  ASSERT_EQ(valid.size(), 74u);
  valid.insert(valid.end(), {'t', 'a', 'i', 'l'});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    const fs::path target = outside_ / "victim";
    switch (c.link) {
      case Link::kDataFile:
        MakeFamily();
        WriteFile(target, valid);
        fs::create_symlink(target, DataFile());
        break;
      case Link::kDanglingDataFile:
        MakeFamily();
        fs::create_symlink(target, DataFile());
        break;
      case Link::kFamilyDir:
        fs::create_directories(root_);
        fs::create_directories(target);
        WriteFile(target / "CH-MPPT-USER-2018.7.txt", {});
        WriteFile(target / "7.data", valid);
        fs::create_symlink(target, Family());
        break;
    }
    const auto before = fs::exists(fs::symlink_status(target)) && fs::is_regular_file(target)
                            ? ReadFile(target)
                            : std::vector<std::uint8_t>{};

    const RunResult r = Cli(c.args);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    switch (c.link) {
      case Link::kDataFile:
        EXPECT_EQ(ReadFile(target), before);
        EXPECT_TRUE(fs::is_symlink(DataFile()));
        EXPECT_TRUE(Contains(r.err, DataFile().string())) << r.err;
        EXPECT_TRUE(Contains(r.err, "符号链接")) << r.err;
        break;
      case Link::kDanglingDataFile:
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_TRUE(Contains(r.err, DataFile().string())) << r.err;
        break;
      case Link::kFamilyDir:
        EXPECT_EQ(ReadFile(target / "7.data"), valid);
        EXPECT_EQ(fs::file_size(target / "CH-MPPT-USER-2018.7.txt"), 0u);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(Family())));
        EXPECT_EQ(fs::file_size(DataFile()), 74u);
        break;
    }
    if (c.args[0] == "write" && c.exit_code == 5) {
      EXPECT_TRUE(Contains(r.err, "不保存也不写入")) << r.err;
    }
  }
}

// Another program holding the data file's lock makes the tool say so at once
// instead of waiting forever; nothing is saved over the file.
TEST_F(CliDataSafetyTest, LockedDataFileIsReportedAtOnce) {
  MakeFamily();
  WriteFile(DataFile(), Pattern(74, 5));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(DataFile().c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "k", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ch = 0;
  ASSERT_EQ(read(ready[0], &ch, 1), 1);
  close(ready[0]);

  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"show", {"show", kMpptModel}},
      {"write", {"write", kMpptModel, "1011=5.5", "--port", kMissingPort}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Cli(c.args, std::nullopt, /*timeout_s=*/10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_TRUE(Contains(r.err, "数据文件 " + DataFile().string() + " 正被其他程序使用")) << r.err;
    EXPECT_FALSE(Contains(r.err, "未连接上设备!")) << r.err;
    EXPECT_EQ(ReadFile(DataFile()), Pattern(74, 5));
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// A user who may write but not read the page's data file (an unprivileged
// user; root reads anything) gets exit 5 and the file keeps the values.
TEST_F(CliDataSafetyTest, WriteNeverSavesOverAnUnreadableDataFile) {
  std::optional<uid_t> run_as;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user 'nobody'";
    if (!test::UserCanRun(nobody->pw_uid, BRANTEL_CLI_PATH)) {
      GTEST_SKIP() << "user nobody cannot reach " << BRANTEL_CLI_PATH;
    }
    run_as = nobody->pw_uid;
  }
  MakeFamily();
  WriteFile(DataFile(), Pattern(74, 7));
  if (run_as) {
    for (const fs::path& p : {root_, Family(), Marker(), DataFile()}) {
      ASSERT_EQ(lchown(p.c_str(), *run_as, static_cast<gid_t>(-1)), 0) << p;
    }
  }
  ASSERT_EQ(chmod(DataFile().c_str(), 0200), 0);

  const RunResult r = Cli({"write", kMpptModel, "1011=5.5", "--port", kMissingPort}, run_as);

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_TRUE(Contains(r.err, DataFile().string())) << r.err;
  EXPECT_TRUE(Contains(r.err, "Permission denied")) << r.err;
  EXPECT_FALSE(Contains(r.err, "未连接上设备!")) << r.err;
  chmod(DataFile().c_str(), 0600);
  EXPECT_EQ(ReadFile(DataFile()), Pattern(74, 7));
}

// A FIFO (or device) as the settings file is reported and skipped, never
// waited on; an oversized one is skipped too.
TEST_F(CliDataSafetyTest, SettingsFileThatIsNotARegularFileIsSkipped) {
  const fs::path file = config_ / "brantel" / "brantel.ini";
  fs::create_directories(file.parent_path());
  const struct {
    const char* name;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, "不是普通文件"},
      {"too large",
       [&] {
         std::string text = "[General]\nstart_code=123456\n";
         text.resize(300 * 1024, '\n');
         WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
       },
       "KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    c.make();
    const RunResult r = Cli({"show", kMpptModel}, std::nullopt, /*timeout_s=*/10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, file.string())) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

// A malformed code is refused by every subcommand, also those that never
// send it.
TEST_F(CliDataSafetyTest, MalformedCodesAreRefusedByEverySubcommand) {
  const std::vector<std::vector<std::string>> commands = {
      {"models"}, {"report", "FF", "55"}, {"fields", kMpptModel}, {"show", kMpptModel},
      {"read", "--port", kMissingPort}, {"scan", "--port", kMissingPort},
      {"write", kMpptModel, "--dry-run"}};
  for (const char* option : {"--factory-code", "--new-factory-code"}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(option) + " " + command[0]);
      std::vector<std::string> args = command;
      args.push_back(option);
      args.push_back("12a45");
      const RunResult r = Cli(args);
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_TRUE(Contains(r.err, "厂方编码无效")) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
}

// A controller whose type code has no report: `read` says why and exits 6;
// `scan` still lists the port as the one that answered.
TEST_F(CliDataSafetyTest, ReplyWithoutReportIsNoSilentSuccess) {
  for (const std::uint8_t type : {std::uint8_t{11}, std::uint8_t{0}}) {
    for (const char* command : {"read", "scan"}) {
      SCOPED_TRACE(std::string(command) + " type " + std::to_string(type));
      testing::PtyPair pty;
      ASSERT_TRUE(pty.ok()) << pty.error();
      std::vector<std::uint8_t> content(78, 0);
      content[0] = 0;  // byte 4
      content[1] = type;  // byte 5: the type code
      const std::vector<std::uint8_t> reply = test::MakeFrame(content);
      testing::PtyResponder responder(pty.master(), [&](testing::Bytes& pending) {
        if (pending.size() < kReadFrameLength) return testing::Bytes{};
        pending.clear();
        return reply;
      });
      const RunResult r = Cli({command, "--port", pty.device()});
      responder.Stop();
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 6) << r.err;
      EXPECT_TRUE(Contains(r.err, "控制器型号代码 " + std::to_string(type) + " 无法识别")) << r.err;
      if (std::string(command) == "scan") {
        EXPECT_TRUE(Contains(r.out, "\tanswer\t" + std::to_string(type) + "\t")) << r.out;
      } else {
        EXPECT_TRUE(r.out.empty()) << r.out;
      }
    }
  }
}

// brantel-sim clears the terminal's exclusive flag once its client is gone,
// even when the client was killed with SIGKILL while holding it.
TEST_F(CliDataSafetyTest, SimulatorClearsExclusiveFlagAfterItsClientIsKilled) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t sim = fork();
  if (sim == 0) {
    dup2(out[1], 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    execl(BRANTEL_SIM_PATH, BRANTEL_SIM_PATH, "--quiet", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string device;
  struct pollfd pfd = {out[0], POLLIN, 0};
  char ch;
  while (poll(&pfd, 1, 5000) > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') device += ch;
  ASSERT_FALSE(device.empty());

  // Whether the flag is set, asked through a descriptor of our own (root may
  // open an exclusive terminal; anyone else is refused with EBUSY).
  auto exclusive = [&]() -> int {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? 1 : -1;
    int flag = 0;
    const int rc = ioctl(fd, TIOCGEXCL, &flag);
    close(fd);
    return rc == 0 ? (flag != 0 ? 1 : 0) : -1;
  };
  ASSERT_EQ(exclusive(), 0);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t client = fork();
  if (client == 0) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ioctl(fd, TIOCEXCL) != 0) _exit(1);
    if (write(ready[1], "k", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  ASSERT_EQ(read(ready[0], &ch, 1), 1);
  close(ready[0]);
  EXPECT_EQ(exclusive(), 1);  // the client's own exclusivity stays while it runs

  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  int state = 1;
  for (int i = 0; i < 60 && state != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = exclusive();
  }
  EXPECT_EQ(state, 0);

  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  close(out[0]);
}

}  // namespace
}  // namespace brantel

// The link explains itself: brantel-cli against brantel-sim, helper
// processes and scripted pseudo-terminals, on a fake sysfs where it matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/last_port.h"
#include "fake_system.h"
#include "link/frame.h"
#include "pty_pair.h"
#include "e2e/process_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::RunProgram;
using test::ReadText;
using test::RunResult;
using test::SimOnPty;
using testing::Bytes;
using testing::PtyPair;
using testing::PtyResponder;

// Runs brantel-cli as a child process against simulators, scripted pseudo-terminals and a process
// holding a lock, then checks the reason it prints for each failed port, the port it remembers and
// the traffic it traces. LinkReasonsTest::Cli builds the command line; the child also inherits the
// fixture's environment, which points its settings, data and state into a scratch directory.
// FakeSystemTest adds a fake device tree, so that a run without --port finds only invented
// adapters. Simulators must be up before the CLI starts, because their device paths go on its
// command line. The COM numbers in the expected texts follow the order of those paths.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A process that holds `device` open and locked, as another serial program
// would; killed when the object goes.
class LockHolder {
 public:
  // The child locks the device before it writes its byte, so the byte's arrival proves that the
  // lock is held. A flock lock belongs to the open file and survives exec, so sleep goes on
  // holding it; opening the device with O_CLOEXEC would drop it there.
  explicit LockHolder(const std::string& device) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      // LOCK_NB makes the child exit at once if the device is already locked, instead of leaving
      // the parent waiting for its byte. _exit skips the exit handlers and stdio buffers copied
      // from the test process.
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      close(ready[0]);
      if (write(ready[1], "k", 1) != 1) _exit(1);
      // The name sleep ends up in the expected message. The 60 seconds bound the child's life if
      // the destructor never runs.
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(1);
    }
    // The parent's write end must be closed before the read. Otherwise a child that exits without
    // writing would leave read() blocked; now it returns 0 and ok_ stays false.
    close(ready[1]);
    char ch = 0;
    ok_ = read(ready[0], &ch, 1) == 1;
    close(ready[0]);
    // Until the exec has happened the process still has the test's name.
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    // At most 200 times 10 ms, so 2 seconds. The kernel ends comm with a newline, hence the one in
    // the comparison.
    for (int i = 0; i < 200 && ReadText(comm) != "sleep\n"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~LockHolder() {
    // The test for a positive pid matters: pid_ is -1 when the pipe or the fork failed, and
    // kill(-1) would signal every process the user may signal. waitpid then reaps the child, so no
    // zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Members are built in the order they are declared, so tmp_ must stay first: dir_ takes its path,
// and the overrides after it are made from dir_.
class LinkReasonsTest : public ::testing::Test {
 protected:
  RunResult Cli(std::vector<std::string> args, const std::vector<std::string>& ports,
                const std::vector<std::string>& prefix = {}) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    // This second insert lands in front of the first, which gives prefix, program, arguments. With
    // as_nobody and {"read"} the command becomes setpriv, its options, brantel-cli, read,
    // --data-dir and so on.
    args.insert(args.begin(), prefix.begin(), prefix.end());
    args.push_back("--data-dir");
    args.push_back((dir_ / "data").string());
    // One --port per entry, in the order given. An empty list adds none, and the CLI then looks
    // for ports itself.
    for (const std::string& port : ports) {
      args.push_back("--port");
      args.push_back(port);
    }
    return RunProgram(args);
  }

  test::TempDir tmp_{"brantel-link"};
  const fs::path dir_ = tmp_.path();
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
  test::ScopedEnv state_home_{"XDG_STATE_HOME", (dir_ / "state").string()};
  // A null value leaves the variable unset, so roots set in the developer's shell do not reach the
  // CLI. FakeSystemTest puts its own values over these in SetUp.
  test::ScopedEnv sysfs_{"BRANTEL_SYSFS_ROOT", nullptr};
  test::ScopedEnv procfs_{"BRANTEL_PROCFS_ROOT", nullptr};
  test::ScopedEnv devfs_{"BRANTEL_DEV_ROOT", nullptr};
};

// After "未连接上设备!", one line per port with the reason in plain words.
TEST_F(LinkReasonsTest, EveryPortTriedSaysWhy) {
  // Three ports, three different failures: a path that does not exist, a line that returns the
  // request, and one that stays quiet until the time-out.
  SimOnPty echo(dir_, {"--echo"});
  SimOnPty silent(dir_, {"--silent"});
  const RunResult result = Cli({"read"}, {"/dev/brantel-no-such-tty", echo.path(), silent.path()});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  const std::vector<std::string> lines = Lines(result.err);
  const auto at = std::find(lines.begin(), lines.end(), "未连接上设备!");
  ASSERT_NE(at, lines.end()) << result.err;
  const std::vector<std::string> expected = {
      "  COM1 /dev/brantel-no-such-tty: 设备不存在",
      "  COM2 " + echo.path() +
          ": 线路回显：收到的是发出的请求本身（接线或适配器把发送端接回了接收端）",
      "  COM3 " + silent.path() + ": 2 秒内无应答",
  };
  // Comparing everything after the headline also catches extra lines: three ports must give
  // exactly three reasons, in order.
  EXPECT_EQ(std::vector<std::string>(at + 1, lines.end()), expected) << result.err;
}

TEST_F(LinkReasonsTest, BadChecksumAndDeviceInUseAreNamed) {
  PtyPair bad;
  ASSERT_TRUE(bad.ok());
  Bytes reply = test::MakeFrame(Bytes(77, 0x01));
  const std::uint8_t good_sum = reply.back();
  // Adding one always yields a different byte, since FF wraps to 00 in the cast. The rest of the
  // frame stays as MakeFrame built it, so the checksum is its only fault.
  reply.back() = static_cast<std::uint8_t>(good_sum + 1);
  PtyResponder responder(bad.master(), [&](Bytes& pending) -> Bytes {
    // Bytes may arrive in pieces, so nothing is returned until a whole request of 35 bytes is
    // there, the length the trace test shows as TX 35. Clearing pending consumes that request.
    if (pending.size() < 35) return {};
    pending.clear();
    return reply;
  });
  PtyPair busy;
  ASSERT_TRUE(busy.ok());
  LockHolder holder(busy.device());
  ASSERT_TRUE(holder.ok());

  const RunResult result = Cli({"write", "通用防水型单路"}, {bad.device(), busy.device()});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  char sums[64];
  std::snprintf(sums, sizeof sums, "应为 %02X，收到 %02X", good_sum, reply.back());
  const std::vector<std::string> lines = Lines(result.err);
  // Needed before the indexing below: size() is unsigned, so size() - 3 on a shorter list would
  // wrap to a huge index. Counting from the end lets other lines come before the headline.
  ASSERT_GE(lines.size(), 3u) << result.err;
  EXPECT_EQ(lines[lines.size() - 3], "未连接上设备!");
  // The write's 6-byte answer test does not matter: the frame is refused first.
  EXPECT_EQ(lines[lines.size() - 2], "  COM1 " + bad.device() + ": 应答校验和错误: " + sums);
  // The message quotes the holder's pid and process name, which is why LockHolder waits until its
  // child is called sleep.
  EXPECT_EQ(lines.back(), "  COM2 " + busy.device() + ": 设备正被其他程序使用（进程 " +
                              std::to_string(holder.pid()) + " sleep）");
}

// A user outside the dialout group is told the fix.
TEST_F(LinkReasonsTest, PermissionDeniedNamesTheFix) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
  // The user, the group and the supplementary groups are all changed, so no membership inherited
  // from root can open the device.
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                              "--regid=nogroup", "--clear-groups"};
  const passwd* nobody = getpwnam("nobody");
  // getpwnam gives null for an unknown user. A build directory closed to nobody would stop the
  // program from starting at all, which says nothing about the message, so both cases skip.
  if (nobody == nullptr || !test::UserCanRun(nobody->pw_uid, BRANTEL_CLI_PATH)) {
    GTEST_SKIP() << "user nobody cannot reach " << BRANTEL_CLI_PATH;
  }
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // Mode 0600 with root as owner makes open() fail for nobody. Root itself passes such modes, so
  // the test cannot run the tool as root.
  ASSERT_EQ(chmod(pty.device().c_str(), 0600), 0);
  ASSERT_EQ(chown(pty.device().c_str(), 0, 0), 0);
  // nobody may use the test's directory for its data and state.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);

  const RunResult result = Cli({"read"}, {pty.device()}, as_nobody);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_TRUE(Contains(result.err, "未连接上设备!\n  COM1 " + pty.device() +
                                       ": 没有权限打开设备（修复: sudo usermod -aG dialout "
                                       "$USER ，然后重新登录）\n"))
      << result.err;
}

// The port that answered is tried first by the next run.
TEST_F(LinkReasonsTest, SecondRunGoesStraightToThePortThatAnswered) {
  SimOnPty echo(dir_, {"--echo"});
  SimOnPty sim(dir_, {"--type", "3"});
  const std::vector<std::string> ports = {"/dev/brantel-no-such-tty", echo.path(), sim.path()};
  const RunResult first = Cli({"read", "--verbose"}, ports);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The whole of stderr is compared: a run that succeeds at the third port prints its attempts but
  // no headline and no reasons for the first two.
  EXPECT_EQ(Lines(first.err), (std::vector<std::string>{"正在尝试 COM1 (/dev/brantel-no-such-tty)…",
                                                        "正在尝试 COM2 (" + echo.path() + ")…",
                                                        "正在尝试 COM3 (" + sim.path() + ")…"}));
  // What is remembered is the device path, not the COM number.
  EXPECT_EQ(LoadLastPort(dir_ / "state/brantel/last_port"), sim.path());

  const RunResult second = Cli({"read", "--verbose", "--trace"}, ports);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::vector<std::string> lines = Lines(second.err);
  const auto first_try = std::find_if(
      lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("正在尝试", 0) == 0; });
  ASSERT_NE(first_try, lines.end()) << second.err;
  // The remembered port is tried first but keeps the number of its place in the list, so it is
  // still COM3.
  EXPECT_EQ(*first_try, "正在尝试 COM3 (" + sim.path() + ")…") << second.err;
  // A single TX line shows that no request went out to the echo port on the way.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return Contains(l, "  TX "); }),
            1)
      << second.err;
  EXPECT_EQ(Lines(first.out)[0], Lines(second.out)[0]);

  // Without XDG_STATE_HOME the file lives under ~/.local/state.
  test::ScopedEnv no_state("XDG_STATE_HOME", nullptr);
  // HOME is the scratch directory, so the fallback path lies inside it. The file from the earlier
  // runs is under state/, so this run has to write a new one.
  ASSERT_EQ(Cli({"read"}, ports).exit_code, 0);
  EXPECT_EQ(LoadLastPort(dir_ / ".local/state/brantel/last_port"), sim.path());
}

TEST_F(LinkReasonsTest, TraceShowsFramesAndOutcomes) {
  SimOnPty sim(dir_, {"--type", "7", "--no-pacing"});
  const fs::path file = dir_ / "trace.txt";
  const RunResult result =
      Cli({"read", "--trace=" + file.string()}, {"/dev/brantel-no-such-tty", sim.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The mode must be exactly 0600: readable and writable by the owner, nothing for group or
  // others.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> lines = Lines(ReadText(file));
  // The five lines are the command heading, the missing device, the request, the reply and the
  // outcome.
  ASSERT_EQ(lines.size(), 5u) << ReadText(file);
  EXPECT_EQ(lines[0], "== read");
  // Times differ from run to run, so a line is searched for its fixed part and only the presence
  // of the millisecond column is checked.
  const auto matches = [](const std::string& line, const std::string& pattern) {
    return Contains(line, pattern) && Contains(line, " ms  ");
  };
  EXPECT_TRUE(matches(lines[1], "/dev/brantel-no-such-tty  -- no-such-device: 设备不存在"))
      << lines[1];
  // The two bytes after FF 55 count what follows them: 00 1F is 31, plus the 4 bytes up to there
  // makes 35. In the reply below, 00 4C is 76, which makes 80, and the later 07 is the simulator's
  // --type.
  EXPECT_TRUE(matches(lines[2], sim.path() + "  TX 35: FF 55 00 1F 02 00")) << lines[2];
  EXPECT_TRUE(matches(lines[2], " 58 29 06 FF FF FF ")) << lines[2];
  EXPECT_TRUE(matches(lines[3], sim.path() + "  RX 80: FF 55 00 4C 00 07 ")) << lines[3];
  EXPECT_TRUE(matches(lines[4], sim.path() + "  -- answer: 控制器应答")) << lines[4];

  // Appended, never truncated: a second run adds its own lines.
  ASSERT_EQ(Cli({"read", "--trace=" + file.string()}, {sim.path()}).exit_code, 0);
  // The second run names one port, so it adds four lines, heading, request, reply and outcome, to
  // the five already there.
  EXPECT_EQ(Lines(ReadText(file)).size(), 9u);

  // A link in the file's place is refused, its target untouched.
  const fs::path target = dir_ / "precious";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // CLI starts.
  std::ofstream(target) << "keep\n";
  fs::create_symlink(target, dir_ / "trace-link");
  // Taken before the run, so that an unchanged log afterwards proves the trace file is opened
  // before the port is used.
  const std::string log_before = sim.Log();
  const RunResult refused =
      Cli({"read", "--trace=" + (dir_ / "trace-link").string()}, {sim.path()});
  EXPECT_EQ(refused.exit_code, 5);
  EXPECT_TRUE(Contains(refused.err, "无法打开通信记录文件")) << refused.err;
  EXPECT_EQ(ReadText(target), "keep\n");
  EXPECT_EQ(sim.Log(), log_before) << "nothing is sent when the trace cannot be written";
}

// On a machine whose serial devices are a console, an adapter with a
// controller and one whose node is gone.
class FakeSystemTest : public LinkReasonsTest {
 protected:
  void SetUp() override {
    // The console's node is a plain file watched for any open.
    const fs::path console = dir_ / "console-node";
    // The file must be created before the watch is added, or this open would itself count as an
    // access to the console.
    std::ofstream(console) << "";
    // IN_NONBLOCK lets TearDown ask for events without waiting when there are none. IN_CLOEXEC
    // keeps the descriptor out of the child processes.
    console_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(console_watch_, 0);
    ASSERT_GE(inotify_add_watch(console_watch_, console.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY),
              0);
    sys_ = std::make_unique<test::FakeSystem>(dir_ / "root", "tty0 ttyS0",
                                              "ttyS0                -W- (EC  p a)    4:64");
    // ttyS0 is the console, and ttyS1 has no port behind it; the scan is expected to list neither.
    // The two USB adapters differ on purpose: ttyUSB0 leads to the simulator with its identity
    // filled in, ttyUSB1 has a dead node, no manufacturer and no serial number.
    sys_->Add({"ttyS0", test::FakeTty::kUart, console.string()});
    sys_->Add({"ttyS1", test::FakeTty::kUartWithoutPort, "/dev/brantel-no-such-tty"});
    sys_->Add({"ttyUSB0", test::FakeTty::kUsb, sim_.path(), "0403", "6001", "FTDI",
               "FT232R USB UART", "A10KZ3QX", "usb-FTDI_FT232R_USB_UART_A10KZ3QX-if00-port0"});
    sys_->Add({"ttyUSB1", test::FakeTty::kUsb, "/dev/brantel-no-such-tty", "1a86", "7523", "",
               "USB2.0-Serial"});
    const SystemRoots roots = sys_->roots();
    // These replace the null values set by the base fixture. Members of the derived class are
    // destroyed before those of the base, so the overrides are undone in reverse order.
    sysfs_env_ = std::make_unique<test::ScopedEnv>("BRANTEL_SYSFS_ROOT", roots.sysfs);
    devfs_env_ = std::make_unique<test::ScopedEnv>("BRANTEL_DEV_ROOT", roots.dev);
    procfs_env_ = std::make_unique<test::ScopedEnv>("BRANTEL_PROCFS_ROOT", roots.procfs);
  }
  void TearDown() override {
    // The test that names the console has already read and closed the watch itself.
    if (console_named_) return;
    // The console was never opened, read or written.
    char events[4096];
    // An empty event queue makes the non-blocking read return -1 with EAGAIN; a single open during
    // the test would give a positive count.
    EXPECT_EQ(read(console_watch_, events, sizeof events), -1) << "the console was opened";
    EXPECT_EQ(errno, EAGAIN);
    close(console_watch_);
  }

  int console_watch_ = -1;
  bool console_named_ = false;  // a test named the console with --port
  // Built with the fixture and so before SetUp, which needs its path for ttyUSB0.
  SimOnPty sim_{dir_, {"--type", "10", "--no-pacing"}};
  std::unique_ptr<test::FakeSystem> sys_;
  std::unique_ptr<test::ScopedEnv> sysfs_env_, devfs_env_, procfs_env_;
};

TEST_F(FakeSystemTest, ScanTellsAdaptersApart) {
  const RunResult result = Cli({"scan"}, {});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  const std::vector<std::string> expected = {
      "port\tdevice\tby_id\tusb_id\tmanufacturer\tproduct\tserial\toutcome\ttype\tmodel\treason",
      "COM1\t" + sys_->Dev("ttyUSB0") + "\t" +
          sys_->Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3QX-if00-port0") +
          "\t0403:6001\tFTDI\tFT232R USB UART\tA10KZ3QX\tanswer\t10\t锂电升压RM-7748\t-",
      "COM2\t" + sys_->Dev("ttyUSB1") +
          "\t-\t1a86:7523\t-\tUSB2.0-Serial\t-\tno-such-device\t-\t-\t设备不存在",
  };
  // Fields without a value are printed as "-", which keeps the number of columns the same in each
  // row. One port that answers is enough for exit code 0.
  EXPECT_EQ(lines, expected) << result.out;

  const RunResult json = Cli({"scan", "--format", "json"}, {});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["answered"], 1);
  // Stops the test before the indexing below, since reading past the end of a const JSON array is
  // undefined.
  ASSERT_EQ(doc["ports"].size(), 2u);
  const nlohmann::json& first = doc["ports"][0];
  EXPECT_EQ(first["port"], 1);
  EXPECT_EQ(first["device"], sys_->Dev("ttyUSB0"));
  EXPECT_EQ(first["usb_id"], "0403:6001");
  EXPECT_EQ(first["serial"], "A10KZ3QX");
  EXPECT_EQ(first["outcome"], "answer");
  EXPECT_EQ(first["type"], 10);
  EXPECT_EQ(first["model"], "锂电升压RM-7748");
  // JSON gives null where the table prints "-".
  EXPECT_TRUE(first["reason"].is_null());
  const nlohmann::json& second = doc["ports"][1];
  EXPECT_TRUE(second["by_id"].is_null());
  EXPECT_TRUE(second["manufacturer"].is_null());
  EXPECT_EQ(second["outcome"], "no-such-device");
  EXPECT_TRUE(second["type"].is_null());
  EXPECT_EQ(second["reason"], "设备不存在");
}

TEST_F(FakeSystemTest, ReadWithoutPortsSkipsTheConsoleAndNamesTheAdapter) {
  const RunResult read = Cli({"read"}, {});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(Contains(read.out, "当前控制器型号为：锂电升压RM-7748")) << read.out;

  // With the controller gone, the reasons name the adapters.
  fs::remove(sys_->Dev("ttyUSB0"));
  // Forgets the port that the first read stored, so the second run starts from the scan alone.
  fs::remove(dir_ / "state/brantel/last_port");
  const RunResult none = Cli({"read"}, {});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_TRUE(Contains(none.err, "未连接上设备!\n  COM1 " + sys_->Dev("ttyUSB0") +
                                     " [0403:6001 FTDI FT232R USB UART]: 设备不存在\n  COM2 " +
                                     sys_->Dev("ttyUSB1") +
                                     " [1a86:7523 USB2.0-Serial]: 设备不存在\n"))
      << none.err;
}

// An adapter pulled while the reply is awaited (here: its simulator ends,
// which hangs its terminal up as an unplugged adapter does) is named as
// disconnected, with the identity it had before the port was opened.
TEST_F(FakeSystemTest, AdapterPulledDuringAReadIsNamedAsDisconnected) {
  // Held by pointer so that the test can end the simulator at a chosen moment.
  auto pulled = std::make_unique<SimOnPty>(dir_, std::vector<std::string>{"--silent"});
  ASSERT_FALSE(pulled->path().empty());
  sys_->Add({"ttyUSB2", test::FakeTty::kUsb, pulled->path(), "0403", "6015", "FTDI",
             "FT230X Basic UART", "DK0B1"});
  const std::string device = sys_->Dev("ttyUSB2");
  test::Background read(dir_, {BRANTEL_CLI_PATH, "read", "--trace", "--data-dir", (dir_ / "data").string(),
                               "--port", device});
  // The log entry shows that the request has arrived and the CLI is waiting for a reply. Pulling
  // earlier could hit it before the open and give a different reason.
  ASSERT_TRUE(test::WaitUntil([&] { return Contains(pulled->Log(), "(not answered)"); }))
      << pulled->Log();
  const auto start = std::chrono::steady_clock::now();
  pulled.reset();
  EXPECT_EQ(read.Wait(), 3) << read.Err();
  // 1.5 seconds is less than the 2-second reply time-out, so passing means that the hang-up itself
  // ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
      << "waited for the reply time-out";
  EXPECT_TRUE(Contains(read.Err(), "未连接上设备!\n  COM1 " + device +
                                       " [0403:6015 FTDI FT230X Basic UART]: 设备已断开\n"))
      << read.Err();
  EXPECT_TRUE(Contains(read.Err(), device + "  -- disconnected: 设备已断开")) << read.Err();
}

TEST_F(FakeSystemTest, OnlyTheConsoleMeansAnEmptyScanList) {
  // With both adapters out of sysfs, only the console and the entry without a port are left.
  fs::remove_all(dir_ / "root/sys/class/tty/ttyUSB0");
  fs::remove_all(dir_ / "root/sys/class/tty/ttyUSB1");
  const RunResult none = Cli({"read"}, {});
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_TRUE(Contains(none.err,
                       "未连接上设备!\n  扫描列表中没有串口（系统控制台不参与扫描）；"
                       "用 --port DEV 指定串口\n"))
      << none.err;
  // --port may still name any device on purpose, the console's too; the
  // watch sees that open (so it would have seen any other).
  console_named_ = true;
  const RunResult named = Cli({"read"}, {sys_->Dev("ttyS0")});
  EXPECT_EQ(named.exit_code, 3);
  // The node is a plain file, so it cannot serve as a serial port. The system's own reason after
  // the colon is left unchecked.
  EXPECT_TRUE(Contains(named.err, "  COM1 " + sys_->Dev("ttyS0") + ": 无法打开设备: ")) << named.err;
  char events[4096];
  EXPECT_GT(read(console_watch_, events, sizeof events), 0);
  // Closed here because TearDown returns early once console_named_ is set.
  close(console_watch_);
}

TEST_F(LinkReasonsTest, ReportTakesPastedCapturesAndNamesRefusals) {
  const Bytes reply = test::MakeFrame({0x00});
  // In the first case two stray bytes precede FF 55, and the frame is so short that the byte read
  // as type code is its last one, AA, which is 170. In the last case 00 4E is 78, plus 4 makes the
  // 82 bytes declared, but only 6 are there.
  const struct {
    std::string input;
    int exit_code;
    std::string err;
  } cases[] = {
      {"RX: 0x00, 0x13, 0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA", 0,
       "跳过帧头 FF 55 之前的 2 字节\n报告为空: 型号代码 170 不在 1 到 10 之间\n"},
      {"ff:55:00:02:00:ab", 2, "帧被拒绝: 校验和错误: 应为 AA，实为 AB\n"},
      {"55 FF 00", 2, "帧被拒绝: 没有帧头 FF 55\n"},
      {"FF 55 00 4E 01 02", 2, "帧被拒绝: 帧太短: 6 字节，长度字段声明 82 字节\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult result = RunProgram({BRANTEL_CLI_PATH, "report"}, c.input);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // The whole of stderr is compared, so an additional warning would fail the case as well.
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace brantel

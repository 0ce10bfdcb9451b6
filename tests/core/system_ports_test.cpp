// Port enumeration, adapter descriptions, open failures and the state file
// that keeps the answering port across runs.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/last_port.h"
#include "fake_system.h"
#include "link/exchange.h"
#include "link/lock_holder.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "port_support.h"
#include "pty_pair.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::FakeSystem;
using test::FakeTty;

TEST(EnumerateSerialDevicesTest, SkipsConsolesAndUartsWithoutAPort) {
  const struct {
    const char* name;
    std::string active;    // class/tty/console/active
    std::string consoles;  // proc/consoles
    std::vector<std::string> listed;
  } cases[] = {
      {"console named by sysfs and procfs",
       "tty0 ttyS0",
       "ttyS0 -W- (EC p a) 4:64",
       {"ttyACM0", "ttyS1", "ttyUSB2", "ttyUSB10"}},
      {"console named by procfs only",
       "",
       "ttyS1 -W- (EC p a) 4:65",
       {"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}},
      {"USB console", "ttyUSB2", "", {"ttyACM0", "ttyS0", "ttyS1", "ttyUSB10"}},
      {"no console", "", "", {"ttyACM0", "ttyS0", "ttyS1", "ttyUSB2", "ttyUSB10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("brantel-sys");
    FakeSystem sys(dir.path(), c.active, c.consoles);
    sys.Add({"ttyS0", FakeTty::kUart});
    sys.Add({"ttyS1", FakeTty::kUart});
    sys.Add({"ttyS2", FakeTty::kUartWithoutPort});
    sys.Add({"ttyS3", FakeTty::kUartWithoutPort});
    sys.Add({"ttyUSB10", FakeTty::kUsb, "", "0403", "6001"});
    sys.Add({"ttyUSB2", FakeTty::kUsb, "", "1a86", "7523"});
    sys.Add({"ttyACM0", FakeTty::kUsb, "", "2341", "0043"});
    sys.Add({"tty5", FakeTty::kVirtual});
    std::vector<std::string> expected;
    for (const std::string& name : c.listed) expected.push_back(sys.Dev(name));
    EXPECT_EQ(EnumerateSerialDevices(sys.roots()), expected);
  }
}

// The devices are scanned when a command first needs a port, not when the
// program starts: an adapter plugged in after the window opened, before the
// first command, is found. The list then stays as it is for the run, so a
// port number keeps naming the same device.
TEST(EnumerateSerialDevicesTest, ScannedWhenFirstNeeded) {
  test::TempDir dir("brantel-sys");
  test::TempDir config("brantel-config");
  test::TempDir data("brantel-data");
  test::ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
  FakeSystem sys(dir.path(), "", "");
  AppOptions options;
  options.data_root = data.path();
  options.factory_code = "582906";
  options.roots = sys.roots();
  AppState app(options);

  sys.Add({"ttyUSB0", FakeTty::kUsb, "", "1a86", "7523"});
  EXPECT_EQ(app.port().PortCount(), 1);
  EXPECT_EQ(app.port().DeviceName(1), sys.Dev("ttyUSB0"));

  sys.Add({"ttyACM0", FakeTty::kUsb, "", "2341", "0043"});
  EXPECT_EQ(app.port().PortCount(), 1);
  EXPECT_EQ(app.port().DeviceName(1), sys.Dev("ttyUSB0"));
}

TEST(SerialPortTest, ScanListSourceRunsOnceWhenFirstNeeded) {
  int scans = 0;
  SerialPort port([&scans] {
    ++scans;
    return std::vector<std::string>{"/dev/a", "/dev/b"};
  });
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(port.PortCount(), 2);
  EXPECT_EQ(port.DeviceName(2), "/dev/b");
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(port.DeviceName(1), "/dev/a");
  EXPECT_EQ(port.DeviceName(3), "");
  EXPECT_EQ(scans, 1);
}

TEST(DescribeDeviceTest, NamesTheAdapterFromSysfs) {
  test::TempDir dir("brantel-sys");
  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  FakeSystem sys(dir.path(), "", "");
  sys.Add({"ttyUSB0", FakeTty::kUsb, pty.device(), "0403", "6001", "FTDI", "FT232R USB UART",
           "A10KZ3QX", "usb-FTDI_FT232R_USB_UART_A10KZ3QX-if00-port0"});
  sys.Add({"ttyUSB1", FakeTty::kUsb, "", "1a86", "7523", "", "USB Serial"});
  sys.Add({"ttyS1", FakeTty::kUart});

  const DeviceInfo usb = DescribeDevice(sys.Dev("ttyUSB0"), sys.roots());
  EXPECT_EQ(usb.usb_id, "0403:6001");
  EXPECT_EQ(usb.manufacturer, "FTDI");
  EXPECT_EQ(usb.product, "FT232R USB UART");
  EXPECT_EQ(usb.serial, "A10KZ3QX");
  EXPECT_EQ(usb.by_id, sys.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3QX-if00-port0"));
  EXPECT_EQ(usb.Adapter(), "0403:6001 FTDI FT232R USB UART");

  // No node in /dev: sysfs still names the adapter; no stable name.
  const DeviceInfo bare = DescribeDevice(sys.Dev("ttyUSB1"), sys.roots());
  EXPECT_EQ(bare.Adapter(), "1a86:7523 USB Serial");
  EXPECT_EQ(bare.serial, "");
  EXPECT_EQ(bare.by_id, "");

  EXPECT_EQ(DescribeDevice(sys.Dev("ttyS1"), sys.roots()).Adapter(), "");
  EXPECT_EQ(DescribeDevice(pty.device(), sys.roots()).Adapter(), "");

  // The port tells the same by port number, from the roots it was given.
  SerialPort port({sys.Dev("ttyUSB0"), sys.Dev("ttyUSB1"), sys.Dev("ttyS1")});
  port.set_roots(sys.roots());
  EXPECT_EQ(port.Adapter(1), "0403:6001 FTDI FT232R USB UART");
  EXPECT_EQ(port.Adapter(2), "1a86:7523 USB Serial");
  EXPECT_EQ(port.Adapter(3), "");
  EXPECT_EQ(port.Adapter(4), "");
}

TEST(OpenFailureTest, SaysWhyAPortDidNotOpen) {
  test::TempDir dir("brantel-open");
  const fs::path plain = dir.path() / "plain-file";
  std::ofstream(plain) << "x";
  const struct {
    std::string device;
    AttemptKind kind;
  } cases[] = {
      {"/dev/brantel-no-such-tty", AttemptKind::kNoSuchDevice},
      {(dir.path() / "missing-dir/tty").string(), AttemptKind::kNoSuchDevice},
      // A file that is no terminal opens but takes no line settings.
      {plain.string(), AttemptKind::kOpenFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    SerialPort port({c.device});
    PortAttempt attempt;
    const Status opened = OpenForAttempt(port, 1, 38400, attempt);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.message.rfind(c.device + ": ", 0), 0u) << opened.message;
    EXPECT_EQ(attempt.kind, c.kind) << AttemptKey(attempt.kind);
    EXPECT_FALSE(attempt.detail.empty());
    EXPECT_EQ(attempt.detail, opened.reason);
  }
  SerialPort empty;
  PortAttempt attempt;
  EXPECT_FALSE(OpenForAttempt(empty, 1, 38400, attempt));
  EXPECT_EQ(attempt.kind, AttemptKind::kNoSuchDevice);
}

// A helper process that holds the device locked, as another serial program
// would: the open fails as "in use" and names the holder.
TEST(OpenFailureTest, DeviceInUseNamesTheHolder) {
  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(pty.device().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    close(ready[0]);
    if (write(ready[1], "k", 1) != 1) _exit(1);
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  close(ready[1]);
  char ch = 0;
  ASSERT_EQ(read(ready[0], &ch, 1), 1);
  close(ready[0]);
  // Wait until the exec has renamed the process.
  DeviceHolder holder;
  for (int i = 0; i < 100 && holder.name != "sleep"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holder = FindDeviceHolder(pty.device());
  }
  EXPECT_EQ(holder.pid, child);
  EXPECT_EQ(holder.name, "sleep");

  SerialPort port({pty.device()});
  PortAttempt attempt;
  const Status opened = OpenForAttempt(port, 1, 38400, attempt);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.code, StatusCode::kBusy);
  EXPECT_EQ(attempt.kind, AttemptKind::kBusy);
  EXPECT_EQ(attempt.holder_pid, child);
  EXPECT_EQ(attempt.holder_name, "sleep");
  EXPECT_EQ(AttemptReason(attempt),
            "设备正被其他程序使用（进程 " + std::to_string(child) + " sleep）");

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(test::IsOk(port.Open(1, 38400)));
}

// Without a lock entry, the holder is found among the open descriptors of
// a (fake) process table.
TEST(LockHolderTest, FindsTheProcessThatHasTheDeviceOpen) {
  test::TempDir dir("brantel-proc");
  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const fs::path proc = dir.path();
  fs::create_directories(proc / "4242/fd");
  fs::create_directories(proc / "77/fd");
  std::ofstream(proc / "4242/comm") << "minicom\n";
  std::ofstream(proc / "locks") << "1: POSIX  ADVISORY  WRITE 99 00:05:123456789 0 EOF\n";
  fs::create_symlink("/dev/null", proc / "77/fd/0");
  fs::create_symlink(pty.device(), proc / "4242/fd/3");
  const DeviceHolder holder = FindDeviceHolder(pty.device(), proc.string());
  EXPECT_EQ(holder.pid, 4242);
  EXPECT_EQ(holder.name, "minicom");
  EXPECT_EQ(FindDeviceHolder("/dev/brantel-no-such-tty", proc.string()).pid, 0);
}

TEST(LastPortTest, KeepsTheDeviceAcrossRuns) {
  test::TempDir dir("brantel-state");
  const fs::path file = dir.path() / "state/brantel/last_port";
  EXPECT_EQ(LoadLastPort(file), "");
  ASSERT_TRUE(SaveLastPort(file, "/dev/ttyUSB3").ok);
  EXPECT_EQ(LoadLastPort(file), "/dev/ttyUSB3");
  ASSERT_TRUE(SaveLastPort(file, "/dev/ttyACM0").ok);
  EXPECT_EQ(LoadLastPort(file), "/dev/ttyACM0");
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing else is left in the directory (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(SaveLastPort(file, "").ok);
  EXPECT_FALSE(SaveLastPort(file, "a\nb").ok);
}

// A state folder that cannot be made (its parent is read-only) is named
// with the system's reason, not as a missing folder.
TEST(LastPortTest, AFolderThatCannotBeMadeIsNamedWithItsReason) {
  test::TempDir dir("brantel-state");
  const fs::path base = dir.path() / "state";
  fs::create_directories(base);
  // Owner-only read and search; root ignores modes, so it gets the
  // immutable flag as well, which binds it too.
  fs::permissions(base, fs::perms::owner_read | fs::perms::owner_exec);
  const int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool immutable = geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (geteuid() == 0 && !immutable) {
    close(fd);
    GTEST_SKIP() << "no way to make a folder read-only for root here";
  }
  const Status saved = SaveLastPort(base / "brantel/last_port", "/dev/ttyUSB0");
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
  fs::permissions(base, fs::perms::owner_all);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.message.find((base / "brantel").string()), std::string::npos) << saved.message;
  EXPECT_EQ(saved.message.find(std::strerror(ENOENT)), std::string::npos) << saved.message;
  EXPECT_NE(saved.message.find(std::strerror(immutable ? EPERM : EACCES)), std::string::npos)
      << saved.message;
}

TEST(LastPortTest, NeverFollowsALink) {
  test::TempDir dir("brantel-state");
  const fs::path outside = dir.path() / "outside";
  std::ofstream(outside) << "precious\n";
  const fs::path file = dir.path() / "brantel/last_port";
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file);
  // A link in the file's place is not read...
  EXPECT_EQ(LoadLastPort(file), "");
  // ...and is replaced, its target untouched.
  ASSERT_TRUE(SaveLastPort(file, "/dev/ttyUSB0").ok);
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(LoadLastPort(file), "/dev/ttyUSB0");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");

  // A directory link in the way is refused rather than followed.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir.path() / "linked");
  EXPECT_FALSE(SaveLastPort(dir.path() / "linked/last_port", "/dev/ttyUSB0").ok);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Not a regular file: nothing is read, nothing waits.
  const fs::path fifo = dir.path() / "fifo-dir/last_port";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadLastPort(fifo), "");
}

TEST(LastPortTest, DefaultFileFollowsXdgStateHome) {
  const struct {
    const char* xdg;
    const char* expected;
  } cases[] = {
      {"/x/state", "/x/state/brantel/last_port"},
      {nullptr, "/home/tester/.local/state/brantel/last_port"},
      {"relative", "/home/tester/.local/state/brantel/last_port"},
  };
  test::ScopedEnv home("HOME", "/home/tester");
  for (const auto& c : cases) {
    test::ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    EXPECT_EQ(DefaultLastPortFile(), c.expected);
  }
}

}  // namespace
}  // namespace brantel

// brantel-cli in a small QEMU guest (software emulation, no KVM needed),
// talking through the guest kernel's own 16550 UART driver and its FTDI USB
// serial driver to simulators on the host's pseudo-terminals:
//
//   guest /dev/ttyS0  first 16550    the kernel's console and the test's
//                                    command channel (a socket on the host)
//   guest /dev/ttyS1  second 16550   brantel-sim --type 1
//   guest /dev/ttyUSB FTDI (QEMU)    brantel-sim --type 7, serial kAnswering
//   guest /dev/ttyUSB FTDI (QEMU)    brantel-sim --silent, serial kSilent;
//                                    pulled with the monitor's device_del
//
// The guest is made by tests/qemu/make-guest from Debian's kernel and busybox
// packages (fetched once into the build's cache). The test is skipped, with
// the reason, only when QEMU is not installed or those packages cannot be
// fetched; any other trouble with the guest fails it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process_support.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- what the guest has and what the test expects of it --------------------

constexpr const char* kConsole = "/dev/ttyS0";  // never a controller: left out of scans
constexpr const char* kUart = "/dev/ttyS1";
constexpr const char* kAnsweringSerial = "BRT-QEMU-A";
constexpr const char* kSilentSerial = "BRT-QEMU-S";
constexpr const char* kSilentId = "ftdi_silent";  // the QEMU device that is pulled
// QEMU's USB serial adapter is an FTDI FT232 with its own strings.
constexpr const char* kFtdiUsbId = "0403:6001";
constexpr const char* kFtdiManufacturer = "QEMU";
constexpr const char* kFtdiProduct = "QEMU USB SERIAL";
constexpr int kUsbPorts = 2;

// Deadlines: the guest boots in well under a minute without KVM; one
// command takes a few seconds at most.
constexpr int kBootSeconds = 120;
constexpr int kCommandSeconds = 60;

std::string Quote(const std::string& word) { return "'" + word + "'"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& wanted) {
  for (const std::string& line : Lines(text)) {
    if (line == wanted) return true;
  }
  return false;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The trace's stamp of the first line containing `part` ("  2003 ms  ..."),
// or nothing.
std::optional<long> TraceStamp(const std::string& trace, const std::string& part) {
  for (const std::string& line : Lines(trace)) {
    if (!Contains(line, part)) continue;
    std::istringstream words(line);
    long ms = 0;
    std::string unit;
    if (words >> ms >> unit && unit == "ms") return ms;
  }
  return std::nullopt;
}

// A connected Unix stream socket, retried until `seconds` have passed (QEMU
// makes its sockets when it starts).
int ConnectUnix(const fs::path& path, int seconds) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path.c_str());
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    usleep(20000);
  }
  return -1;
}

// Reads from `fd` into `buffer` until it holds `marker` after `from`; false
// at the deadline or when the peer closes.
bool ReadUntil(int fd, std::string& buffer, const std::string& marker,
               Clock::time_point deadline, std::size_t from = 0) {
  while (buffer.find(marker, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\r') buffer += chunk[i];  // the console's line ends
    }
  }
  return true;
}

struct GuestResult {
  bool finished = false;
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string console;  // everything the console showed, for failure messages
};

// The guest and the simulators behind its ports.
class Guest {
 public:
  explicit Guest(const fs::path& dir) : dir_(dir) {}
  ~Guest() {
    if (console_ >= 0) close(console_);
  }

  // Makes the guest's files. Empty on success; else why, and *skip says
  // whether that is a reason to skip rather than a failure.
  std::string Make(bool* skip) {
    *skip = false;
    if (access(QemuPath().c_str(), X_OK) != 0) {
      *skip = true;
      return QemuPath() + " is not installed (scripts/setup installs qemu-system-x86)";
    }
    const test::RunResult made = test::Run(
        {{"/bin/bash", BRANTEL_MAKE_GUEST, BRANTEL_QEMU_CACHE, dir_.string(), BRANTEL_CLI_PATH},
         "",
         {},
         std::nullopt,
         600});
    if (made.exit_code == 0) return "";
    *skip = made.exit_code == 77;
    return "make-guest exited with " + std::to_string(made.exit_code) + ": " + made.err;
  }

  // Starts the simulators and boots the guest; empty on success, else why.
  std::string Start() {
    uart_sim_ = std::make_unique<test::SimOnPty>(dir_, std::vector<std::string>{"--type", "1"});
    usb_sim_ = std::make_unique<test::SimOnPty>(dir_, std::vector<std::string>{"--type", "7"});
    silent_sim_ = std::make_unique<test::SimOnPty>(dir_, std::vector<std::string>{"--silent"});
    for (const auto* sim : {uart_sim_.get(), usb_sim_.get(), silent_sim_.get()}) {
      if (sim->path().empty()) return "brantel-sim did not start: " + sim->Log();
    }
    const fs::path console = dir_ / "console.sock";
    monitor_path_ = dir_ / "monitor.sock";
    const std::vector<std::string> args = {
        QemuPath(), "-accel", "tcg", "-m", "256", "-smp", "1", "-nodefaults", "-no-user-config",
        "-display", "none", "-no-reboot", "-kernel", (dir_ / "vmlinuz").string(), "-initrd",
        (dir_ / "initramfs.cpio").string(), "-append",
        // no_timer_check: on a busy host the emulated CPU is too slow for
        // the kernel's check of the IO-APIC timer, which then panics.
        "console=ttyS0 quiet loglevel=1 panic=-1 no_timer_check usb_ports=" +
            std::to_string(kUsbPorts),
        // The console waits for the test to connect, so no output is lost.
        "-chardev", "socket,id=console,path=" + console.string() + ",server=on,wait=on",
        "-serial", "chardev:console",
        "-chardev", "serial,id=uart,path=" + uart_sim_->path(), "-serial", "chardev:uart",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", "serial,id=usb,path=" + usb_sim_->path(),
        "-device", "usb-serial,bus=xhci.0,port=1,chardev=usb,always-plugged=on,serial=" +
            std::string(kAnsweringSerial),
        "-chardev", "serial,id=silent,path=" + silent_sim_->path(),
        "-device", "usb-serial,bus=xhci.0,port=2,chardev=silent,always-plugged=on,id=" +
            std::string(kSilentId) + ",serial=" + kSilentSerial,
        "-monitor", "unix:" + monitor_path_.string() + ",server=on,wait=off"};
    qemu_ = std::make_unique<test::Background>(dir_, args);
    console_ = ConnectUnix(console, 15);
    if (console_ < 0) return "no console socket; QEMU said: " + qemu_->Err();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kBootSeconds);
    if (!ReadUntil(console_, console_text_, "@@ready", deadline) ||
        !ReadUntil(console_, console_text_, "@@\n", deadline, console_text_.find("@@ready") + 2)) {
      return "the guest did not come up; console:\n" + console_text_ + "\nQEMU said: " +
             qemu_->Err();
    }
    const std::string ready = "@@ready " + std::to_string(kUsbPorts) + "@@";
    if (!Contains(console_text_, ready)) {
      return "the guest did not find both USB serial adapters:\n" + console_text_;
    }
    console_text_.clear();
    return "";
  }

  // Sends one shell command line to the guest without waiting for it.
  bool Send(const std::string& command) {
    const std::string line = command + "\n";
    return write(console_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // Collects the output and exit code of the command sent last.
  GuestResult Finish(int seconds = kCommandSeconds) {
    GuestResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    if (!ReadUntil(console_, console_text_, "@@rc=", deadline)) {
      result.console = console_text_;
      console_text_.clear();
      return result;
    }
    if (!ReadUntil(console_, console_text_, "@@\n", deadline, console_text_.find("@@rc=") + 5)) {
      result.console = console_text_;
      return result;
    }
    // "@@stdout@@\n<out>\n@@stderr@@\n<err>\n@@rc=N@@\n"
    const std::string text = console_text_;
    const std::size_t out_at = text.find("@@stdout@@\n");
    const std::size_t err_at = text.find("\n@@stderr@@\n");
    const std::size_t rc_at = text.find("\n@@rc=");
    result.console = text;
    console_text_ = text.substr(text.find("@@\n", rc_at + 6) + 3);
    if (out_at == std::string::npos || err_at == std::string::npos || err_at < out_at) {
      return result;
    }
    result.out = text.substr(out_at + 11, err_at - out_at - 11);
    result.err = text.substr(err_at + 12, rc_at - err_at - 12);
    result.exit_code = std::atoi(text.c_str() + rc_at + 6);
    result.finished = true;
    return result;
  }

  GuestResult Run(const std::string& command, int seconds = kCommandSeconds) {
    if (!Send(command)) return {};
    return Finish(seconds);
  }

  // brantel-cli in the guest with `args`, each quoted for the guest's shell.
  GuestResult Cli(const std::vector<std::string>& args) {
    std::string line = CliCommand();
    for (const std::string& arg : args) line += " " + Quote(arg);
    return Run(line);
  }

  // The command that starts brantel-cli in the guest. A sanitizer build
  // takes the host's sanitizer options along, with the leak suppressions
  // make-guest copied into the guest.
  static std::string CliCommand() {
    std::string line;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') line += std::string(name) + "=" + Quote(value) + " ";
    }
    if (std::getenv("LSAN_OPTIONS") != nullptr) {
      line += "LSAN_OPTIONS=suppressions=/etc/lsan.supp:print_suppressions=0 ";
    }
    return line + "brantel-cli";
  }

  // One command to the QEMU monitor; its answer.
  std::string Monitor(const std::string& command) {
    const int fd = ConnectUnix(monitor_path_, 5);
    if (fd < 0) return "(no monitor)";
    std::string text;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    ReadUntil(fd, text, "(qemu) ", deadline);
    const std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      close(fd);
      return "(monitor write failed)";
    }
    const std::size_t from = text.size();
    ReadUntil(fd, text, "(qemu) ", deadline, from);
    close(fd);
    return text.substr(from);
  }

  test::SimOnPty& silent_sim() { return *silent_sim_; }

 private:
  static std::string QemuPath() {
    const char* path = std::getenv("BRANTEL_QEMU");
    return path != nullptr && *path != '\0' ? path : "/usr/bin/qemu-system-x86_64";
  }

  fs::path dir_;
  fs::path monitor_path_;
  std::unique_ptr<test::SimOnPty> uart_sim_, usb_sim_, silent_sim_;
  std::unique_ptr<test::Background> qemu_;  // declared after the simulators: ends first
  int console_ = -1;
  std::string console_text_;
};

class KernelDriversTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Any open of the host's own serial devices during the run shows here.
    host_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}) {
      if (access(name, F_OK) == 0) inotify_add_watch(host_watch_, name, IN_OPEN);
    }
    dir_ = new test::TempDir("brantel-qemu");
    guest_ = new Guest(dir_->path());
    const Clock::time_point start = Clock::now();
    bool skip = false;
    problem_ = guest_->Make(&skip);
    skip_ = skip;
    if (problem_.empty()) problem_ = guest_->Start();
    boot_seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
    if (!problem_.empty()) return;
    // Which adapter is which, from the guest's sysfs (not from the tool).
    const GuestResult names =
        guest_->Run("for t in /sys/class/tty/ttyUSB*; do "
                    "echo \"${t##*/} $(cat $t/device/../../serial)\"; done");
    for (const std::string& line : Lines(names.out)) {
      std::istringstream words(line);
      std::string tty, serial;
      if (words >> tty >> serial) usb_device_[serial] = "/dev/" + tty;
    }
    if (usb_device_.count(kAnsweringSerial) == 0 || usb_device_.count(kSilentSerial) == 0) {
      problem_ = "the guest's USB serial ports do not carry the expected serial numbers:\n" +
                 names.console;
    }
  }

  static void TearDownTestSuite() {
    delete guest_;
    guest_ = nullptr;
    delete dir_;
    dir_ = nullptr;
    char events[4096];
    const ssize_t n = read(host_watch_, events, sizeof events);
    EXPECT_LE(n, 0) << "a host serial device (/dev/ttyS*) was opened during the test";
    close(host_watch_);
  }

  void SetUp() override {
    if (skip_) GTEST_SKIP() << problem_;
    ASSERT_TRUE(problem_.empty()) << problem_;
    RecordProperty("guest_start_seconds", std::to_string(boot_seconds_));
  }

  static std::string Usb(const char* serial) { return usb_device_.at(serial); }
  static std::string Adapter() {
    return std::string(kFtdiUsbId) + " " + kFtdiManufacturer + " " + kFtdiProduct;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline Guest* guest_ = nullptr;
  static inline std::string problem_;
  static inline bool skip_ = false;
  static inline double boot_seconds_ = 0;
  static inline std::map<std::string, std::string> usb_device_;
  static inline int host_watch_ = -1;
};

TEST_F(KernelDriversTest, ScanListsBothPortsWithTheirIdentityAndSkipsTheConsole) {
  const GuestResult scan = guest_->Cli({"scan", "--format", "json"});
  ASSERT_TRUE(scan.finished) << scan.console;
  EXPECT_EQ(scan.exit_code, 0) << scan.err;
  const nlohmann::json doc = nlohmann::json::parse(scan.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << scan.out;

  struct Expected {
    std::string device;
    nlohmann::json usb_id, manufacturer, product, serial;
    std::string outcome;
    nlohmann::json type;
  };
  const Expected expected[] = {
      {kUart, nullptr, nullptr, nullptr, nullptr, "answer", 1},
      {Usb(kAnsweringSerial), kFtdiUsbId, kFtdiManufacturer, kFtdiProduct, kAnsweringSerial,
       "answer", 7},
      {Usb(kSilentSerial), kFtdiUsbId, kFtdiManufacturer, kFtdiProduct, kSilentSerial, "timeout",
       nullptr},
  };
  ASSERT_EQ(doc["ports"].size(), std::size(expected)) << scan.out;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.device);
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& port : doc["ports"]) {
      if (port["device"] == e.device) found = &port;
    }
    ASSERT_NE(found, nullptr) << scan.out;
    EXPECT_EQ((*found)["usb_id"], e.usb_id);
    EXPECT_EQ((*found)["manufacturer"], e.manufacturer);
    EXPECT_EQ((*found)["product"], e.product);
    EXPECT_EQ((*found)["serial"], e.serial);
    EXPECT_EQ((*found)["outcome"], e.outcome);
    EXPECT_EQ((*found)["type"], e.type);
  }
  for (const nlohmann::json& port : doc["ports"]) {
    EXPECT_NE(port["device"], kConsole) << "the console was scanned";
  }
}

TEST_F(KernelDriversTest, ReadAndVerifiedWriteWorkOnBothDrivers) {
  const struct {
    std::string device;
    std::string model_line;  // in the read's report
    std::vector<std::string> write;
    std::vector<std::string> settings;  // in the read-back after the write
  } cases[] = {
      {kUart, "当前控制器型号为：通用防水型单路", {"通用防水型单路", "1011=6.50"},
       {"setting.lamp_on_voltage=6.50"}},
      {Usb(kAnsweringSerial), "当前控制器型号为：MPPT恒流一体机升压型",
       {"MPPT系列", "1020=120", "1021=450"},
       {"setting.seg1_minutes=120", "setting.seg1_current=450"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const GuestResult read = guest_->Cli({"read", "--port", c.device});
    ASSERT_TRUE(read.finished) << read.console;
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_TRUE(HasLine(read.out, c.model_line)) << read.out;

    std::vector<std::string> write = {"write"};
    write.insert(write.end(), c.write.begin(), c.write.end());
    write.insert(write.end(), {"--verify", "--port", c.device});
    const GuestResult written = guest_->Cli(write);
    ASSERT_TRUE(written.finished) << written.console;
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_TRUE(HasLine(written.err, "写入成功!")) << written.err;
    EXPECT_FALSE(Contains(written.err, "校验不一致")) << written.err;

    const GuestResult back = guest_->Cli({"read", "--format", "kv", "--port", c.device});
    ASSERT_TRUE(back.finished) << back.console;
    EXPECT_EQ(back.exit_code, 0) << back.err;
    for (const std::string& setting : c.settings) {
      EXPECT_TRUE(HasLine(back.out, setting)) << setting << "\n" << back.out;
    }
  }
}

TEST_F(KernelDriversTest, SilentPortTimesOutAtTwoSeconds) {
  const std::string device = Usb(kSilentSerial);
  const GuestResult read = guest_->Cli({"read", "--trace", "--port", device});
  ASSERT_TRUE(read.finished) << read.console;
  EXPECT_EQ(read.exit_code, 3) << read.err;
  EXPECT_TRUE(Contains(read.err, "  COM1 " + device + " [" + Adapter() + "]: 2 秒内无应答"))
      << read.err;
  const std::optional<long> sent = TraceStamp(read.err, device + "  TX 35:");
  const std::optional<long> ended = TraceStamp(read.err, device + "  -- timeout: ");
  ASSERT_TRUE(sent && ended) << read.err;
  EXPECT_GE(*ended - *sent, 2000) << read.err;
  EXPECT_LT(*ended - *sent, 2500) << read.err;
}

// Last: the adapter is gone afterwards.
TEST_F(KernelDriversTest, PulledAdapterEndsTheCommandAsDisconnected) {
  const std::string device = Usb(kSilentSerial);
  const std::string request = "(not answered)";
  const int before = test::Count(guest_->silent_sim().Log(), request);
  ASSERT_TRUE(guest_->Send(Guest::CliCommand() + " read --trace --port " + device));
  ASSERT_TRUE(test::WaitUntil(
      [&] { return test::Count(guest_->silent_sim().Log(), request) > before; }))
      << "the request did not reach the simulator";
  const Clock::time_point pulled = Clock::now();
  const std::string answer = guest_->Monitor(std::string("device_del ") + kSilentId);
  const GuestResult read = guest_->Finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - pulled).count();
  RecordProperty("seconds_from_pull_to_exit", std::to_string(seconds));
  ASSERT_TRUE(read.finished) << read.console << "\nmonitor: " << answer;
  EXPECT_EQ(read.exit_code, 3) << read.err;
  EXPECT_TRUE(Contains(read.err, "  COM1 " + device + " [" + Adapter() + "]: 设备已断开"))
      << read.err;
  // Ended by the pull, not by the reply time-out.
  const std::optional<long> sent = TraceStamp(read.err, device + "  TX 35:");
  const std::optional<long> ended = TraceStamp(read.err, device + "  -- disconnected: 设备已断开");
  ASSERT_TRUE(sent && ended) << read.err;
  EXPECT_LT(*ended - *sent, 2000) << read.err;

  // The adapter is gone from the guest, and from the next scan.
  const GuestResult scan = guest_->Cli({"scan"});
  ASSERT_TRUE(scan.finished) << scan.console;
  EXPECT_FALSE(Contains(scan.out, kSilentSerial)) << scan.out;
}

}  // namespace
}  // namespace brantel

// A `brantel-cli read` against the bare yardstick (bench/bare/bare_read.cpp)
// that only opens the pty, sends the 35-byte request and waits for the
// reply: both run as fresh processes against the same simulated controller,
// alternately, so load on the machine falls on both alike. Printed: the
// median wall time of each, from the start of the process to its exit, with
// the controller answering at once and answering at the line's 38400 baud.
// The goal is a read at most 1.2 times the yardstick. A second row runs the
// read with a central log configured whose server is not there: the tool
// then starts its sending program (brantel-central, which loads libpq), and
// the row shows what that costs on top. Given the path of another
// brantel-cli (an earlier build, say), it runs in the same rounds and is
// printed beside, so a change is measured against what it replaces.
// Usage: cli_read_bench [OTHER_BRANTEL_CLI]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "link/factory_code.h"
#include "link/frame.h"
#include "sim/controller_sim.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall seconds of one run of `args` with its output discarded; -1 when it
// does not end with exit code 0.
double TimeRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brantel;
  char pattern[] = "/tmp/brantel-cli-read-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  // The tool's settings, state and data in a private place.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const FrameBuffer request =
      BuildReadFrame(*PackFactoryCode(kDefaultStartCode), kNoNewCode);
  std::string hex;
  for (std::size_t i = 0; i < kReadFrameLength; ++i) hex += HexByte(request[i]);

  const std::string other_cli = argc > 1 ? argv[1] : "";
  constexpr int kRuns = 40;
  std::printf("brantel-cli read against a bare open-send-receive, %ld cores, median of %d "
              "alternating runs each\n",
              sysconf(_SC_NPROCESSORS_ONLN), kRuns);
  int failures = 0;
  for (const int byte_us : {0, 260}) {
    ControllerSimOptions options;
    options.byte_time = std::chrono::microseconds(byte_us);
    ControllerSim sim(options);
    if (!sim.Start()) return 1;
    const std::vector<std::string> bare = {BRANTEL_BARE_READ_PATH, sim.slave_path(), hex};
    const std::vector<std::string> cli = {BRANTEL_CLI_PATH, "read", "--port", sim.slave_path(),
                                          "--data-dir", (dir / "data").string(), "--lang", "en"};
    // The other program keeps its log apart: each finds the files it left.
    std::vector<std::string> other = cli;
    if (!other_cli.empty()) other[0] = other_cli;
    other[5] = (dir / "data-other").string();
    // A server address with nothing behind it: the connection fails at once,
    // and the records wait in that log's outbox.
    std::vector<std::string> central = cli;
    central[5] = (dir / "data-central").string();
    central.insert(central.end(),
                   {"--log-db", "host=" + (dir / "no-server").string() + " dbname=x user=x"});
#ifdef BRANTEL_BARE_READ_PQ_PATH
    std::vector<std::string> bare_pq = bare;
    bare_pq[0] = BRANTEL_BARE_READ_PQ_PATH;
#endif
    std::vector<double> bare_times, cli_times, other_times, bare_pq_times, central_times;
    for (int i = 0; i < 3; ++i) {  // warm the caches and create the log
      TimeRun(bare);
      TimeRun(cli);
      if (!other_cli.empty()) TimeRun(other);
      TimeRun(central);
    }
    for (int i = 0; i < kRuns; ++i) {
      const double b = TimeRun(bare);
      const double c = TimeRun(cli);
      const double o = other_cli.empty() ? 0 : TimeRun(other);
      const double z = TimeRun(central);
#ifdef BRANTEL_BARE_READ_PQ_PATH
      const double p = TimeRun(bare_pq);
#else
      const double p = 0;
#endif
      if (b < 0 || c < 0 || o < 0 || p < 0 || z < 0) {
        ++failures;
        continue;
      }
      central_times.push_back(z);
      bare_times.push_back(b);
      cli_times.push_back(c);
      other_times.push_back(o);
      bare_pq_times.push_back(p);
    }
    if (bare_times.empty()) {
      std::printf("reply at %d us a byte: no run succeeded\n", byte_us);
      continue;
    }
    const double b = Median(bare_times) * 1e3;
    const double c = Median(cli_times) * 1e3;
    std::printf("reply at %3d us a byte: bare %6.2f ms, brantel-cli read %6.2f ms, ratio %.2f "
                "(goal <= 1.20)%s\n",
                byte_us, b, c, c / b, c / b <= 1.2 ? "" : "  ABOVE GOAL");
    const double z = Median(central_times) * 1e3;
    std::printf("                       with a central log configured (sender started, no "
                "server) %6.2f ms, ratio %.2f\n",
                z, z / b);
#ifdef BRANTEL_BARE_READ_PQ_PATH
    const double p = Median(bare_pq_times) * 1e3;
    std::printf("                       bare with libpq loaded %6.2f ms, ratio %.2f\n", p, p / b);
#endif
    if (!other_cli.empty()) {
      const double o = Median(other_times) * 1e3;
      std::printf("                       other brantel-cli read %6.2f ms, ratio %.2f\n", o,
                  o / b);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (failures > 0) std::printf("%d runs failed\n", failures);
  return failures > 0 ? 1 : 0;
}

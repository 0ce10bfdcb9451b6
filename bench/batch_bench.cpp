// The batch station with 1, 4 and 16 simulated controllers on their own
// ports, each paced like a real 38400-baud line: the time to commission all
// of them (detect, write, read back and compare), the time per controller,
// and the ratio to a single port. N ports should take about as long as one.
// Three lines are measured: replies paced only, both directions paced, and
// both directions behind a USB adapter's 16 ms latency timer. The runs of
// every line and port count alternate, so a busy moment of the machine
// spreads over all of them instead of spoiling one figure.
//
// Where the time goes: each row also gives the CPU the whole process used
// (the station's workers and every simulated controller run in it) in cores,
// and the header the time the bytes of one controller's exchanges take on
// the wire alone. The simulators keep the line's clock (a late wake-up does
// not slow the bytes after it), so what a row adds above the wire time is
// the station's and the machine's.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/sim_socket.h"
#include "app/app_state.h"
#include "app/write_flow.h"
#include "commissioning/batch.h"
#include "link/frame.h"
#include "sim/sim_engine.h"

namespace {

using namespace brantel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Line {
  const char* name;
  bool pace_requests;
  std::chrono::milliseconds latency;
};

// CPU time (user and system) this process has used so far, in seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
  double seconds = -1;  // until every controller has a result; -1 on failure
  double cpu = 0;       // the process's CPU use meanwhile, in cores
  double work = 0;      // a controller's own time, found to result, averaged
};

Run RunOnce(const fs::path& dir, const BatchJob& job, int ports, const Line& line) {
  std::vector<std::unique_ptr<test::SimSocket>> sockets;
  std::vector<std::string> paths;
  for (int p = 0; p < ports; ++p) {
    ControllerSimOptions sim;
    sim.type_code = job.request.block[0];  // paced at the default 260 us a byte
    sim.pace_requests = line.pace_requests;
    sim.latency_timer = line.latency;
    const fs::path link = dir / ("port" + std::to_string(p));
    sockets.push_back(std::make_unique<test::SimSocket>(link, sim));
    if (!sockets.back()->Plug()) return {};
    paths.push_back(link.string());
  }
  LabelQueue labels;
  BatchOptions options;
  options.stop_after = ports;
  BatchStation station(job, paths, labels, options);
  // The run's time is until the last controller has its result: workers
  // that finished earlier may be half-way through a probe for the next
  // controller when the station stops, which Wait() then sits out.
  double work = 0;  // the sink is called serialised
  Clock::time_point last_result;
  station.set_event_sink([&](const BatchEvent& event) {
    if (event.state != BatchState::kPassed) return;
    work += event.seconds;
    last_result = Clock::now();
  });
  const double cpu_start = CpuSeconds();
  const Clock::time_point start = Clock::now();
  station.Start();
  station.Wait();
  const double seconds = std::chrono::duration<double>(last_result - start).count();
  // In cores: over the whole run, the station's stop included.
  const double cpu = (CpuSeconds() - cpu_start) /
                     std::chrono::duration<double>(Clock::now() - start).count();
  const BatchCounts counts = station.counts();
  if (counts.passed != ports) return {};
  return {seconds, cpu, work / ports};
}

}  // namespace

int main() {
  char pattern[] = "/tmp/brantel-batch-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;

  AppOptions app_options;
  app_options.data_root = dir / "data";
  app_options.ports = {"/nonexistent"};
  AppState app(app_options);
  PageState* page = app.PageByClass("UserDlg_QS_DanLu");
  BatchJob job;
  job.request = *PrepareWrite(WriteSource{*page, "通用防水型单路", app.current_code, kNoNewCode,
                                          /*saved=*/false},
                              nullptr)
                     .request;
  job.verify = true;

  constexpr int kRepeats = 5;
  const Line kLines[] = {
      {"replies paced", false, std::chrono::milliseconds(0)},
      {"both ways paced", true, std::chrono::milliseconds(0)},
      {"both ways + 16 ms USB latency", true, std::chrono::milliseconds(16)},
  };
  const int kPorts[] = {1, 4, 16};
  constexpr int kLineCount = sizeof kLines / sizeof kLines[0];
  constexpr int kPortCounts = sizeof kPorts / sizeof kPorts[0];
  // One controller's bytes on the wire: the station's probe that finds it,
  // the check read, the write and the read-back, each request and its reply.
  FrameBuffer read_reply{};
  const std::size_t reply_bytes =
      BuildSimReadReply(DefaultSimBlock(job.request.block[0], false), 0, read_reply);
  const std::size_t wire_bytes = 3 * (kReadFrameLength + reply_bytes) + kWriteFrameLength +
                                 kWriteReplyLength;
  const double byte_ms = ControllerSimOptions{}.byte_time.count() / 1000.0;
  const double probe_ms = (kReadFrameLength + reply_bytes) * byte_ms;
  std::printf("batch station, detect + write + verify, 38400-baud pacing, median of %d "
              "alternating runs, %u cores\n"
              "wire time of one controller's exchanges: %zu bytes, %.1f ms (the probe that "
              "finds it %.1f ms, then check, write and read-back %.1f ms: its 'work')\n",
              kRepeats, std::thread::hardware_concurrency(), wire_bytes, wire_bytes * byte_ms,
              probe_ms, wire_bytes * byte_ms - probe_ms);
  std::vector<double> runs[kLineCount][kPortCounts];
  std::vector<double> cpus[kLineCount][kPortCounts];
  std::vector<double> works[kLineCount][kPortCounts];
  int status = 0;
  for (int r = 0; r < kRepeats && status == 0; ++r) {
    for (int l = 0; l < kLineCount && status == 0; ++l) {
      for (int p = 0; p < kPortCounts; ++p) {
        const Run run = RunOnce(dir, job, kPorts[p], kLines[l]);
        const double seconds = run.seconds;
        if (seconds < 0) {
          std::printf("%s, %d ports: failed\n", kLines[l].name, kPorts[p]);
          status = 1;
          break;
        }
        runs[l][p].push_back(seconds);
        cpus[l][p].push_back(run.cpu);
        works[l][p].push_back(run.work);
      }
    }
  }
  for (int l = 0; l < kLineCount && status == 0; ++l) {
    std::printf("\n%s\n%8s %12s %16s %14s %14s %12s %12s\n", kLines[l].name, "ports",
                "total (ms)", "per ctrl (ms)", "vs 1 port", "spread (ms)", "CPU (cores)",
                "work (ms)");
    double single = 0;
    for (int p = 0; p < kPortCounts; ++p) {
      std::vector<double>& times = runs[l][p];
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      if (p == 0) single = median;
      std::vector<double>& load = cpus[l][p];
      std::sort(load.begin(), load.end());
      std::vector<double>& work = works[l][p];
      std::sort(work.begin(), work.end());
      std::printf("%8d %12.1f %16.1f %13.2fx %14.1f %12.2f %12.1f\n", kPorts[p], median * 1000,
                  median * 1000 / kPorts[p], single > 0 ? median / single : 0.0,
                  (times.back() - times.front()) * 1000, load[load.size() / 2],
                  work[work.size() / 2] * 1000);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}

// The batch station with 1, 4 and 16 simulated controllers on their own
// ports, each paced like a real 38400-baud line: the time to commission all
// of them (detect, write, read back and compare), the time per controller,
// and the ratio to a single port. N ports should take about as long as one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "../tests/sim_socket.h"
#include "app/app_state.h"
#include "commissioning/batch.h"
#include "controller/verify.h"

namespace {

using namespace brantel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds until every one of `ports` controllers has a result; -1 on failure.
double RunOnce(const fs::path& dir, const BatchJob& job, int ports) {
  std::vector<std::unique_ptr<test::SimSocket>> sockets;
  std::vector<std::string> paths;
  for (int p = 0; p < ports; ++p) {
    ControllerSimOptions sim;
    sim.type_code = job.block[0];  // paced at the default 260 us a byte
    const fs::path link = dir / ("port" + std::to_string(p));
    sockets.push_back(std::make_unique<test::SimSocket>(link, sim));
    if (!sockets.back()->Plug()) return -1;
    paths.push_back(link.string());
  }
  LabelQueue labels;
  BatchOptions options;
  options.stop_after = ports;
  BatchStation station(job, paths, labels, options);
  const Clock::time_point start = Clock::now();
  station.Start();
  station.Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const BatchCounts counts = station.counts();
  return counts.passed == ports ? seconds : -1;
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
  page->CollectParams(false);
  BatchJob job;
  job.block = page->block();
  job.model = "通用防水型单路";
  job.page_class = page->def().class_name;
  job.current_code = app.current_code;
  job.verify = true;
  const PageDef* def = &page->def();
  job.compare = [def](const ParamBlock& written, const FrameBuffer& reply, int) {
    std::vector<std::string> lines;
    for (const SettingDifference& d : CompareWithReply(*def, written, reply).differences) {
      lines.push_back(DifferenceLine(d));
    }
    return lines;
  };

  constexpr int kRepeats = 5;
  std::printf("batch station, detect + write + verify, 38400-baud pacing, median of %d runs\n",
              kRepeats);
  std::printf("%8s %12s %16s %14s\n", "ports", "total (ms)", "per ctrl (ms)", "vs 1 port");
  double single = 0;
  int status = 0;
  for (int ports : {1, 4, 16}) {
    std::vector<double> runs;
    for (int r = 0; r < kRepeats; ++r) {
      const double seconds = RunOnce(dir, job, ports);
      if (seconds < 0) {
        std::printf("%8d   failed\n", ports);
        status = 1;
        break;
      }
      runs.push_back(seconds);
    }
    if (runs.size() != kRepeats) continue;
    std::sort(runs.begin(), runs.end());
    const double median = runs[kRepeats / 2];
    if (ports == 1) single = median;
    std::printf("%8d %12.1f %16.1f %13.2fx\n", ports, median * 1000, median * 1000 / ports,
                single > 0 ? median / single : 0.0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}

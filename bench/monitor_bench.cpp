// Monitor benchmarks, each side by side with the alternative in one run:
//  1. 16 ports polled at 1 Hz: the CPU time of the monitor (its ports held
//     open, each thread asleep in poll() between polls) against polling with
//     the one-shot read exchange (open, send, receive, close every time);
//     target: at most 1 % of one core.
//  2. One port polled at the line's limit (replies paced like a 38400-baud
//     line): samples a second and replies lost; target: at least 25 a second
//     and none lost.
//  3. A 24 h recording of 16 ports at 1 Hz (synthetic samples through the
//     real recorder) against the same samples as one JSON text row each;
//     target: at most 100 MB.
// The simulators run in a child process, so the CPU figures are the
// monitor's own. Usage: monitor_bench [--seconds S] [--hours H] [--dir DIR]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "commissioning/log/monitor_recording.h"
#include "commissioning/monitor.h"
#include "base/utc_time.h"
#include "commissioning/monitor_format.h"
#include "link/exchange.h"
#include "sim/controller_sim.h"

namespace {

using namespace brantel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sums user and system time over all threads of this process, finished ones included. RUSAGE_SELF
// leaves out child processes, so callers can take the difference of two readings as the cost of
// the code between them.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Whole seconds and microseconds are added apart: 1.6 s user and 0.7 s system give 1 + 1300000 /
  // 1e6 = 2.3.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Simulators in a child process; their device paths come back through a pipe.
class SimProcess {
 public:
  // Returns once the child has closed its end of the pipe. If the pipe, the fork or a simulator
  // fails, devices() stays empty, so the caller can detect it by the count.
  SimProcess(int count, bool paced) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::vector<std::unique_ptr<ControllerSim>> sims;
      std::string paths;
      for (int i = 0; i < count; ++i) {
        ControllerSimOptions options;
        // Type codes run from 1 to 10 and start over: i = 9 gives 10, i = 10 gives 1 again.
        options.type_code = 1 + i % 10;
        if (!paced) options.byte_time = 0us;
        sims.push_back(std::make_unique<ControllerSim>(options));
        // _exit skips the exit handlers and stdio buffers inherited from the parent; a plain exit
        // could print the parent's pending output a second time.
        if (!sims.back()->Start()) _exit(1);
        paths += sims.back()->slave_path() + "\n";
      }
      // Written only after every simulator has started, so a failed start sends no paths at all.
      if (write(fds[1], paths.data(), paths.size()) < 0) _exit(1);
      close(fds[1]);
      // The simulators belong to this child and last only as long as it does, so it sleeps here
      // until the destructor's SIGTERM ends it.
      pause();
      _exit(0);
    }
    // The parent must drop its own copy of the write end, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string text;
    char buffer[256];
    // A read may stop in the middle of a path, so all the text is collected before it is split.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      devices_.push_back(text.substr(start, end - start));
    }
  }
  // The test for a positive pid matters: kill with -1 would signal every process this user may
  // signal. Waiting afterwards reaps the child, so none is left over for the next benchmark.
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::vector<std::string>& devices() const { return devices_; }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> devices_;
};

// The result of one polling run. 100 in cpu_percent is one core fully busy, so several threads
// could exceed it; seconds is the measured time, not the requested one.
struct PollFigures {
  double cpu_percent = 0;
  std::uint64_t samples = 0;
  std::uint64_t gaps = 0;
  double seconds = 0;
};

PollFigures RunMonitor(const std::vector<std::string>& devices, std::chrono::milliseconds interval,
                       double seconds) {
  MonitorOptions options;
  options.devices = devices;
  options.interval = interval;
  options.current_code = *PackFactoryCode(kDefaultStartCode);
  // Declared before the monitor because its callback holds references to them; they are destroyed
  // after it.
  std::atomic<std::uint64_t> samples{0}, gaps{0};
  options.on_sample = [&](const MonitorSample& s) { ++(s.gap ? gaps : samples); };
  Monitor monitor(options);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  monitor.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  monitor.Stop();
  // Taken after Stop, so starting and stopping count in both the wall time and the CPU time. 0.15
  // s of CPU over 30 s comes out as 0.5 %.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {100 * (CpuSeconds() - cpu0) / wall, samples, gaps, wall};
}

// The alternative: a thread per port running the one-shot read exchange
// (open, send, receive, close) at the interval.
PollFigures RunOneShot(const std::vector<std::string>& devices,
                       std::chrono::milliseconds interval, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> samples{0}, gaps{0};
  std::vector<std::thread> threads;
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& device : devices) {
    // Each thread has its own copy of the device path; the counters, the flag and the interval are
    // shared by reference, which holds because the threads are joined before the function returns.
    threads.emplace_back([&, device] {
      SerialPort port({device});
      LinkState link;
      // Built once per thread, so the cost of building the request is not part of each poll.
      const FrameBuffer request = BuildReadFrame(*PackFactoryCode(kDefaultStartCode), kNoNewCode);
      FrameBuffer reply{};
      auto next = std::chrono::steady_clock::now();
      while (!stop) {
        const PortAttempt a =
            ProbePort(port, link, 1, request, kReadFrameLength, IsReadAnswer, reply);
        // Every outcome other than an answer counts as a gap.
        ++(a.kind == AttemptKind::kAnswer ? samples : gaps);
        // The schedule advances from the previous due time, not from now, so a 30 ms exchange at a
        // 1000 ms interval doesn't push later polls back. After an overrun the next poll follows
        // at once. The wait is cut into 5 ms slices so that a stop is noticed quickly.
        next += interval;
        while (!stop && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(5ms);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {100 * (CpuSeconds() - cpu0) / wall, samples, gaps, wall};
}

// The result depends only on the arguments, so both recordings receive identical samples.
MonitorSample Synthetic(int port, std::chrono::system_clock::time_point utc, int tick) {
  MonitorSample s;
  s.port_number = port;
  s.device = "/dev/ttyUSB" + std::to_string(port - 1);
  s.label = "R3-" + std::to_string(100 + port);
  s.type_code = 1;
  s.utc = utc;
  // Steps through 101 values from 0.00 to 1.00 before repeating: ticks 0, 1, 2, 3 give 0, 0.41,
  // 0.82, 0.22. Neighbouring samples therefore differ, while all ports share the same wobble at a
  // tick.
  const double wobble = (tick * 7919 % 101) / 100.0;
  s.values = {{"version", 18, 0, ""},
              {"panel_voltage", 18.3 + wobble, 2, "V"},
              {"battery_voltage", 12.65 + wobble / 10, 2, "V"},
              {"output1_current", 350, 0, "mA"},
              {"output1_voltage", 36 + wobble, 2, "V"},
              {"temperature", 25, 0, "°C"}};
  return s;
}

// Adds SQLite's side files, since in WAL mode part of the data may still sit there. A file that
// doesn't exist sets the error code and adds nothing.
std::uintmax_t FilesSize(const fs::path& file) {
  std::uintmax_t total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const auto size = fs::file_size(file.string() + suffix, ec);
    if (!ec) total += size;
  }
  return total;
}

// Writes the same samples to two databases one after the other, timing each, then compares their
// sizes and deletes both.
void Recording(const fs::path& dir, double hours) {
  const int ports = 16;
  const auto samples_per_port = static_cast<int>(hours * 3600);
  const auto start = std::chrono::system_clock::now() - std::chrono::duration_cast<
                         std::chrono::system_clock::duration>(std::chrono::duration<double>(hours * 3600));
  const fs::path ours = dir / "monitor_bench_recording.sqlite";
  const fs::path plain = dir / "monitor_bench_jsonrows.sqlite";
  // Leftovers of an interrupted run would add to the size, and the CREATE TABLE below would fail
  // on an existing table.
  fs::remove(ours);
  fs::remove(plain);

  Status status;
  auto t0 = std::chrono::steady_clock::now();
  {
    RecordingOptions options;
    options.keep_days = 0;
    auto recording = MonitorRecording::Open(ours, options, &status);
    if (!recording) {
      std::printf("recording: %s\n", status.message.c_str());
      return;
    }
    // Time is the outer loop, so the ports' samples arrive interleaved. A flush comes after every
    // 3600 ticks, which is 57,600 samples for 16 ports.
    for (int i = 0; i < samples_per_port; ++i) {
      for (int p = 1; p <= ports; ++p) recording->Add(Synthetic(p, start + std::chrono::seconds(i), i));
      // As a live run hands them over: one batch a second of samples.
      if (i % 3600 == 3599) recording->Flush();
    }
    // Closed inside the timed block, so whatever closing still has to write counts towards ours_s
    // and is done before the size is taken.
    recording->Close();
  }
  const double ours_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  t0 = std::chrono::steady_clock::now();
  {
    sqlite3* db = nullptr;
    sqlite3_open(plain.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE samples (t TEXT, port INTEGER, device "
                 "TEXT, label TEXT, type INTEGER, json TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO samples VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert,
                       nullptr);
    for (int i = 0; i < samples_per_port; ++i) {
      // One transaction per 3600 ticks, the same batch as the flush above. Without it each insert
      // would commit on its own and the write time would mostly measure commits.
      if (i % 3600 == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (int p = 1; p <= ports; ++p) {
        const MonitorSample s = Synthetic(p, start + std::chrono::seconds(i), i);
        const std::string utc = FormatUtc(s.utc, UtcPrecision::kMilliseconds);
        const std::string json = MonitorJsonLine(s);
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the binding does not depend on
        // these strings, which end with the iteration.
        sqlite3_bind_text(insert, 1, utc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, p);
        sqlite3_bind_text(insert, 3, s.device.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, s.label.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, s.type_code);
        sqlite3_bind_text(insert, 6, json.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can be bound again for the next row.
        sqlite3_reset(insert);
      }
      // The second condition commits a last partial batch: half an hour has 1800 ticks, never
      // reaches 3599 and commits at 1799.
      if (i % 3600 == 3599 || i + 1 == samples_per_port) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(insert);
    // Moves the log into the main file and cuts it to zero length, so the same pages are not
    // counted in both.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const double plain_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const double n = static_cast<double>(ports) * samples_per_port;
  const double ours_mb = static_cast<double>(FilesSize(ours)) / 1e6;
  const double plain_mb = static_cast<double>(FilesSize(plain)) / 1e6;
  std::printf("3. recording %.1f h x %d ports at 1 Hz (%.0f samples)\n", hours, ports, n);
  std::printf("   packed rows (ours):  %7.1f MB  (%5.1f bytes/sample, %.1f s to write)\n", ours_mb,
              ours_mb * 1e6 / n, ours_s);
  std::printf("   JSON text rows:      %7.1f MB  (%5.1f bytes/sample, %.1f s to write)\n", plain_mb,
              plain_mb * 1e6 / n, plain_s);
  // Scales a shorter run linearly to a day: 20 MB for 6 h is judged as 80 MB.
  const double day_mb = ours_mb * 24 / hours;
  std::printf("   24 h of ours: %.1f MB; target <= 100 MB: %s\n", day_mb,
              day_mb <= 100 ? "met" : "NOT MET");
  fs::remove(ours);
  fs::remove(plain);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  double hours = 24;
  fs::path dir = fs::temp_directory_path();
  // Options are read in pairs of name and value; unknown names are skipped together with their
  // value, and a lone last argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--hours") hours = std::atof(argv[i + 1]);
    if (arg == "--dir") dir = argv[i + 1];
  }
  // Inherited by the forked simulators too: a write to a pipe with no reader then returns an error
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  {
    // The block's end destroys the simulators, so they are gone before the second benchmark starts
    // its own.
    SimProcess sims(16, /*paced=*/true);
    if (sims.devices().size() != 16) {
      std::printf("the simulators did not start\n");
      return 1;
    }
    const PollFigures ours = RunMonitor(sims.devices(), 1000ms, seconds);
    const PollFigures one_shot = RunOneShot(sims.devices(), 1000ms, seconds);
    std::printf("1. 16 ports at 1 Hz for %.0f s: CPU time as a share of one core\n", seconds);
    std::printf("   monitor (ports held open):       %6.3f %%  (%llu samples, %llu gaps)\n",
                ours.cpu_percent, static_cast<unsigned long long>(ours.samples),
                static_cast<unsigned long long>(ours.gaps));
    std::printf("   one-shot read each time:         %6.3f %%  (%llu samples, %llu gaps)\n",
                one_shot.cpu_percent, static_cast<unsigned long long>(one_shot.samples),
                static_cast<unsigned long long>(one_shot.gaps));
    std::printf("   target <= 1 %%: %s\n", ours.cpu_percent <= 1 ? "met" : "NOT MET");
  }
  {
    SimProcess sims(1, /*paced=*/true);
    // Each run takes a third of the time, 10 s by default.
    const PollFigures ours = RunMonitor(sims.devices(), kMonitorMinInterval, seconds / 3);
    const PollFigures one_shot = RunOneShot(sims.devices(), kMonitorMinInterval, seconds / 3);
    std::printf("2. one port at the line's limit (interval %lld ms, replies paced at 38400 baud)\n",
                static_cast<long long>(kMonitorMinInterval.count()));
    std::printf("   monitor:          %5.1f samples/s, %llu lost\n",
                static_cast<double>(ours.samples) / ours.seconds,
                static_cast<unsigned long long>(ours.gaps));
    std::printf("   one-shot read:    %5.1f samples/s, %llu lost\n",
                static_cast<double>(one_shot.samples) / one_shot.seconds,
                static_cast<unsigned long long>(one_shot.gaps));
    // The rate uses the measured time: 260 samples in 10.4 s are exactly 25 and pass, but a single
    // gap still misses the target.
    const bool met = static_cast<double>(ours.samples) / ours.seconds >= 25 && ours.gaps == 0;
    std::printf("   target >= 25 samples/s, none lost: %s\n", met ? "met" : "NOT MET");
  }
  Recording(dir, hours);
  // A missed target shows only in the printed text, not in the exit code.
  return 0;
}

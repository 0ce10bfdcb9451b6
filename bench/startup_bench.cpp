// Start-up of the window against a bare Qt Widgets window, side by side:
// from exec to the top-level window mapped on a private Xvfb server (the
// real xcb platform, fonts and style, as on a desktop), and the peak
// resident memory of each run. Runs alternate between the programs; the
// medians are compared. The target is set against a bare window showing
// Chinese in the window's own CJK face (the face fontconfig prefers for
// Chinese here), so that it measures the window's own work and not the
// choice of face; a bare window with a Latin label, with a Chinese label in
// the face Qt falls back to, and with no text at all are measured beside it.
//
//   startup_bench [--runs N] [--brantel PATH] [--bare PATH]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Sample {
  double ms = 0;         // wall clock, exec to map: depends on the machine's load
  double cpu_ms = 0;     // CPU time of all the process's threads until the map
  double queued_ms = 0;  // time its threads waited for a CPU (machine load)
  long peak_kib = 0;
};

// Milliseconds the process's threads have run, and have waited for a CPU
// while they could have run, from the scheduler; every thread counts, so
// work moved to a second thread is not hidden.
void CpuMs(pid_t pid, double* run_ms, double* queued_ms) {
  *run_ms = *queued_ms = 0;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
    if (f == nullptr) continue;
    unsigned long long run = 0, queued = 0;
    if (std::fscanf(f, "%llu %llu", &run, &queued) == 2) {
      *run_ms += static_cast<double>(run) / 1e6;
      *queued_ms += static_cast<double>(queued) / 1e6;
    }
    std::fclose(f);
  }
}

// A private X server; the display number comes back through -displayfd.
class Xvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char ch;
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs `argv` until its first top-level window is mapped (watched on the
// root window), lets it paint, then ends it; returns the time to the map
// and the peak resident size.
bool RunOnce(xcb_connection_t* x, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, Sample* sample) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  bool mapped = false;
  const Clock::time_point give_up = start + std::chrono::seconds(30);
  const int fd = xcb_get_file_descriptor(x);
  while (!mapped && Clock::now() < give_up) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) mapped = true;
      free(event);
      if (mapped) break;
    }
    if (mapped) break;
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, 100);
  }
  const Clock::time_point at_map = Clock::now();
  CpuMs(pid, &sample->cpu_ms, &sample->queued_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first paint
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // Drain what the window's end produced.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x)) free(event);
  sample->ms = std::chrono::duration<double, std::milli>(at_map - start).count();
  sample->peak_kib = usage.ru_maxrss;
  return mapped;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 25;
  std::string brantel = BRANTEL_GUI_PATH;
  std::string bare = BRANTEL_BARE_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (name == "--brantel") brantel = argv[i + 1];
    if (name == "--bare") bare = argv[i + 1];
  }

  Xvfb server;
  if (!server.Start()) {
    std::fprintf(stderr, "startup_bench: cannot start Xvfb (package xvfb)\n");
    return 1;
  }
  xcb_connection_t* x = xcb_connect(server.display().c_str(), nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "startup_bench: cannot connect to %s\n", server.display().c_str());
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  const fs::path home = fs::temp_directory_path() / ("startup_bench." + std::to_string(getpid()));
  fs::create_directories(home);
  std::vector<std::string> env = {
      "DISPLAY=" + server.display(),
      "QT_QPA_PLATFORM=xcb",
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "/root") + "/.cache",
      "XDG_RUNTIME_DIR=" + home.string(),
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8"};
  // For experiments: another font configuration for both programs.
  if (const char* fonts = getenv("FONTCONFIG_FILE"))
    env.push_back(std::string("FONTCONFIG_FILE=") + fonts);
  // The window never opens its port during start-up; the path only keeps it
  // away from the machine's own serial devices.
  const std::vector<std::string> window = {brantel, "--port", "/nonexistent/brantel-bench"};
  // The other bare windows show how much of the difference is fonts: the
  // window's own CJK face is a large CFF face, dearer to open and to measure
  // with than the TrueType faces a bare window gets for a Latin label or by
  // Qt's fallback for a Chinese one.
  struct Program {
    const char* name;
    std::vector<std::string> argv;
    std::vector<double> ms, cpu_ms, queued_ms;
    std::vector<long> kib;
    bool target = false;  // the yardstick the target is set against
  };
  std::vector<Program> programs = {
      {"brantel", window, {}, {}, {}, {}},
      {"bare window", {bare}, {}, {}, {}, {}},
      {"bare, Chinese label", {bare, "--cjk"}, {}, {}, {}, {}},
      {"bare, no text", {bare, "--no-text"}, {}, {}, {}, {}},
      {"bare, Chinese, own font", {bare, "--cjk-own-font"}, {}, {}, {}, {}, true},
  };

  // One warm-up run each fills the page cache and the font cache.
  Sample sample;
  for (const Program& program : programs) RunOnce(x, program.argv, env, &sample);

  for (int i = 0; i < runs; ++i) {
    // Rotate which goes first, so drifting load hits all alike.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& program = programs[(i + k) % programs.size()];
      if (!RunOnce(x, program.argv, env, &sample)) {
        std::fprintf(stderr, "startup_bench: %s never mapped a window\n", program.argv[0].c_str());
        return 1;
      }
      program.ms.push_back(sample.ms);
      program.cpu_ms.push_back(sample.cpu_ms);
      program.queued_ms.push_back(sample.queued_ms);
      program.kib.push_back(sample.peak_kib);
    }
  }
  xcb_disconnect(x);
  fs::remove_all(home);

  std::printf("start-up to window mapped, Xvfb, median of %d rotating runs each\n", runs);
  std::printf(
      "                            wall to map   CPU to map   peak RSS     (waited for a CPU)\n");
  for (const Program& program : programs) {
    std::printf("  %-24s %8.1f ms  %8.1f ms  %7ld KiB  (%5.1f ms)\n", program.name,
                Median(program.ms), Median(program.cpu_ms), Median(program.kib),
                Median(program.queued_ms));
  }
  const Program& own = programs[0];
  std::printf("\nsummary: brantel against each yardstick (wall / CPU / peak RSS)\n");
  for (std::size_t k = 1; k < programs.size(); ++k) {
    const Program& base = programs[k];
    std::printf("  vs %-24s %5.2fx  %5.2fx  %5.2fx%s\n", base.name,
                Median(own.ms) / Median(base.ms), Median(own.cpu_ms) / Median(base.cpu_ms),
                static_cast<double>(Median(own.kib)) / static_cast<double>(Median(base.kib)),
                base.target ? "   (target: wall at most 1.20x)" : "");
  }
  return 0;
}

// Running the real programs from end-to-end tests: one to completion with
// its outputs collected and a deadline, or one in the background that the
// test can stop, kill or wait for. brantel-sim prints its terminal's path
// first; SimOnPty keeps that path and the simulator's request log.
#ifndef BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_
#define BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brantel::test {

struct RunResult {
  int exit_code = -1;
  bool timed_out = false;
  double seconds = 0;
  std::string out;
  std::string err;
};

// A program to run to its end: args[0] is its path.
struct RunSpec {
  std::vector<std::string> args;
  std::string input;  // its standard input
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<uid_t> uid;  // run as this user (and its group)
  int timeout_s = 60;
};

inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program in the background, its outputs going to files in `dir`. When
// `first_line` is set, waits for the first line of its standard output.
class Background {
 public:
  Background(const std::filesystem::path& dir, std::vector<std::string> args,
             bool first_line = false) {
    static int count = 0;
    const std::string stem = "bg" + std::to_string(getpid()) + "-" + std::to_string(++count);
    out_ = dir / (stem + ".out");
    err_ = dir / (stem + ".err");
    std::vector<char*> argv = ArgvOf(args);
    int line[2] = {-1, -1};
    if (first_line && pipe2(line, O_CLOEXEC) != 0) return;
    const int out_fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(null_fd, 0);
      dup2(first_line ? line[1] : out_fd, 1);
      dup2(err_fd, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out_fd);
    close(err_fd);
    close(null_fd);
    if (first_line) {
      close(line[1]);
      pollfd fd = {line[0], POLLIN, 0};
      char ch;
      while (poll(&fd, 1, 5000) > 0 && read(line[0], &ch, 1) == 1 && ch != '\n') first_ += ch;
      close(line[0]);
    }
  }
  ~Background() { Signal(SIGTERM); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Sends `signal` and reaps the program; returns its exit code, or
  // 128 + signal when the signal ended it.
  int Signal(int signal) {
    if (pid_ <= 0) return code_;
    kill(pid_, signal);
    return Wait();
  }
  int Wait() {
    if (pid_ <= 0) return code_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status)
            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                  : -1;
    return code_;
  }
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_; }
  std::string Out() const { return ReadText(out_); }
  std::string Err() const { return ReadText(err_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int code_ = -1;
  std::string first_;
};

// How often `part` occurs in `text`.
inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits until `ready` holds, at most 15 s; whether it did.
template <typename Ready>
bool WaitUntil(Ready ready) {
  for (int i = 0; i < 1500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs a program with a deadline: one still running then is killed and
// reported as timed out, so a hang fails the test instead of stalling it.
inline RunResult Run(RunSpec spec) {
  using Clock = std::chrono::steady_clock;
  RunResult result;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  std::vector<char*> argv = ArgvOf(spec.args);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& [name, value] : spec.env) setenv(name.c_str(), value.c_str(), 1);
    if (spec.uid) {
      const passwd* pw = getpwuid(*spec.uid);
      const gid_t gid = pw != nullptr ? pw->pw_gid : *spec.uid;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*spec.uid) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!spec.input.empty() && write(in[1], spec.input.data(), spec.input.size()) < 0) {
    result.err = "write to the program failed";
  }
  close(in[1]);
  const Clock::time_point deadline = start + std::chrono::seconds(spec.timeout_s);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (result.timed_out) kill(pid, SIGKILL);
  for (const auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Whether user `uid` may run `program`: every folder above it must be open
// to that user, which a checkout in a private folder is not. Tests that run
// a program as another user are skipped when it may not.
inline bool UserCanRun(uid_t uid, const std::string& program) {
  return Run({{"/bin/test", "-x", program}, "", {}, uid}).exit_code == 0;
}

// Runs `args` (args[0] is the program's path) with `input` on its standard
// input and collects both outputs.
inline RunResult RunProgram(std::vector<std::string> args, const std::string& input = "") {
  return Run({std::move(args), input});
}

#ifdef BRANTEL_SIM_PATH
// brantel-sim in the background: its terminal's path and its request log.
class SimOnPty {
 public:
  SimOnPty(const std::filesystem::path& dir, std::vector<std::string> args)
      : sim_(dir, WithSim(std::move(args)), /*first_line=*/true) {}

  // Ends the simulator; its exit code.
  int Stop() { return sim_.Signal(SIGTERM); }
  // Waits for the simulator to end by itself.
  int Wait() { return sim_.Wait(); }
  const std::string& path() const { return sim_.first_line(); }
  std::string Log() const { return sim_.Err(); }

 private:
  static std::vector<std::string> WithSim(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_SIM_PATH);
    return args;
  }
  Background sim_;
};
#endif

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_

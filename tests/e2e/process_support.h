// Running the real programs from end-to-end tests: one to completion with
// its outputs collected, or one in the background that the test can stop,
// kill or wait for. brantel-sim prints its terminal's path first.
#ifndef BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_
#define BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brantel::test {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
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

// Runs `args` to the end and collects both outputs.
inline RunResult RunToEnd(const std::filesystem::path& dir, std::vector<std::string> args) {
  Background program(dir, std::move(args));
  RunResult result;
  result.exit_code = program.Wait();
  result.out = program.Out();
  result.err = program.Err();
  return result;
}

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_E2E_PROCESS_SUPPORT_H_

// Helpers of the end-to-end tests (besides run_program.h): brantel-sim in
// the background in a test directory, with Stop and Wait, text and hex helpers, and a
// fixture that runs brantel-cli on a scratch data directory.
#ifndef BRANTEL_TESTS_E2E_E2E_SUPPORT_H_
#define BRANTEL_TESTS_E2E_E2E_SUPPORT_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_program.h"
#include "test_support.h"

namespace brantel::e2e {

namespace fs = std::filesystem;

// brantel-sim in the background: its terminal path, and its request log.
class SimOnPty {
 public:
  SimOnPty(const fs::path& dir, std::vector<std::string> args) {
    static int count = 0;
    log_ = dir / ("sim" + std::to_string(++count) + ".log");
    args.insert(args.begin(), BRANTEL_SIM_PATH);
    std::vector<char*> argv = Argv(args);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(log_fd, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(log_fd);
    // The first line is the terminal's path.
    struct pollfd fd = {out[0], POLLIN, 0};
    char ch;
    while (poll(&fd, 1, 5000) > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') path_ += ch;
    close(out[0]);
  }
  ~SimOnPty() { Stop(); }

  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }
  // Waits for the program to end by itself.
  int Wait() {
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
  }

  const std::string& path() const { return path_; }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string path_;
};

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `message` stands on a line of its own.
inline bool HasLine(const std::string& text, const std::string& message) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line == message) return true;
  }
  return false;
}

inline std::string Hex(const std::uint8_t* data, std::size_t count, const char* separator = " ") {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    if (i > 0) text += separator;
    text += pair;
  }
  return text;
}

inline std::string UnixLines(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r') out += ch;
  }
  return out;
}

// A scratch directory, the user's settings and data kept out of reach, and
// brantel-cli run with the test's data directory and scan list.
class CliTestBase : public ::testing::Test {
 protected:
  std::string DataDir() const { return (dir_ / "data").string(); }

  // brantel-cli with the test's data directory and scan list.
  RunResult Cli(std::vector<std::string> args, const std::vector<std::string>& ports,
                const std::string& input = "") {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.push_back("--data-dir");
    args.push_back(DataDir());
    for (const std::string& port : ports) {
      args.push_back("--port");
      args.push_back(port);
    }
    return RunProgram(args, input);
  }

  std::uintmax_t DataFileSize(const char* family, int type) const {
    const fs::path file = dir_ / "data" / family / (std::to_string(type) + ".data");
    return fs::exists(file) ? fs::file_size(file) : 0;
  }

  test::TempDir tmp_{"brantel-e2e"};
  const fs::path dir_ = tmp_.path();
  // The programs must never see the user's own settings or data.
  test::ScopedEnv home_{"HOME", dir_.string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "share").string()};
};

}  // namespace brantel::e2e

#endif  // BRANTEL_TESTS_E2E_E2E_SUPPORT_H_

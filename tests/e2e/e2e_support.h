// Helpers of the end-to-end tests (besides process_support.h): text and hex
// helpers, and a fixture that runs brantel-cli on a scratch data directory.
#ifndef BRANTEL_TESTS_E2E_E2E_SUPPORT_H_
#define BRANTEL_TESTS_E2E_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process_support.h"
#include "test_support.h"

namespace brantel::e2e {

namespace fs = std::filesystem;

using test::ReadText;
using test::RunProgram;
using test::RunResult;
using test::SimOnPty;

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

// Runs every test object of the grouped window tests in one application.
// The first argument, when it names a test object, runs that one alone;
// other arguments go to QtTest. Exits with the number of failed objects.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qtest_group.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTEST_DISABLE_KEYPAD_NAVIGATION
  const char* only = nullptr;
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    only = argv[1];
    args.erase(args.begin() + 1);
  }
  int failed = 0;
  int ran = 0;
  for (const auto& [name, run] : brantel::testing::GroupedTests()) {
    if (only != nullptr && std::strcmp(only, name) != 0) continue;
    ++ran;
    if (run(static_cast<int>(args.size()), args.data()) != 0) {
      std::fprintf(stderr, "FAILED: %s\n", name);
      ++failed;
    }
  }
  if (ran == 0) {
    std::fprintf(stderr, "no test object named %s\n", only != nullptr ? only : "(any)");
    return 1;
  }
  return failed;
}

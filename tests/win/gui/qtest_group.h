// Lets several QtTest files make one test program: forced in before each
// file, it turns the file's QTEST_MAIN into an entry in a list that one
// main (qtest_group_main.cpp) runs in turn. The Windows build links its
// window tests this way, since every program linked with the static Qt
// costs a long link.
#ifndef BRANTEL_TESTS_WIN_GUI_QTEST_GROUP_H_
#define BRANTEL_TESTS_WIN_GUI_QTEST_GROUP_H_

#include <QtTest>
#include <functional>
#include <utility>
#include <vector>

namespace brantel::testing {

using GroupedTest = std::pair<const char*, std::function<int(int, char**)>>;

inline std::vector<GroupedTest>& GroupedTests() {
  static std::vector<GroupedTest> tests;
  return tests;
}

struct GroupedTestEntry {
  GroupedTestEntry(const char* name, std::function<int(int, char**)> run) {
    GroupedTests().emplace_back(name, std::move(run));
  }
};

}  // namespace brantel::testing

#undef QTEST_MAIN
#define QTEST_MAIN(TestObject)                                                 \
  static const brantel::testing::GroupedTestEntry grouped_entry_##TestObject( \
      #TestObject, [](int argc, char** argv) {                                 \
        TestObject test;                                                       \
        return QTest::qExec(&test, argc, argv);                                \
      });

#endif  // BRANTEL_TESTS_WIN_GUI_QTEST_GROUP_H_

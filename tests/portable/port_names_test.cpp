/*
 * Checks two port-name helpers against fixed tables: ComPortNumber, which turns a COM name into
 * its number or 0, and NaturalLess, which sorts device paths for people to read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "link/port_list.h"

namespace brantel {
namespace {

// Zero means "not a COM port". Accepted numbers end at 256, and a leading zero or trailing text
// rejects the whole name, so COM07 gives 0, not 7.
TEST(ComPortNumberTest, ReadsShortAndDeviceNamespaceNames) {
  const struct {
    const char* name;
    int number;
  } kCases[] = {
      {"COM1", 1},        {"com7", 7},         {"CoM12", 12},      {"\\\\.\\COM12", 12},
      {"\\\\.\\com3", 3}, {"COM256", 256},     {"COM257", 0},      {"COM0", 0},
      {"COM07", 0},       {"COM", 0},          {"COM1a", 0},       {"LPT1", 0},
      {"\\\\.\\", 0},     {"\\\\?\\COM1", 0},  {"/dev/ttyUSB0", 0}, {"", 0},
      {"COM99999999999999999999", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
}

// ---- port list ---------------------------------------------------------------

TEST(NaturalLessTest, OrdersDigitRunsByValue) {
  // S9 precedes S10 because 9 < 10. Equal values still need a fixed order: 01 goes before 1. The
  // last number overflows 64 bits.
  const std::vector<std::string> expected = {
      "/dev/ttyACM0",  "/dev/ttyACM2",   "/dev/ttyACM10",
      "/dev/ttyS0",    "/dev/ttyS1",     "/dev/ttyS9",
      "/dev/ttyS10",   "/dev/ttyS11",    "/dev/ttyUSB",
      "/dev/ttyUSB01", "/dev/ttyUSB1",   "/dev/ttyUSB2",
      "/dev/ttyUSB10", "/dev/ttyUSB100", "/dev/ttyUSB99999999999999999999999",
  };
  std::vector<std::string> shuffled = expected;
  // The fixed seed repeats the same shuffles on every run with a given standard library.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    EXPECT_EQ(shuffled, expected);
  }
  // A strict ordering: nothing is less than itself, and never both ways.
  for (const std::string& a : expected) {
    EXPECT_FALSE(NaturalLess(a, a)) << a;
    for (const std::string& b : expected) EXPECT_FALSE(NaturalLess(a, b) && NaturalLess(b, a));
  }
}

}  // namespace
}  // namespace brantel

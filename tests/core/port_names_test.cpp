/*
 * Checks ComPortNumber against a table of names: COM in any letter case, bare or behind \\.\,
 * yields 1 to 256, while leading zeros, trailing letters, larger or overflowing numbers and other
 * names yield 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/port_list.h"

namespace brantel {
namespace {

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

}  // namespace
}  // namespace brantel

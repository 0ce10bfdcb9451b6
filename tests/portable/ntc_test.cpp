/*
 * Checks the two lookup tables behind the temperature text, then the text itself. The first suite
 * holds a table against its end values, its strictly falling order, one middle entry and the sum
 * of its readings. The second feeds signed readings to NtcTemperatureText and compares the whole
 * returned string, line ending included; its expected degrees follow from where a reading falls in
 * those tables.
 */
#include "report/ntc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

namespace brantel {
namespace {

struct TableShape {
  const char* name;
  const NtcTable& (*table)();
  std::uint16_t first;
  std::uint16_t last;
  // Entries picked from the middle and the sum of all 180 readings, so that a
  // mistyped reading anywhere shows up.
  std::size_t probe_index;
  std::uint16_t probe_value;
  long sum;
};

class NtcTableShapeTest : public ::testing::TestWithParam<TableShape> {};

TEST_P(NtcTableShapeTest, EndsAndStrictlyDecreasing) {
  const TableShape& shape = GetParam();
  const NtcTable& table = shape.table();
  EXPECT_EQ(table.front(), shape.first);
  EXPECT_EQ(table.back(), shape.last);
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    EXPECT_GT(table[i], table[i + 1]) << "entry " << i;
  }
  EXPECT_EQ(table[shape.probe_index], shape.probe_value);
  // The start value 0L makes accumulate add in long; a 16-bit total could hold neither 86808 nor
  // 347524.
  EXPECT_EQ(std::accumulate(table.begin(), table.end(), 0L), shape.sum);
}

// The name field becomes the suffix of the test name, so it has to stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Tables, NtcTableShapeTest,
    ::testing::Values(TableShape{"A", &NtcTableA, 1001, 52, 80, 512, 86808},
                      TableShape{"B", &NtcTableB, 4004, 211, 100, 1349, 347524}),
    [](const ::testing::TestParamInfo<TableShape>& info) { return info.param.name; });

struct Conversion {
  const char* table_name;
  std::int16_t reading;
  const char* expected;
};

class NtcTextTest : public ::testing::TestWithParam<Conversion> {};

TEST_P(NtcTextTest, Text) {
  const Conversion& c = GetParam();
  const NtcTable& table = std::string(c.table_name) == "A" ? NtcTableA() : NtcTableB();
  EXPECT_EQ(NtcTemperatureText(c.reading, table), c.expected)
      << "table " << c.table_name << " reading " << c.reading;
}

// Rows sit on both sides of a step: entry 80 of table A is 512 and gives 80 - 1 - 55 = 24, while
// 511 has passed it and gives 25. The first entry is the exception, staying at -55. The split
// literal keeps the C from being read as part of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Readings, NtcTextTest,
    ::testing::Values(
        // Bounds are accepted; a reading equal to an inner entry T[k] gives k - 1 - 55.
        Conversion{"A", 1001, "-55°C\r\n"}, Conversion{"A", 1000, "-55°C\r\n"},
        Conversion{"A", 999, "-55°C\r\n"}, Conversion{"A", 998, "-54°C\r\n"},
        Conversion{"A", 512, "24°C\r\n"}, Conversion{"A", 511, "25°C\r\n"},
        Conversion{"A", 54, "122°C\r\n"}, Conversion{"A", 53, "122°C\r\n"},
        Conversion{"A", 52, "123°C\r\n"}, Conversion{"A", 51, "NO NTC\r\n"},
        Conversion{"A", 1002, "NO NTC\r\n"}, Conversion{"A", 0, "NO NTC\r\n"},
        Conversion{"A", -10, "NO NTC\r\n"}, Conversion{"A", -32768, "NO NTC\r\n"},
        Conversion{"A", 32767, "NO NTC\r\n"},
        Conversion{"B", 4004,
                   "-55\xC2\xB0"
                   "C\r\n"},
        Conversion{"B", 3998, "-55°C\r\n"}, Conversion{"B", 3997, "-54°C\r\n"},
        Conversion{"B", 2048, "24°C\r\n"}, Conversion{"B", 2047, "25°C\r\n"},
        Conversion{"B", 1000, "57°C\r\n"}, Conversion{"B", 211, "123°C\r\n"},
        Conversion{"B", 210, "NO NTC\r\n"}, Conversion{"B", 4005, "NO NTC\r\n"},
        Conversion{"B", -1, "NO NTC\r\n"}));

}  // namespace
}  // namespace brantel

/*
 * Checks that a six-digit text packs into three bytes, two decimal digits to a byte with the first
 * in the high half, and that unpacking gives the same text back. A text of another length or with
 * any other character must give no code at all.
 */
#include "link/factory_code.h"

#include <gtest/gtest.h>

#include <string>

namespace brantel {
namespace {

TEST(FactoryCodeTest, PacksExactlySixAsciiDigits) {
  struct Case {
    std::string text;
    std::optional<FactoryCode> expected;
  };
  // Seven of the refused texts are exactly six bytes long, so a length check alone cannot turn
  // them away. The one with a NUL is built from a character list because a plain literal would end
  // at the NUL.
  const Case cases[] = {
      {"582906", FactoryCode{0x58, 0x29, 0x06}},
      {"000000", FactoryCode{0x00, 0x00, 0x00}},
      {"999999", FactoryCode{0x99, 0x99, 0x99}},
      {"123450", FactoryCode{0x12, 0x34, 0x50}},
      {"", std::nullopt},
      {"58290", std::nullopt},    // five digits
      {"5829061", std::nullopt},  // seven digits
      {"58290a", std::nullopt},   // letter
      {"A82906", std::nullopt},
      {" 58290", std::nullopt},  // blank
      {"58-906", std::nullopt},
      {"5829/6", std::nullopt},                                      // just below '0'
      {"5829:6", std::nullopt},                                      // just above '9'
      {"５８２９０６", std::nullopt},                                // full-width digits
      {"5829٠٦", std::nullopt},                                      // Arabic-Indic digits
      {std::string({'5', '8', '2', '9', '\0', '6'}), std::nullopt},  // embedded NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackFactoryCode(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(FactoryCodeTest, UnpacksToTheSameDigits) {
  for (const char* digits : {"582906", "000000", "999999", "102938", "010101"}) {
    const std::optional<FactoryCode> code = PackFactoryCode(digits);
    // The code is dereferenced next, so a failed packing has to end the test here.
    ASSERT_TRUE(code.has_value()) << digits;
    EXPECT_EQ(UnpackFactoryCode(*code), digits);
  }
  // Half bytes above 9 come out as the characters after '9', one per half.
  EXPECT_EQ(UnpackFactoryCode(FactoryCode{0x0A, 0xF0, 0x5B}), "0:?05;");
}

}  // namespace
}  // namespace brantel

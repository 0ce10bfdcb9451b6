// Input rules of the numeric edit boxes: typed-character filtering, reading
// the leading number, range messages and locale-independent formatting.
#include "pages/numeric_input.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace brantel {
namespace {

// Backspace reaches the filter as an ordinary character code; it is the same value as \b in the
// key strings further down.
constexpr char32_t kBs = 8;

// One keystroke: text is what the box holds before the key, which matters because the answer for a
// point depends on it.
struct CharCase {
  const char* what;
  InputKind kind;
  const char* text;
  char32_t ch;
  bool accepted;
};

// A whole-number box takes digits and backspace. A decimal box also takes a point, provided the
// box is not empty and holds no point yet. Control codes such as 3 and 22 are refused by both, and
// so are digit look-alikes outside ASCII. The kNone kind filters by code alone, with the limit
// between 255 and 256.
TEST(AcceptsCharTest, FiltersByKindAndCurrentText) {
  const CharCase cases[] = {
      {"whole digit 0", InputKind::kWhole, "", U'0', true},
      {"whole digit 9", InputKind::kWhole, "12", U'9', true},
      {"whole backspace", InputKind::kWhole, "12", kBs, true},
      {"whole letter", InputKind::kWhole, "", U'a', false},
      {"whole minus", InputKind::kWhole, "", U'-', false},
      {"whole plus", InputKind::kWhole, "", U'+', false},
      {"whole point", InputKind::kWhole, "1", U'.', false},
      {"whole space", InputKind::kWhole, "1", U' ', false},
      {"whole ctrl-c", InputKind::kWhole, "1", 3, false},
      {"whole ctrl-v", InputKind::kWhole, "1", 22, false},
      {"whole ctrl-x", InputKind::kWhole, "1", 24, false},
      {"whole ctrl-z", InputKind::kWhole, "1", 26, false},
      {"whole tab", InputKind::kWhole, "1", U'\t', false},
      {"whole latin-1 digit-like", InputKind::kWhole, "", 0xB2, false},
      {"whole above 255", InputKind::kWhole, "", 0x4E2D, false},
      {"decimal digit", InputKind::kDecimal, "", U'5', true},
      {"decimal backspace", InputKind::kDecimal, "", kBs, true},
      {"decimal point into empty box", InputKind::kDecimal, "", U'.', false},
      {"decimal point after digits", InputKind::kDecimal, "12", U'.', true},
      {"decimal second point", InputKind::kDecimal, "12.", U'.', false},
      {"decimal point with one inside", InputKind::kDecimal, "12.5", U'.', false},
      {"decimal digit after point", InputKind::kDecimal, "12.5", U'7', true},
      {"decimal comma", InputKind::kDecimal, "12", U',', false},
      {"decimal exponent", InputKind::kDecimal, "12", U'e', false},
      {"decimal minus", InputKind::kDecimal, "", U'-', false},
      {"decimal ctrl-v", InputKind::kDecimal, "1", 22, false},
      {"decimal fullwidth point", InputKind::kDecimal, "1", 0x3002, false},
      {"decimal fullwidth digit", InputKind::kDecimal, "1", 0xFF11, false},
      {"none letter", InputKind::kNone, "", U'a', true},
      {"none control", InputKind::kNone, "", 3, true},
      {"none code 255", InputKind::kNone, "", 255, true},
      {"none code 256", InputKind::kNone, "", 256, false},
      {"none above 255", InputKind::kNone, "", 0x4E2D, false},
  };
  for (const CharCase& c : cases) {
    EXPECT_EQ(AcceptsChar(c.kind, c.text, c.ch), c.accepted) << c.what;
  }
}

// Types a sequence of characters into an initially empty box the way the
// edit control would: an accepted character is appended, backspace removes
// the last one.
std::string Type(InputKind kind, const std::u32string& keys) {
  std::string text;
  for (char32_t ch : keys) {
    // The filter sees the text typed so far, so a refused key must leave it unchanged for the next
    // decision.
    if (!AcceptsChar(kind, text, ch)) continue;
    if (ch == kBs) {
      // Backspace is accepted in an empty box too, and pop_back on an empty string is undefined
      // behaviour.
      if (!text.empty()) text.pop_back();
    } else {
      // The narrowing cast loses nothing here: apart from backspace, the two kinds used let
      // through just ASCII digits and the point.
      text.push_back(static_cast<char>(ch));
    }
  }
  return text;
}

// Feeds whole sequences, so that a decision depends on the earlier ones. For 1.\b.5 the text goes
// 1, 1., 1, 1., 1.5; for 65\b535 the 5 is deleted first, leaving 6 and then 6535. In .5 the point
// is refused because the box is still empty, which leaves 5.
TEST(AcceptsCharTest, TypingSequences) {
  struct Case {
    InputKind kind;
    std::u32string keys;
    std::string text;
  };
  const Case cases[] = {
      {InputKind::kDecimal, U"12..", "12."},
      {InputKind::kDecimal, U".5", "5"},
      {InputKind::kDecimal, U"1.2.3", "1.23"},
      {InputKind::kDecimal, U"1.\b.5", "1.5"},  // the point may come back once deleted
      {InputKind::kDecimal, U"\b\b7", "7"},
      {InputKind::kDecimal, U"-3,5e2", "352"},
      {InputKind::kWhole, U"3a0-0 ", "300"},
      {InputKind::kWhole, U"12.5", "125"},
      {InputKind::kWhole, U"65\b535", "6535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Type(c.kind, c.keys), c.text) << static_cast<int>(c.kind);
  }
}

// Reading stops at the first character that cannot continue the number, and text without a leading
// number gives 0. So 1e gives 1 because the exponent has no digits, and 0x gives the 0 before the
// x. Values too large for a double become an infinity with the sign kept, while 1e-400 is too
// small and becomes 0.
TEST(ParseLeadingDoubleTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"", 0},        {"abc", 0},         {".", 0},         {"-", 0},       {"12.6", 12.6},
      {"8.2", 8.2},   {"12abc", 12},      {"1.2.3", 1.2},   {"  3.5", 3.5}, {"+2", 2},
      {"-1.5", -1.5}, {".5", 0.5},        {"5.", 5},        {"1e3", 1000},  {"1e", 1},
      {"12,5", 12},   {"0010.25", 10.25}, {"14.40v", 14.4},
      // What the C library's strtod reads beyond plain decimals, alike everywhere.
      {"0x10", 16},   {"-0x.8", -0.5},    {"0x1p3", 8},     {"0x", 0},      {"0xg", 0},
      {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0}, {"INF", HUGE_VAL},
      {"-Infinity", -HUGE_VAL},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ParseLeadingDouble(c.text), c.value) << '"' << c.text << '"';
  }
}

// Unlike the double reader, this one knows no exponent: 1e30 stops at the e and gives 1. The
// wrapping rows matter to callers that keep just the low bits. 18446744073709748231 is 2^64 +
// 196615, so 196615 remains and its low 16 bits are 7.
TEST(ParseLeadingIntegerTest, ReadsTheLeadingIntegerWithoutOverflow) {
  struct Case {
    const char* text;
    long long value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"300", 300},
      {"0300", 300},
      {"12abc", 12},
      {"12.9", 12},
      {"1e30", 1},
      {"  42", 42},
      {"+7", 7},
      {"-5", -5},
      {"99999999999", 99999999999LL},
      {"9223372036854775807", 9223372036854775807LL},
      // 2^64 and 2^64 + 1: digits beyond 64 bits wrap instead of overflowing.
      {"18446744073709551616", 0},
      {"18446744073709551617", 1},
      // 2^64 + 65536 * 3 + 7: the low 16 bits stay those of the number typed.
      {"18446744073709748231", 65536 * 3 + 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLeadingInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

// A message comes back when the value is out of range, nullopt otherwise. The bounds are printed
// with two decimals for a decimal box and with none for a whole one. Empty text counts as 0, so it
// passes 0-20 but fails 1-100. The nan row guards the form of the comparison: nan is neither below
// the minimum nor above the maximum, so testing for those two alone would let it through. A kNone
// box gets no message, even for 99 against 14.4.
TEST(RangeMessageTest, BoundsAreInclusiveAndEmptyReadsAsZero) {
  struct Case {
    InputKind kind;
    double min;
    double max;
    const char* text;
    std::optional<std::string> message;
  };
  const std::string under = "值范围必须在10.00-14.40之间";
  const std::string exit = "值范围必须在10.10-14.40之间";
  const std::string minutes = "值范围必须在0-65535之间";
  const Case cases[] = {
      {InputKind::kDecimal, 10, 14.4, "9.5", under},
      {InputKind::kDecimal, 10, 14.4, "10", std::nullopt},
      {InputKind::kDecimal, 10, 14.4, "14.4", std::nullopt},
      {InputKind::kDecimal, 10, 14.4, "", under},
      {InputKind::kDecimal, 10.1, 14.4, "10.1", std::nullopt},
      {InputKind::kDecimal, 10.1, 14.4, "10.09", exit},
      {InputKind::kDecimal, 10.1, 14.4, "14.41", exit},
      {InputKind::kDecimal, 10.1, 14.4, "12.", std::nullopt},
      {InputKind::kDecimal, 0, 20, "", std::nullopt},
      {InputKind::kWhole, 0, 65535, "70000", minutes},
      {InputKind::kWhole, 0, 65535, "65535", std::nullopt},
      {InputKind::kWhole, 0, 65535, "65536", minutes},
      {InputKind::kWhole, 0, 65535, "", std::nullopt},
      {InputKind::kWhole, 0, 5000, "5001", std::string("值范围必须在0-5000之间")},
      {InputKind::kWhole, 5, 95, "4", std::string("值范围必须在5-95之间")},
      {InputKind::kWhole, 1, 100, "", std::string("值范围必须在1-100之间")},
      {InputKind::kWhole, 2, 200, "200", std::nullopt},
      // No number at all is never in range.
      {InputKind::kDecimal, 0, 20, "nan", std::string("值范围必须在0.00-20.00之间")},
      {InputKind::kDecimal, 0, 20, "inf", std::string("值范围必须在0.00-20.00之间")},
      {InputKind::kNone, 10, 14.4, "99", std::nullopt},
      {InputKind::kNone, 10, 14.4, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RangeMessage(c.kind, c.min, c.max, c.text), c.message)
        << static_cast<int>(c.kind) << ' ' << c.min << '-' << c.max << " \"" << c.text << '"';
  }
}

TEST(FormatFixedTest, MatchesPrintfInTheCLocale) {
  struct Case {
    double value;
    int decimals;
  };
  const Case cases[] = {{12.6, 2}, {8.19, 2},  {0, 2},     {655.35, 2}, {0.05, 2},
                        {14.4, 2}, {65535, 0}, {0.125, 2}, {2.5, 0},    {1e20, 2}};
  for (const Case& c : cases) {
    // The longest row, 1e20 with two decimals, needs 24 characters and the terminator.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
    EXPECT_EQ(FormatFixed(c.value, c.decimals), expected) << c.value;
  }
}

// Under a locale whose decimal separator is ',' (as a window may set from
// the user's environment), numbers are still read and written with '.'.
class CommaLocaleTest : public testing::Test {
 protected:
  // Runs once for the suite: it builds a German locale in a temporary directory and points LOCPATH
  // there, where glibc's setlocale looks for locales. If localedef fails, LOCPATH is left alone
  // and SetUp decides whether the test can run.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>("brantel-locale");
    const std::string locale_dir = dir_->path().string();
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + locale_dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    locpath_ = std::make_unique<test::ScopedEnv>("LOCPATH", locale_dir);
  }
  // The locale goes back to C first, then the LOCPATH setting is dropped, and the directory it
  // names goes last.
  static void TearDownTestSuite() {
    std::setlocale(LC_ALL, "C");
    locpath_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      // A skip in SetUp keeps the test body from running, so a machine without the locale reports
      // a skip and not a failure.
      GTEST_SKIP() << "no locale with a decimal comma could be built";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale really is in effect
  }
  // setlocale changes the whole process. Left in place, the comma would reach the snprintf calls
  // of other tests.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Static because the suite-wide setup and teardown are static functions with no test object.
  static std::unique_ptr<test::TempDir> dir_;
  static std::unique_ptr<test::ScopedEnv> locpath_;
};
std::unique_ptr<test::TempDir> CommaLocaleTest::dir_;
std::unique_ptr<test::ScopedEnv> CommaLocaleTest::locpath_;

// A reader that followed the locale would give the opposite results: 12 for 12.6, stopping at the
// point, and 12.6 for 12,6. The range check is covered as well because it both reads the text and
// prints the bounds.
TEST_F(CommaLocaleTest, ReadsAndWritesWithAPoint) {
  EXPECT_DOUBLE_EQ(ParseLeadingDouble("12.6"), 12.6);
  EXPECT_DOUBLE_EQ(ParseLeadingDouble("12,6"), 12.0);
  EXPECT_EQ(FormatFixed(12.6, 2), "12.60");
  EXPECT_EQ(RangeMessage(InputKind::kDecimal, 10.1, 14.4, "10.09"),
            std::optional<std::string>("值范围必须在10.10-14.40之间"));
  EXPECT_EQ(RangeMessage(InputKind::kDecimal, 10.1, 14.4, "14.4"), std::nullopt);
}

}  // namespace
}  // namespace brantel

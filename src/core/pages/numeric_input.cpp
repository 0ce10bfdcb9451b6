#include "pages/numeric_input.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "i18n/tr.h"
#include "platform/c_number.h"

namespace brantel {

namespace {

constexpr char32_t kBackspace = 8;

bool IsDigit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// White space as the C locale's isspace() sees it.
bool IsSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

bool AcceptsChar(InputKind kind, std::string_view current_text, char32_t ch) {
  if (ch > 255) return false;
  switch (kind) {
    case InputKind::kWhole:
      return IsDigit(ch) || ch == kBackspace;
    case InputKind::kDecimal:
      if (IsDigit(ch) || ch == kBackspace) return true;
      // One decimal point, and not as the first character of the box.
      return ch == U'.' && !current_text.empty() &&
             current_text.find('.') == std::string_view::npos;
    case InputKind::kNone:
      break;
  }
  return true;
}

double ParseLeadingDouble(std::string_view text) {
  const std::string copy(text);  // strtod needs a terminated string
  return StrtodC(copy.c_str());
}

long long ParseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps modulo 2^64 by definition, so an endless run of
  // digits can never overflow into undefined behaviour.
  std::uint64_t value = 0;
  for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10u + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<long long>(value);  // two's complement since C++20
}

std::string FormatFixed(double value, int decimals) {
  // to_chars never looks at the locale, unlike snprintf.
  char buffer[400];  // enough for any double in fixed notation
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

std::optional<std::string> RangeMessage(InputKind kind, double min, double max,
                                        std::string_view text) {
  if (kind != InputKind::kWhole && kind != InputKind::kDecimal) return std::nullopt;
  const double value = ParseLeadingDouble(text);
  // A value that is no number at all ("nan") is never in range.
  if (value >= min && value <= max) return std::nullopt;
  const int decimals = kind == InputKind::kDecimal ? 2 : 0;
  return Format(Tr("值范围必须在%s-%s之间"),
                {FormatFixed(min, decimals), FormatFixed(max, decimals)});
}

}  // namespace brantel

#include "platform/c_number.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace brantel {
namespace {

bool IsCSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool StartsNoCase(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) return false;
  }
  return true;
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

}  // namespace

// The runtime's strtod knows neither "inf", "nan" nor hexadecimal numbers,
// which the C library on POSIX reads; those are read here so that every
// platform gives the same value. Decimal numbers go through from_chars
// (correctly rounded, never locale-dependent); on overflow or underflow the
// C-locale strtod gives the HUGE_VAL or zero that strtod promises.
double StrtodC(const char* text) {
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  double sign = 1.0;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1.0;
    ++p;
  }
  if (StartsNoCase(p, "inf")) return sign * std::numeric_limits<double>::infinity();
  if (StartsNoCase(p, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  const char* end = p + std::strlen(p);
  double value = 0.0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (IsHexDigit(p[2]) ||
                                                      (p[2] == '.' && IsHexDigit(p[3])))) {
    const auto r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (r.ec == std::errc()) return sign * value;
    if (r.ec != std::errc::result_out_of_range) return 0.0;
  } else {
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc()) return sign * value;
    if (r.ec != std::errc::result_out_of_range) return 0.0;
  }
  // Out of range: the C-locale strtod, created once and never freed.
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  return c_locale != nullptr ? _strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

}  // namespace brantel

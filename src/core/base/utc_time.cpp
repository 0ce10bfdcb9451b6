/*
 * Turns a system_clock time into ISO 8601 text in UTC by splitting it into a calendar day and the
 * time since that day's midnight.
 */
#include "base/utc_time.h"

#include <cstdio>

namespace brantel {

std::string FormatUtc(std::chrono::system_clock::time_point time, UtcPrecision precision) {
  using namespace std::chrono;
  // floor rounds towards the past, so even a time before 1970 gets the midnight before it and a
  // clock part that is not negative; finer digits are cut, not rounded up.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{millis - day};
  char text[40];
  const int written = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
      static_cast<long>(clock.seconds().count()));
  std::string out(text, written > 0 ? static_cast<std::size_t>(written) : 0);
  if (precision == UtcPrecision::kMilliseconds) {
    // Padded to three digits, so 7 ms reads ".007".
    std::snprintf(text, sizeof text, ".%03ld", static_cast<long>(clock.subseconds().count()));
    out += text;
  }
  out += 'Z';
  return out;
}

std::string UtcNow(UtcPrecision precision) {
  return FormatUtc(std::chrono::system_clock::now(), precision);
}

}  // namespace brantel

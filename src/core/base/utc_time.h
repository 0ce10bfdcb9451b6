// UTC times as the log, the batch and the records write them:
// "2026-12-15T20:36:00Z", or with milliseconds "2026-12-15T20:36:00.123Z".
#ifndef BRANTEL_BASE_UTC_TIME_H_
#define BRANTEL_BASE_UTC_TIME_H_

#include <chrono>
#include <string>

namespace brantel {

enum class UtcPrecision { kSeconds, kMilliseconds };

// Calendar arithmetic from <chrono>, the same on every system.
std::string FormatUtc(std::chrono::system_clock::time_point time, UtcPrecision precision);
std::string UtcNow(UtcPrecision precision);

}  // namespace brantel

#endif  // BRANTEL_BASE_UTC_TIME_H_

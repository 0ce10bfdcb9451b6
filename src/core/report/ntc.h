// NTC sensor readings to temperatures: two tables of 180 strictly decreasing
// readings, entry i standing for i - 55 °C.
#ifndef BRANTEL_REPORT_NTC_H_
#define BRANTEL_REPORT_NTC_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brantel {

using NtcTable = std::array<std::uint16_t, 180>;
const NtcTable& NtcTableA();  // record A types, 1001 .. 52
const NtcTable& NtcTableB();  // record B types, 4004 .. 211

// The temperature in °C of a reading taken as signed 16-bit, or nothing when
// it lies outside the table (no sensor).
std::optional<int> NtcTemperature(std::int16_t reading, const NtcTable& table);
// "%d°C\r\n" or "NO NTC\r\n" for a reading taken as signed 16-bit.
std::string NtcTemperatureText(std::int16_t reading, const NtcTable& table);

}  // namespace brantel

#endif  // BRANTEL_REPORT_NTC_H_

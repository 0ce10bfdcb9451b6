// The sun of the night plan: the NOAA general solar position series for the
// sun's declination and the equation of time, and the hour angle at which
// the sun's centre crosses a given altitude. A day is taken at local noon;
// the night runs from dusk to the next dawn, both at that altitude
// (-0.833° by default: sunset and sunrise, refraction and the sun's radius
// folded in). About a minute from an almanac away from the poles.
#ifndef BRANTEL_PLAN_SUN_H_
#define BRANTEL_PLAN_SUN_H_

#include <array>
#include <optional>

namespace brantel {

// The altitude of the sun's centre at sunset and sunrise, in degrees.
inline constexpr double kSunsetAltitude = -0.833;
inline constexpr int kDaysInYear = 365;
inline constexpr double kMinutesPerDay = 1440;
// A month is represented by its 15th in a common year (day of the year).
inline constexpr std::array<int, 12> kMonthDays = {15,  46,  74,  105, 135, 166,
                                                   196, 227, 258, 288, 319, 349};

// The sun's declination at local noon of day `day_of_year` (1 = 1 January),
// in radians.
double SolarDeclination(int day_of_year);
// Apparent minus mean solar time on that day, in minutes.
double EquationOfTime(int day_of_year);

// The hour angle, in degrees from 0 to 180, at which the sun's centre stands
// at `altitude` degrees, for a site at `latitude` degrees (north positive)
// and a sun at `declination` radians: 0 when it stays below all day (polar
// night), 180 when it stays above (polar day). At the poles the sign of
// sin h0 - sin φ sin δ alone decides.
double SunsetHourAngle(double latitude, double declination, double altitude);
// Whether that hour angle is one of the polar ends (no dusk, no dawn).
bool IsPolar(double hour_angle);

// Minutes from dusk to dawn: 24 h - 2H/15° (H in degrees), 0 to 1440.
double NightMinutes(double latitude, int day_of_year, double altitude = kSunsetAltitude);

// Where the clock stands: longitude in degrees (east positive) and the
// offset of the local clock from UTC in hours (no daylight-saving time).
struct ClockZone {
  double longitude = 0;
  double utc_offset = 0;
};

struct SunDay {
  double night_minutes = 0;
  // Clock times on the local clock, minutes after midnight (0 <= t < 1440);
  // none without a clock zone, and none in polar day or night.
  std::optional<double> dusk;
  std::optional<double> dawn;
};
// The night of day `day_of_year`; dusk and dawn on the clock when `zone` is
// given: sunrise = 720 - 4(λ + H) - E, sunset = 720 - 4(λ - H) - E minutes
// UTC, plus 60 × the offset.
SunDay SunOn(double latitude, int day_of_year, double altitude, const std::optional<ClockZone>& zone);

// The sine of the sun's altitude at local solar time `solar_hour` (12 =
// noon), for a site at `latitude` degrees and a sun at `declination`
// radians. The simulator's day curve.
double SunAltitudeSine(double latitude, double declination, double solar_hour);

}  // namespace brantel

#endif  // BRANTEL_PLAN_SUN_H_

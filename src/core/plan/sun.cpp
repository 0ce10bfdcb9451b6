#include "plan/sun.h"

#include <algorithm>
#include <cmath>

namespace brantel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180;

// The fractional year at local noon, in radians.
double FractionalYear(int day_of_year) { return 2 * kPi * (day_of_year - 1) / kDaysInYear; }

// Clock minutes folded into one day.
double OnTheClock(double minutes) {
  const double folded = std::fmod(minutes, kMinutesPerDay);
  return folded < 0 ? folded + kMinutesPerDay : folded;
}

}  // namespace

double SolarDeclination(int day_of_year) {
  const double g = FractionalYear(day_of_year);
  return 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
         0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
         0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
}

double EquationOfTime(int day_of_year) {
  const double g = FractionalYear(day_of_year);
  return 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                   0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

double SunsetHourAngle(double latitude, double declination, double altitude) {
  const double phi = latitude * kRadians;
  const double above = std::sin(altitude * kRadians) - std::sin(phi) * std::sin(declination);
  // At a pole the sun circles at one altitude all day: cos φ is zero, and
  // the sign of the numerator says on which side of h0 it circles.
  if (std::abs(latitude) >= 90) return above >= 0 ? 0 : 180;
  const double cos_h = above / (std::cos(phi) * std::cos(declination));
  if (cos_h >= 1) return 0;     // below h0 all day
  if (cos_h <= -1) return 180;  // above h0 all day
  return std::acos(cos_h) / kRadians;
}

bool IsPolar(double hour_angle) { return hour_angle <= 0 || hour_angle >= 180; }

double NightMinutes(double latitude, int day_of_year, double altitude) {
  const double h = SunsetHourAngle(latitude, SolarDeclination(day_of_year), altitude);
  // 24 h - 2H/15° in hours is 1440 - 8H in minutes.
  return kMinutesPerDay - 8 * h;
}

SunDay SunOn(double latitude, int day_of_year, double altitude,
             const std::optional<ClockZone>& zone) {
  SunDay day;
  const double h = SunsetHourAngle(latitude, SolarDeclination(day_of_year), altitude);
  day.night_minutes = kMinutesPerDay - 8 * h;
  if (zone && !IsPolar(h)) {
    const double e = EquationOfTime(day_of_year);
    const double shift = 60 * zone->utc_offset;
    day.dawn = OnTheClock(720 - 4 * (zone->longitude + h) - e + shift);
    day.dusk = OnTheClock(720 - 4 * (zone->longitude - h) - e + shift);
  }
  return day;
}

double SunAltitudeSine(double latitude, double declination, double solar_hour) {
  const double phi = latitude * kRadians;
  const double hour_angle = (solar_hour - 12) * 15 * kRadians;
  return std::sin(phi) * std::sin(declination) +
         std::cos(phi) * std::cos(declination) * std::cos(hour_angle);
}

}  // namespace brantel

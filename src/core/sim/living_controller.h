// A living street light for the simulator: a small model with a clock that
// may run faster than real time. The sun draws a day curve for the panel's
// voltage and charge current (a fixed day of sunrise at 6 and sunset at 18,
// or the night plan's sun at a latitude and a date that advances with the
// clock); the battery integrates charge minus load and its voltage follows
// its charge and the currents; the lamp comes on where the panel falls below
// the lamp-on voltage and then runs the page the controller holds, as the
// night plan's lamp model does (work mode, segments, levels or currents);
// the temperature drifts slowly with the day.
#ifndef BRANTEL_SIM_LIVING_CONTROLLER_H_
#define BRANTEL_SIM_LIVING_CONTROLLER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/lamp_program.h"

namespace brantel {

// The measurements of one read reply, in the units the record carries:
// voltages in 0.01 V, currents in mA, temperatures in °C.
struct SimReadings {
  int panel_cv = 0;
  int battery_cv = 0;
  int charge_ma = 0;
  int output1_ma = 0;
  int output2_ma = 0;
  int output1_cv = 0;
  int mains_dc_cv = 0;
  int mains_cv = 0;
  int temperature_c = 25;      // read through the NTC table
  // The steady controller sends the table's entry for temperature_c itself,
  // which the decoder reads as one degree lower; it stays so that its
  // replies are what they always were. Otherwise a reading inside the
  // degree's bracket is sent, which reads back as temperature_c.
  bool ntc_table_entry = false;
  int temperature_comp_cv = 0;  // lead-acid records: a signed compensation
};

// What the model takes from the controller's settings.
struct LivingSettings {
  int lamp_on_cv = 500;  // the lamp comes on below this panel voltage
  // The page's work mode and segments. Without a work mode that has a plan
  // (调试模式, a value off the page's list, no program at all) the lamp is
  // on at full whenever it is dark.
  LampProgram program;
  int capacity_ah = 0;  // 0: the model's own battery
};

struct LivingOptions {
  double speed = 1.0;       // model seconds per real second
  double start_hour = 12.0;  // time of day when the model starts, 0..24 (local solar time)
  double state_of_charge = 0.6;
  // The site's latitude in degrees; none: the fixed day (sunrise 6, sunset 18).
  std::optional<double> latitude;
  // The date at the start (its day of the year sets the sun); it advances
  // with the clock. Used with a latitude.
  std::chrono::sys_days date{std::chrono::days(0)};
};

// The full output of a channel, in mA: what the lamp draws at 完全开灯 (a
// power level's share of it) and without a plan.
inline constexpr int kLampFullMilliamps = 350;

class LivingController {
 public:
  using Clock = std::chrono::steady_clock;
  LivingController(LivingOptions options, Clock::time_point start);

  // Moves the model on to `now` under `settings` and returns its readings.
  SimReadings Advance(const LivingSettings& settings, Clock::time_point now);

  double hour() const;  // model time of day, 0..24
  // The day of the year the model's clock stands in (with a latitude).
  int day_of_year() const;
  double state_of_charge() const { return soc_; }
  bool lamp_on() const { return lamp_on_; }
  // Each channel's output now, in mA (one entry per channel of the page).
  const std::vector<int>& output_ma() const { return output_ma_; }
  // Minutes since the lamp-on voltage was crossed at dusk; none by day.
  std::optional<double> minutes_since_dusk() const;
  // The length of the night that began at that dusk, as the model's sun
  // gives it for the panel's lamp-on crossing, in minutes.
  double night_minutes() const { return night_minutes_; }
  // The fixed day's sun strength at `hour`: 0 at night, 1 at noon.
  static double Sun(double hour);
  // The sun's strength now (the sine of its altitude, 0 below the horizon).
  double SunNow() const;

 private:
  void Step(const LivingSettings& settings, double seconds);
  void SetLamp(const LivingSettings& settings, bool dark);
  // The night's length from dusk to dawn for a panel that crosses the
  // lamp-on voltage `lamp_on_cv`, on the model's current day.
  double NightMinutesFor(int lamp_on_cv) const;
  SimReadings Readings() const;

  LivingOptions options_;
  Clock::time_point last_;
  double model_seconds_ = 0;  // since the start
  double soc_;
  bool lamp_on_ = false;
  std::vector<int> output_ma_;
  double dark_since_ = -1;  // model seconds when the night began, -1 by day
  double night_minutes_ = 0;
  double charge_a_ = 0;
  double load_a_ = 0;
  double temperature_ = 25;
};

}  // namespace brantel

#endif  // BRANTEL_SIM_LIVING_CONTROLLER_H_

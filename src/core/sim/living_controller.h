// A living street light for the simulator: a small model with a clock that
// may run faster than real time. The sun draws a day curve for the panel's
// voltage and charge current; the battery integrates charge minus load and
// its voltage follows its charge and the currents; the lamp follows the work
// mode and the lamp-on voltage the controller was written; the temperature
// drifts slowly with the day.
#ifndef BRANTEL_SIM_LIVING_CONTROLLER_H_
#define BRANTEL_SIM_LIVING_CONTROLLER_H_

#include <chrono>
#include <cstdint>
#include <string>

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
  // The work mode as its item text ("纯光控", "光控+时控", "调试模式",
  // "常开模式", "晨亮模式"); "" behaves as light control.
  std::string work_mode;
  int capacity_ah = 0;  // 0: the model's own battery
};

struct LivingOptions {
  double speed = 1.0;       // model seconds per real second
  double start_hour = 12.0;  // time of day when the model starts, 0..24
  double state_of_charge = 0.6;
};

class LivingController {
 public:
  using Clock = std::chrono::steady_clock;
  LivingController(LivingOptions options, Clock::time_point start);

  // Moves the model on to `now` under `settings` and returns its readings.
  SimReadings Advance(const LivingSettings& settings, Clock::time_point now);

  double hour() const;  // model time of day, 0..24
  double state_of_charge() const { return soc_; }
  bool lamp_on() const { return lamp_on_; }
  // The sun's strength at `hour`: 0 at night, 1 at noon.
  static double Sun(double hour);

 private:
  void Step(const LivingSettings& settings, double seconds);
  SimReadings Readings() const;

  LivingOptions options_;
  Clock::time_point last_;
  double model_seconds_ = 0;  // since the start
  double soc_;
  bool lamp_on_ = false;
  double dark_since_ = -1;  // model seconds when the night began, -1 by day
  double charge_a_ = 0;
  double load_a_ = 0;
  double temperature_ = 25;
};

}  // namespace brantel

#endif  // BRANTEL_SIM_LIVING_CONTROLLER_H_

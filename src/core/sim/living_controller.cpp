#include "sim/living_controller.h"

#include <algorithm>
#include <cmath>

namespace brantel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPanelOpenVolts = 21.0;
constexpr double kPanelPeakAmps = 5.0;
constexpr double kModelCapacityAh = 60.0;
// The lamp: a constant-current driver at 36 V and 350 mA, 90 % efficient.
constexpr double kLampVolts = 36.0;
constexpr double kLampAmps = 0.35;
constexpr double kDriverEfficiency = 0.9;
constexpr double kIdleAmps = 0.01;
// Integration steps no longer than this, so a fast clock stays smooth.
constexpr double kMaxStepSeconds = 30;

}  // namespace

LivingController::LivingController(LivingOptions options, Clock::time_point start)
    : options_(options), last_(start), soc_(std::clamp(options.state_of_charge, 0.0, 1.0)) {
  options_.start_hour = std::fmod(std::fmod(options_.start_hour, 24.0) + 24.0, 24.0);
  temperature_ = 20 + 6 * std::sin(2 * kPi * (options_.start_hour - 9) / 24);
}

double LivingController::hour() const {
  return std::fmod(options_.start_hour + model_seconds_ / 3600.0, 24.0);
}

double LivingController::Sun(double hour) {
  // Sunrise at 6, noon at 12, sunset at 18.
  if (hour <= 6 || hour >= 18) return 0;
  return std::sin(kPi * (hour - 6) / 12);
}

SimReadings LivingController::Advance(const LivingSettings& settings, Clock::time_point now) {
  if (now > last_) {
    double seconds = std::chrono::duration<double>(now - last_).count() * options_.speed;
    last_ = now;
    while (seconds > 0) {
      const double step = std::min(seconds, kMaxStepSeconds);
      Step(settings, step);
      seconds -= step;
    }
  } else if (model_seconds_ == 0) {
    Step(settings, 0);
  }
  return Readings();
}

void LivingController::Step(const LivingSettings& settings, double seconds) {
  model_seconds_ += seconds;
  const double h = hour();
  const double sun = Sun(h);
  const double panel = kPanelOpenVolts * std::sqrt(std::min(1.0, sun * 8));
  const bool dark = panel * 100 < settings.lamp_on_cv;
  if (dark && dark_since_ < 0) dark_since_ = model_seconds_;
  if (!dark) dark_since_ = -1;
  const double night_hours = dark ? (model_seconds_ - dark_since_) / 3600.0 : 0;
  // Hours of darkness left until the panel rises again at about six.
  const double hours_to_dawn = std::fmod(6.0 - h + 24.0, 24.0);

  bool lamp = false;
  const std::string& mode = settings.work_mode;
  if (mode == "常开模式") {
    lamp = true;
  } else if (mode == "光控+时控") {
    lamp = dark && night_hours < 6;
  } else if (mode == "晨亮模式") {
    lamp = dark && (night_hours < 4 || hours_to_dawn < 2);
  } else {
    lamp = dark;  // light control, and the test mode at night
  }
  // Below 10 % the controller protects the battery and switches the lamp off.
  if (soc_ < 0.1) lamp = false;
  lamp_on_ = lamp;

  // Charging tapers off as the battery fills.
  const double taper = soc_ < 0.9 ? 1.0 : std::max(0.0, (1.0 - soc_) * 10);
  charge_a_ = panel > 13 ? kPanelPeakAmps * sun * taper : 0;
  const double battery_volts = 11.8 + 1.3 * soc_;
  load_a_ = kIdleAmps + (lamp ? kLampVolts * kLampAmps / kDriverEfficiency / battery_volts : 0);
  const double capacity = settings.capacity_ah > 0 ? settings.capacity_ah : kModelCapacityAh;
  soc_ = std::clamp(soc_ + (charge_a_ - load_a_) * seconds / 3600.0 / capacity, 0.0, 1.0);

  // The air follows the day two hours late; the case warms in the sun.
  const double target = 20 + 6 * std::sin(2 * kPi * (h - 9) / 24) + 8 * sun;
  const double pull = std::min(1.0, seconds / 1800.0);
  temperature_ += (target - temperature_) * pull;
}

SimReadings LivingController::Readings() const {
  SimReadings r;
  const double sun = Sun(hour());
  const double panel = kPanelOpenVolts * std::sqrt(std::min(1.0, sun * 8));
  const double battery = 11.8 + 1.3 * soc_ + 0.08 * charge_a_ - 0.05 * load_a_;
  // A charging panel is held a little above the battery.
  r.panel_cv = static_cast<int>(std::lround(100 * (charge_a_ > 0 ? std::min(panel, battery + 4.5)
                                                                   : panel)));
  r.battery_cv = static_cast<int>(std::lround(100 * battery));
  r.charge_ma = static_cast<int>(std::lround(1000 * charge_a_));
  r.output1_ma = lamp_on_ ? static_cast<int>(kLampAmps * 1000) : 0;
  r.output2_ma = lamp_on_ ? static_cast<int>(kLampAmps * 1000) - 10 : 0;
  r.output1_cv = lamp_on_ ? static_cast<int>(kLampVolts * 100) : 0;
  r.mains_dc_cv = 2400;
  r.mains_cv = 22000;
  r.temperature_c = static_cast<int>(std::lround(temperature_));
  // About -4 mV/°C from 25 °C on a 12 V lead-acid battery.
  r.temperature_comp_cv = static_cast<int>(std::lround(-0.4 * (temperature_ - 25)));
  return r;
}

}  // namespace brantel

#include "sim/living_controller.h"

#include <algorithm>
#include <cmath>

#include "plan/sun.h"

namespace brantel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPanelOpenVolts = 21.0;
// The panel reaches its open-circuit voltage at an eighth of full sun.
constexpr double kPanelRise = 8;
constexpr double kPanelPeakAmps = 5.0;
constexpr double kModelCapacityAh = 60.0;
// The lamp: a constant-current driver into a 36 V string (350 mA at full
// power), 90 % efficient.
constexpr double kLampVolts = 36.0;
constexpr double kDriverEfficiency = 0.9;
constexpr double kIdleAmps = 0.01;
// Integration steps no longer than this, so a fast clock stays smooth.
constexpr double kMaxStepSeconds = 30;

double PanelVolts(double sun) { return kPanelOpenVolts * std::sqrt(std::min(1.0, sun * kPanelRise)); }

// What a lit segment draws: its current, or its level's share of the lamp's
// full current.
int Milliamps(const SegmentRun& run) {
  if (run.current_ma) return *run.current_ma;
  return run.level_percent.value_or(0) * kLampFullMilliamps / 100;
}

}  // namespace

LivingController::LivingController(LivingOptions options, Clock::time_point start)
    : options_(options), last_(start), soc_(std::clamp(options.state_of_charge, 0.0, 1.0)) {
  options_.start_hour = std::fmod(std::fmod(options_.start_hour, 24.0) + 24.0, 24.0);
  temperature_ = 20 + 6 * std::sin(2 * kPi * (options_.start_hour - 9) / 24);
}

double LivingController::hour() const {
  return std::fmod(options_.start_hour + model_seconds_ / 3600.0, 24.0);
}

int LivingController::day_of_year() const {
  using namespace std::chrono;
  const auto days_on = static_cast<int>(std::floor((options_.start_hour * 3600 + model_seconds_) / 86400));
  const sys_days today = options_.date + days(days_on);
  const year_month_day date(today);
  return (today - sys_days(date.year() / January / 1)).count() + 1;
}

double LivingController::Sun(double hour) {
  // Sunrise at 6, noon at 12, sunset at 18: the equator at an equinox.
  if (hour <= 6 || hour >= 18) return 0;
  return std::sin(kPi * (hour - 6) / 12);
}

double LivingController::SunNow() const {
  if (!options_.latitude) return Sun(hour());
  return std::max(0.0, SunAltitudeSine(*options_.latitude, SolarDeclination(day_of_year()), hour()));
}

std::optional<double> LivingController::minutes_since_dusk() const {
  if (dark_since_ < 0) return std::nullopt;
  return (model_seconds_ - dark_since_) / 60;
}

double LivingController::NightMinutesFor(int lamp_on_cv) const {
  // The panel falls below the lamp-on voltage V where the sun's strength
  // (the sine of its altitude) is (V / 21 V)² / 8: that altitude is this
  // model's dusk and dawn.
  const double ratio = std::max(0, lamp_on_cv) / 100.0 / kPanelOpenVolts;
  const double altitude = std::asin(std::min(1.0, ratio * ratio / kPanelRise)) * 180 / kPi;
  const double declination = options_.latitude ? SolarDeclination(day_of_year()) : 0;
  return kMinutesPerDay - 8 * SunsetHourAngle(options_.latitude.value_or(0), declination, altitude);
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

void LivingController::SetLamp(const LivingSettings& settings, bool dark) {
  const LampProgram& program = settings.program;
  output_ma_.assign(std::max<std::size_t>(1, program.channels.size()), 0);
  if (!HasPlan(program)) {
    // Light control at full, also for the test mode at night.
    if (dark) std::fill(output_ma_.begin(), output_ma_.end(), kLampFullMilliamps);
  } else if (dark || *program.mode == WorkMode::kAlwaysOn) {
    // The night plan's lamp: the page's segments from the dusk the panel
    // saw, in a night as long as this model's sun makes it.
    const double minute = dark ? (model_seconds_ - dark_since_) / 60 : 0;
    const auto runs = LampRuns(program, dark ? night_minutes_ : kMinutesPerDay);
    for (std::size_t c = 0; c < runs.size(); ++c) {
      const SegmentRun* run = RunAt(runs[c], minute);
      if (run != nullptr && run->lit()) output_ma_[c] = Milliamps(*run);
    }
  }
  // Below 10 % the controller protects the battery and switches the lamp off.
  if (soc_ < 0.1) std::fill(output_ma_.begin(), output_ma_.end(), 0);
  lamp_on_ = std::any_of(output_ma_.begin(), output_ma_.end(), [](int ma) { return ma > 0; });
}

void LivingController::Step(const LivingSettings& settings, double seconds) {
  model_seconds_ += seconds;
  const double h = hour();
  const double sun = SunNow();
  const double panel = PanelVolts(sun);
  const bool dark = panel * 100 < settings.lamp_on_cv;
  if (dark && dark_since_ < 0) {
    dark_since_ = model_seconds_;
    night_minutes_ = NightMinutesFor(settings.lamp_on_cv);
  }
  if (!dark) dark_since_ = -1;
  SetLamp(settings, dark);

  // Charging tapers off as the battery fills.
  const double taper = soc_ < 0.9 ? 1.0 : std::max(0.0, (1.0 - soc_) * 10);
  charge_a_ = panel > 13 ? kPanelPeakAmps * sun * taper : 0;
  const double battery_volts = 11.8 + 1.3 * soc_;
  double lamp_watts = 0;
  for (int ma : output_ma_) lamp_watts += ma / 1000.0 * kLampVolts;
  load_a_ = kIdleAmps + lamp_watts / kDriverEfficiency / battery_volts;
  const double capacity = settings.capacity_ah > 0 ? settings.capacity_ah : kModelCapacityAh;
  soc_ = std::clamp(soc_ + (charge_a_ - load_a_) * seconds / 3600.0 / capacity, 0.0, 1.0);

  // The air follows the day two hours late; the case warms in the sun.
  const double target = 20 + 6 * std::sin(2 * kPi * (h - 9) / 24) + 8 * sun;
  const double pull = std::min(1.0, seconds / 1800.0);
  temperature_ += (target - temperature_) * pull;
}

SimReadings LivingController::Readings() const {
  SimReadings r;
  const double panel = PanelVolts(SunNow());
  const double battery = 11.8 + 1.3 * soc_ + 0.08 * charge_a_ - 0.05 * load_a_;
  // A charging panel is held a little above the battery.
  r.panel_cv = static_cast<int>(std::lround(100 * (charge_a_ > 0 ? std::min(panel, battery + 4.5)
                                                                   : panel)));
  r.battery_cv = static_cast<int>(std::lround(100 * battery));
  r.charge_ma = static_cast<int>(std::lround(1000 * charge_a_));
  r.output1_ma = output_ma_.empty() ? 0 : output_ma_[0];
  r.output2_ma = output_ma_.size() > 1 ? output_ma_[1] : 0;
  r.output1_cv = r.output1_ma > 0 ? static_cast<int>(kLampVolts * 100) : 0;
  r.mains_dc_cv = 2400;
  r.mains_cv = 22000;
  r.temperature_c = static_cast<int>(std::lround(temperature_));
  // About -4 mV/°C from 25 °C on a 12 V lead-acid battery.
  r.temperature_comp_cv = static_cast<int>(std::lround(-0.4 * (temperature_ - 25)));
  return r;
}

}  // namespace brantel

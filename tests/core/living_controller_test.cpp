#include "sim/living_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller/controller_record.h"
#include "link/frame.h"
#include "plan/lamp_program.h"
#include "plan/sun.h"
#include "sim/controller_sim.h"

namespace brantel {
namespace {

using namespace std::chrono_literals;
using Clock = LivingController::Clock;

// Runs a model from `start_hour` in steps of `step` model time and returns
// the readings at each step with the model's hour and lamp.
struct Point {
  double hour;
  SimReadings r;
  bool lamp;
  double soc;
};

std::vector<Point> RunModel(const LivingSettings& settings, double start_hour, double hours,
                       std::chrono::seconds step = 60s) {
  LivingOptions options;
  options.start_hour = start_hour;
  options.speed = 1;
  const Clock::time_point t0{};
  LivingController model(options, t0);
  std::vector<Point> points;
  for (Clock::time_point t = t0; t <= t0 + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(hours * 3600));
       t += step) {
    const SimReadings r = model.Advance(settings, t);
    points.push_back({model.hour(), r, model.lamp_on(), model.state_of_charge()});
  }
  return points;
}

const Point& At(const std::vector<Point>& points, double hour) {
  const Point* best = &points.front();
  for (const Point& p : points) {
    if (std::abs(p.hour - hour) < std::abs(best->hour - hour)) best = &p;
  }
  return *best;
}

TEST(LivingControllerTest, ThePanelFollowsTheDay) {
  const auto day = RunModel({}, 0, 24);
  EXPECT_EQ(LivingController::Sun(3), 0);
  EXPECT_DOUBLE_EQ(LivingController::Sun(12), 1);
  EXPECT_LT(At(day, 2).r.panel_cv, 100);
  EXPECT_EQ(At(day, 2).r.charge_ma, 0);
  EXPECT_GT(At(day, 12).r.panel_cv, 1300);
  EXPECT_GT(At(day, 12).r.charge_ma, 3000);
  // The charge current rises through the morning and falls in the afternoon.
  EXPECT_LT(At(day, 8).r.charge_ma, At(day, 11).r.charge_ma);
  EXPECT_GT(At(day, 13).r.charge_ma, At(day, 16).r.charge_ma);
}

// A program of one channel in `mode` with the segments {minutes, value}.
LampProgram Program(WorkMode mode, std::vector<SegmentSetting> segments,
                    LampOutput output = LampOutput::kCurrent) {
  LampProgram program;
  program.mode = mode;
  program.output = output;
  program.channels = {std::move(segments)};
  return program;
}

TEST(LivingControllerTest, TheBatteryFollowsChargeAndLoad) {
  LivingSettings settings;
  settings.program = Program(WorkMode::kLightOnly, {{0, 350}});
  const auto day = RunModel(settings, 7, 24);
  // It gains through the day and loses through the night with the lamp on.
  EXPECT_GT(At(day, 17).soc, At(day, 7.1).soc);
  EXPECT_LT(At(day, 5).soc, At(day, 19).soc);
  EXPECT_GT(At(day, 13).r.battery_cv, At(day, 3).r.battery_cv);
  // With the lamp off all night, the battery keeps what it has.
  LivingSettings never;
  never.lamp_on_cv = 0;
  const auto dark = RunModel(never, 19, 10);
  EXPECT_NEAR(At(dark, 4.5).soc, At(dark, 19.1).soc, 0.01);
}

// The lamp runs the page's program from the dusk the panel sees: each mode,
// with segments of 120 min at 500 mA, 120 min at 300 mA and a last one of
// 60 min at 200 mA, on the fixed day (lamp on below 5 V, just after 18:00;
// off at the same distance before 6:00).
TEST(LivingControllerTest, TheLampFollowsTheModeAndTheSegments) {
  const std::vector<SegmentSetting> segments = {{120, 500}, {120, 300}, {60, 200}};
  struct Case {
    std::optional<WorkMode> mode;
    double hour;
    int milliamps;
  };
  const std::vector<Case> cases = {
      {WorkMode::kLightOnly, 12, 0},       {WorkMode::kLightOnly, 20, 500},
      {WorkMode::kLightOnly, 3, 500},      {WorkMode::kAlwaysOn, 12, 500},
      {WorkMode::kLightAndTimer, 19, 500}, {WorkMode::kLightAndTimer, 21, 300},
      {WorkMode::kLightAndTimer, 22.5, 200}, {WorkMode::kLightAndTimer, 2, 0},
      {WorkMode::kMorning, 19, 500},       {WorkMode::kMorning, 21, 300},
      {WorkMode::kMorning, 1, 0},          {WorkMode::kMorning, 5.5, 200},
      // The test mode and a mode off the list light at full all night.
      {WorkMode::kTest, 22, kLampFullMilliamps}, {std::nullopt, 22, kLampFullMilliamps},
      {WorkMode::kTest, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode ? static_cast<int>(*c.mode) : -1) + " at " +
                 std::to_string(c.hour));
    LivingSettings settings;
    settings.program = Program(WorkMode::kLightOnly, segments);
    settings.program.mode = c.mode;
    const auto day = RunModel(settings, 12, 24);
    const Point& p = At(day, c.hour);
    EXPECT_EQ(p.r.output1_ma, c.milliamps);
    EXPECT_EQ(p.lamp, c.milliamps > 0);
  }
  // A power level is its share of the lamp's full current.
  LivingSettings power;
  power.program = Program(WorkMode::kLightOnly, {{0, 2}}, LampOutput::kPowerLevel);
  EXPECT_EQ(At(RunModel(power, 12, 24), 22).r.output1_ma, kLampFullMilliamps / 2);
  // A higher lamp-on voltage switches the lamp on earlier in the dusk.
  LivingSettings low;
  low.lamp_on_cv = 500;
  LivingSettings high;
  high.lamp_on_cv = 1200;
  EXPECT_FALSE(At(RunModel(low, 17, 1), 17.9).lamp);
  EXPECT_TRUE(At(RunModel(high, 17, 1), 17.9).lamp);
}

// With a latitude and a date the sun is the night plan's: at 52° N on 21
// December the lamp is on for the plan's night and the minutes on either
// side in which the sun is still up but the panel is below the lamp-on
// voltage; the output follows the plan's segments minute by minute.
TEST(LivingControllerTest, ANightAtALatitudeFollowsThePlan) {
  using namespace std::chrono;
  LivingOptions options;
  options.start_hour = 12;
  options.latitude = 52;
  options.date = sys_days(year(2024) / December / 21);
  options.state_of_charge = 1;
  const Clock::time_point t0{};
  LivingController model(options, t0);
  EXPECT_EQ(model.day_of_year(), 356);
  LivingSettings settings;
  settings.program = Program(WorkMode::kMorning, {{180, 700}, {240, 350}, {90, 0}, {120, 500}});
  std::vector<std::pair<double, int>> night;  // minute since dusk, output
  double night_minutes = 0;
  for (int minute = 1; minute <= 24 * 60; ++minute) {
    const SimReadings r = model.Advance(settings, t0 + minutes(minute));
    if (const auto since = model.minutes_since_dusk()) {
      night.emplace_back(*since, r.output1_ma);
      night_minutes = model.night_minutes();
    }
  }
  ASSERT_FALSE(night.empty());
  // The panel crosses 5 V with the sun at about +0.4°, 1.2° above the
  // plan's sunset altitude: some ten minutes each side at this latitude.
  const double plan_night = NightMinutes(52, 356);
  EXPECT_GT(night_minutes, plan_night + 10);
  EXPECT_LT(night_minutes, plan_night + 30);
  EXPECT_NEAR(night.size(), night_minutes, 2);
  // Minute by minute, what the plan's lamp does in that night.
  const auto runs = LampRuns(settings.program, night_minutes);
  int compared = 0;
  for (const auto& [since, output] : night) {
    const SegmentRun* run = RunAt(runs[0], since);
    const int expected = run != nullptr && run->lit() ? *run->current_ma : 0;
    // A step of the model lands on a segment's edge: the minute either side.
    const SegmentRun* before = RunAt(runs[0], since - 1);
    const int before_expected = before != nullptr && before->lit() ? *before->current_ma : 0;
    EXPECT_TRUE(output == expected || output == before_expected) << since << " min: " << output;
    ++compared;
  }
  EXPECT_GT(compared, 900);
  // It held each level: 700 mA, 350 mA, the dark segment, then the morning.
  std::vector<int> levels;
  for (const auto& [since, output] : night) {
    if (levels.empty() || levels.back() != output) levels.push_back(output);
  }
  EXPECT_EQ(levels, (std::vector<int>{700, 350, 0, 500}));
}

TEST(LivingControllerTest, TheTemperatureDriftsSlowly) {
  const auto day = RunModel({}, 0, 24);
  double lowest = 1e9;
  double highest = -1e9;
  for (std::size_t i = 1; i < day.size(); ++i) {
    EXPECT_LE(std::abs(day[i].r.temperature_c - day[i - 1].r.temperature_c), 1);
    lowest = std::min<double>(lowest, day[i].r.temperature_c);
    highest = std::max<double>(highest, day[i].r.temperature_c);
  }
  EXPECT_GE(highest - lowest, 5);
}

// A faster clock gets through the same day in less real time.
TEST(LivingControllerTest, SpeedScalesTheClock) {
  LivingOptions options;
  options.start_hour = 6;
  options.speed = 720;
  const Clock::time_point t0{};
  LivingController model(options, t0);
  model.Advance({}, t0 + 60s);
  EXPECT_NEAR(model.hour(), 18, 1e-6);
}

// The model takes the controller's own settings, as written to it.
TEST(LivingControllerTest, SettingsComeFromTheBlock) {
  for (const bool lithium : {false, true}) {
    ParamBlock block = DefaultSimBlock(1, lithium);
    const LivingSettings defaults = LivingSettingsOf(block, 1, lithium);
    EXPECT_GT(defaults.lamp_on_cv, 0);
    EXPECT_EQ(defaults.program.mode, WorkMode::kLightOnly);
    EXPECT_EQ(defaults.program.channels.size(), 1u);
    const int offset = *SimSettingOffset(1, lithium, "lamp_on_voltage");
    block[static_cast<std::size_t>(offset)] = 0xB0;  // 0x04B0 = 12.00 V
    block[static_cast<std::size_t>(offset) + 1] = 0x04;
    EXPECT_EQ(LivingSettingsOf(block, 1, lithium).lamp_on_cv, 1200);
  }
}

// The readings reach the reply with the units the monitor decodes.
TEST(LivingControllerTest, ReadingsReachTheReply) {
  SimReadings r;
  r.panel_cv = 1234;
  r.battery_cv = 1301;
  r.charge_ma = 2500;
  r.output1_ma = 350;
  r.output1_cv = 3600;
  r.temperature_c = 31;
  FrameBuffer reply{};
  BuildSimReadReply(DefaultSimBlock(7, false), r, reply);
  std::map<std::string, double> values;
  for (const Measurement& m : ReplyMeasurements(reply)) {
    if (m.value) values[m.name] = *m.value;
  }
  EXPECT_DOUBLE_EQ(values["panel_voltage"], 12.34);
  EXPECT_DOUBLE_EQ(values["battery_voltage"], 13.01);
  EXPECT_DOUBLE_EQ(values["charge_current"], 2500);
  EXPECT_DOUBLE_EQ(values["temperature"], 31);
}

}  // namespace
}  // namespace brantel

#include "sim/living_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "controller/controller_record.h"
#include "link/frame.h"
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

TEST(LivingControllerTest, TheBatteryFollowsChargeAndLoad) {
  LivingSettings settings;
  settings.work_mode = "纯光控";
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

TEST(LivingControllerTest, TheLampFollowsTheModeAndTheLampOnVoltage) {
  struct Case {
    std::string mode;
    double hour;
    bool lamp;
  };
  const std::vector<Case> cases = {
      {"纯光控", 12, false},    {"纯光控", 20, true},     {"纯光控", 3, true},
      {"常开模式", 12, true},   {"光控+时控", 20, true},  {"光控+时控", 2, false},
      {"晨亮模式", 20, true},   {"晨亮模式", 1, false},   {"晨亮模式", 4.8, true},
      {"调试模式", 22, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " at " + std::to_string(c.hour));
    LivingSettings settings;
    settings.work_mode = c.mode;
    const auto day = RunModel(settings, 12, 24);
    const Point& p = At(day, c.hour);
    EXPECT_EQ(p.lamp, c.lamp);
    EXPECT_EQ(p.r.output1_ma > 0, c.lamp);
  }
  // A higher lamp-on voltage switches the lamp on earlier in the dusk.
  LivingSettings low;
  low.lamp_on_cv = 500;
  LivingSettings high;
  high.lamp_on_cv = 1200;
  EXPECT_FALSE(At(RunModel(low, 17, 1), 17.9).lamp);
  EXPECT_TRUE(At(RunModel(high, 17, 1), 17.9).lamp);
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
    EXPECT_FALSE(defaults.work_mode.empty());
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

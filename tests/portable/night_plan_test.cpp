// The night plan: the sun's nights against the model's reference values, the
// lamp's segments in each work mode on the page types that differ (one and
// two power channels, a constant-current page, a four-segment page), the
// energy and the battery's nights, every finding and every refusal.
#include "plan/night_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pages/assignments.h"
#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "pages/param_store.h"
#include "plan/lamp_program.h"
#include "plan/plan_format.h"
#include "plan/plan_inputs.h"
#include "plan/sun.h"
#include "test_support.h"

namespace brantel {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// ---- the sun -----------------------------------------------------------------

TEST(SunTest, NightLengthsAreTheModelsReferenceValues) {
  const struct {
    double latitude;
    int day;
    double minutes;
  } kCases[] = {
      {0, 80, 713.3},  {0, 172, 712.7},   {0, 355, 712.7},   {30, 80, 712.6},
      {30, 172, 595.3}, {30, 355, 827.2}, {52, 80, 709.9},   {52, 172, 435.8},
      {52, 355, 975.3}, {70, 80, 702.0},  {70, 172, 0},      {70, 355, 1440},
      // The south has the north's nights half a year later.
      {-52, 172, 975.8}, {-52, 355, 436.3},
      // The poles: the sign of sin h0 - sin φ sin δ alone decides.
      {90, 172, 0},     {90, 355, 1440},  {-90, 172, 1440},  {-90, 355, 0},
      // Polar day and night below the pole.
      {80, 120, 0},     {80, 20, 1440},   {-75, 172, 1440},
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(NightMinutes(c.latitude, c.day), c.minutes, 1.0)
        << c.latitude << "° on day " << c.day;
  }
  // Civil twilight shortens the night.
  EXPECT_LT(NightMinutes(52, 80, -6), NightMinutes(52, 80) - 60);
}

TEST(SunTest, DuskAndDawnOnTheClock) {
  // London (51.5° N, 0.13° W) on 21 March: an almanac gives sunrise 06:03
  // and sunset 18:14 UTC.
  const SunDay london = SunOn(51.5, 80, kSunsetAltitude, ClockZone{-0.13, 0});
  ASSERT_TRUE(london.dawn && london.dusk);
  EXPECT_NEAR(*london.dawn, 6 * 60 + 3, 2);
  EXPECT_NEAR(*london.dusk, 18 * 60 + 14, 2);
  // From dusk round to the next dawn is the night.
  EXPECT_NEAR(*london.dawn + 1440 - *london.dusk, london.night_minutes, 1e-6);
  // The clock is UTC plus the offset, folded into the day.
  const SunDay beijing = SunOn(39.9, 172, kSunsetAltitude, ClockZone{116.4, 8});
  ASSERT_TRUE(beijing.dawn && beijing.dusk);
  EXPECT_NEAR(*beijing.dawn, 4 * 60 + 46, 3);
  EXPECT_NEAR(*beijing.dusk, 19 * 60 + 46, 3);
  // No clock zone, or polar day or night: durations only.
  EXPECT_FALSE(SunOn(52, 80, kSunsetAltitude, std::nullopt).dusk);
  EXPECT_FALSE(SunOn(70, 172, kSunsetAltitude, ClockZone{20, 1}).dusk);
  EXPECT_FALSE(SunOn(70, 355, kSunsetAltitude, ClockZone{20, 1}).dawn);
  EXPECT_EQ(ClockText(1439.6), "00:00");
  EXPECT_EQ(ClockText(-30), "23:30");
}

// ---- pages and their lamp ---------------------------------------------------

class PlanTest : public ::testing::Test {
 protected:
  // The block `page_class` sends after `values` are typed into it.
  ParamBlock Block(const char* page_class, const Values& values) {
    const PageDef* def = FindPageDef(page_class);
    EXPECT_NE(def, nullptr) << page_class;
    PageState page(*def, store_);
    page.LoadParams();
    const auto refused = ApplyKeyValues(page, values);
    EXPECT_FALSE(refused) << (refused ? refused->message : "");
    EXPECT_TRUE(page.CollectParams(false).ok());
    return page.block();
  }
  LampProgram Program(const char* page_class, const Values& values) {
    return ReadLampProgram(*FindPageDef(page_class), Block(page_class, values));
  }
  Result<YearPlan> Plan(const char* page_class, const Values& values, const Values& inputs) {
    PlanInputs given;
    for (const auto& [key, value] : inputs) EXPECT_TRUE(SetPlanInput(given, key, value).ok) << key;
    return PlanYear(*FindPageDef(page_class), Block(page_class, values), {}, given);
  }

  test::TempDir dir_{"brantel-plan"};
  ParamStore store_{dir_.path()};
};

// One run as the tables below spell it: segment, start, minutes, fate.
struct ExpectedRun {
  int segment;
  double start;
  double minutes;
  SegmentFate fate;
};
constexpr SegmentFate kRuns = SegmentFate::kRuns;
constexpr SegmentFate kCut = SegmentFate::kCut;
constexpr SegmentFate kNever = SegmentFate::kNeverRuns;

void ExpectRuns(const std::vector<SegmentRun>& got, const std::vector<ExpectedRun>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(got[i].segment, want[i].segment);
    EXPECT_NEAR(got[i].start, want[i].start, 1e-9);
    EXPECT_NEAR(got[i].minutes, want[i].minutes, 1e-9);
    EXPECT_EQ(got[i].fate, want[i].fate);
  }
}

// Segments 240 min full, 120 min at 50 %, 90 min at 75 % on the one-channel
// lead-acid page, in each work mode and nights of several lengths.
TEST_F(PlanTest, EachWorkModeOnAOneChannelPowerPage) {
  const Values segments = {{"seg1_minutes", "240"}, {"seg1_power", "4"},
                           {"seg2_minutes", "120"}, {"seg2_power", "2"},
                           {"seg3_minutes", "90"},  {"seg3_power", "3"}};
  const struct {
    const char* mode;  // item number on the five-item list
    double night;
    std::vector<ExpectedRun> runs;
  } kCases[] = {
      {"0", 600, {{1, 0, 600, kRuns}}},                       // 纯光控
      {"3", 600, {{1, 0, 1440, kRuns}}},                      // 常开模式
      {"1", 600, {{1, 0, 240, kRuns}, {2, 240, 120, kRuns}, {3, 360, 90, kRuns}}},
      {"1", 300, {{1, 0, 240, kRuns}, {2, 240, 60, kCut}, {3, 300, 0, kNever}}},
      {"1", 200, {{1, 0, 200, kCut}, {2, 200, 0, kNever}, {3, 200, 0, kNever}}},
      {"1", 0, {{1, 0, 0, kNever}, {2, 0, 0, kNever}, {3, 0, 0, kNever}}},  // polar day
      // 晨亮模式: the last segment ends at dawn.
      {"4", 600, {{1, 0, 240, kRuns}, {2, 240, 120, kRuns}, {3, 510, 90, kRuns}}},
      {"4", 400, {{1, 0, 240, kRuns}, {2, 240, 70, kCut}, {3, 310, 90, kRuns}}},
      {"4", 200, {{1, 0, 110, kCut}, {2, 110, 0, kNever}, {3, 110, 90, kRuns}}},
      {"4", 60, {{1, 0, 0, kNever}, {2, 0, 0, kNever}, {3, 0, 60, kCut}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + ", night " + std::to_string(c.night));
    Values values = segments;
    values.emplace_back("work_mode", c.mode);
    const LampProgram program = Program("UserDlg_QS_DanLu", values);
    const auto runs = LampRuns(program, c.night);
    ASSERT_EQ(runs.size(), 1u);
    ExpectRuns(runs[0], c.runs);
  }
  // The levels come from the power items.
  Values morning = segments;
  morning.emplace_back("work_mode", "4");
  const auto runs = LampRuns(Program("UserDlg_QS_DanLu", morning), 400);
  EXPECT_EQ(runs[0][0].level_percent, 100);
  EXPECT_EQ(runs[0][1].level_percent, 50);
  EXPECT_TRUE(runs[0][1].cut_by_morning);
  EXPECT_EQ(runs[0][2].level_percent, 75);
  EXPECT_TRUE(runs[0][2].morning);
}

// Every work mode with a plan on the page kinds that differ: one and two
// power channels, a constant-current page, the four-segment page. Segments
// of 200, 150 and 100 min (and 90 on the fourth row; channel 2: 60, 0, 30)
// in a night of 400 min.
TEST_F(PlanTest, EachWorkModeOnEachKindOfPage) {
  const Values three = {{"seg1_minutes", "200"}, {"seg2_minutes", "150"}, {"seg3_minutes", "100"}};
  const Values two_channels = {{"seg1_minutes", "200"},     {"seg2_minutes", "150"},
                               {"seg3_minutes", "100"},     {"ch2_seg1_minutes", "60"},
                               {"ch2_seg2_minutes", "0"},   {"ch2_seg3_minutes", "30"}};
  Values four = three;
  four.emplace_back("seg4_minutes", "90");
  const struct {
    const char* page;
    const Values* values;
    const char* mode;
    std::vector<std::vector<ExpectedRun>> channels;
  } kCases[] = {
      {"UserDlg_QS_DanLu", &three, "纯光控", {{{1, 0, 400, kRuns}}}},
      {"UserDlg_QS_DanLu", &three, "光控+时控",
       {{{1, 0, 200, kRuns}, {2, 200, 150, kRuns}, {3, 350, 50, kCut}}}},
      {"UserDlg_QS_DanLu", &three, "常开模式", {{{1, 0, 1440, kRuns}}}},
      {"UserDlg_QS_DanLu", &three, "晨亮模式",
       {{{1, 0, 200, kRuns}, {2, 200, 100, kCut}, {3, 300, 100, kRuns}}}},
      {"UserDlg_QS_ShuangLu", &two_channels, "纯光控", {{{1, 0, 400, kRuns}}, {{1, 0, 400, kRuns}}}},
      {"UserDlg_QS_ShuangLu", &two_channels, "光控+时控",
       {{{1, 0, 200, kRuns}, {2, 200, 150, kRuns}, {3, 350, 50, kCut}},
        {{1, 0, 60, kRuns}, {3, 60, 30, kRuns}}}},
      {"UserDlg_QS_ShuangLu", &two_channels, "常开模式",
       {{{1, 0, 1440, kRuns}}, {{1, 0, 1440, kRuns}}}},
      {"UserDlg_QS_ShuangLu", &two_channels, "晨亮模式",
       {{{1, 0, 200, kRuns}, {2, 200, 100, kCut}, {3, 300, 100, kRuns}},
        {{1, 0, 60, kRuns}, {3, 370, 30, kRuns}}}},
      {"UserDlg_LD_ShengYa", &three, "纯光控", {{{1, 0, 400, kRuns}}}},
      {"UserDlg_LD_ShengYa", &three, "光控+时控",
       {{{1, 0, 200, kRuns}, {2, 200, 150, kRuns}, {3, 350, 50, kCut}}}},
      {"UserDlg_LD_ShengYa", &three, "常开模式", {{{1, 0, 1440, kRuns}}}},
      {"UserDlg_LD_ShengYa", &three, "晨亮模式",
       {{{1, 0, 200, kRuns}, {2, 200, 100, kCut}, {3, 300, 100, kRuns}}}},
      {"UserDlg_MPPT_ShengYa", &four, "光控+时控",
       {{{1, 0, 200, kRuns}, {2, 200, 150, kRuns}, {3, 350, 50, kCut}, {4, 400, 0, kNever}}}},
      {"UserDlg_MPPT_ShengYa", &four, "晨亮模式",
       {{{1, 0, 200, kRuns}, {2, 200, 110, kCut}, {3, 310, 0, kNever}, {4, 310, 90, kRuns}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.mode);
    Values values = *c.values;
    values.emplace_back("work_mode", c.mode);
    const auto runs = LampRuns(Program(c.page, values), 400);
    ASSERT_EQ(runs.size(), c.channels.size());
    for (std::size_t ch = 0; ch < runs.size(); ++ch) ExpectRuns(runs[ch], c.channels[ch]);
  }
}

TEST_F(PlanTest, TheModeIsReadWithThePagesOwnList) {
  const struct {
    const char* page;
    int byte;
    std::optional<WorkMode> mode;
  } kCases[] = {
      {"UserDlg_QS_DanLu", 0, WorkMode::kLightOnly},
      {"UserDlg_QS_DanLu", 1, WorkMode::kLightAndTimer},
      {"UserDlg_QS_DanLu", 2, WorkMode::kTest},
      {"UserDlg_QS_DanLu", 3, WorkMode::kAlwaysOn},
      {"UserDlg_QS_DanLu", 4, WorkMode::kMorning},
      {"UserDlg_QS_DanLu", 5, std::nullopt},
      {"UserDlg_QS_DanLu", 255, std::nullopt},
      {"UserDlg_MPPT_ShengYa", 0, WorkMode::kLightAndTimer},
      {"UserDlg_MPPT_ShengYa", 1, WorkMode::kMorning},
      {"UserDlg_MPPT_ShengYa", 2, WorkMode::kTest},
      {"UserDlg_MPPT_ShengYa", 3, std::nullopt},
      {"UserDlg_MPPT_ShengYa", 255, std::nullopt},
  };
  for (const auto& c : kCases) {
    ParamBlock block = Block(c.page, {});
    block[1] = static_cast<std::uint8_t>(c.byte);  // the work-mode byte of both layouts
    const LampProgram program = ReadLampProgram(*FindPageDef(c.page), block);
    EXPECT_EQ(program.mode, c.mode) << c.page << " byte " << c.byte;
    EXPECT_EQ(HasPlan(program), c.mode && *c.mode != WorkMode::kTest);
  }
  // Power levels on the pages of types 1, 2 and 4, currents on the others;
  // three segment rows on types 1 to 6, four on 7 to 10.
  for (const PageDef& def : AllPageDefs()) {
    const LampProgram program = ReadLampProgram(def, Block(def.class_name.c_str(), {}));
    const bool power = def.type_code == 1 || def.type_code == 2 || def.type_code == 4;
    EXPECT_EQ(program.output == LampOutput::kPowerLevel, power) << def.class_name;
    EXPECT_EQ(program.channels.front().size(), def.type_code >= 7 ? 4u : 3u) << def.class_name;
    EXPECT_EQ(program.capacity_ah.has_value(), def.type_code == 8) << def.class_name;
  }
}

// Two channels with their own segments and ratings.
TEST_F(PlanTest, TwoPowerChannelsPlanEachChannel) {
  const Values values = {{"work_mode", "1"},         {"seg1_minutes", "300"},
                         {"seg1_power", "4"},         {"seg2_minutes", "200"},
                         {"seg2_power", "1"},         {"ch2_seg1_minutes", "100"},
                         {"ch2_seg1_power", "2"},     {"ch2_seg2_minutes", "0"}};
  const Result<YearPlan> plan =
      Plan("UserDlg_QS_ShuangLu", values, {{"lat", "0"}, {"lamp_watts", "60,40"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  const MonthPlan& march = plan->months[2];
  ASSERT_EQ(march.lamp.channels.size(), 2u);
  ExpectRuns(march.lamp.channels[0].runs, {{1, 0, 300, kRuns}, {2, 300, 200, kRuns}});
  ExpectRuns(march.lamp.channels[1].runs, {{1, 0, 100, kRuns}});
  // 60 W for 5 h + 15 W for 200 min on one, 20 W for 100 min on the other.
  EXPECT_NEAR(march.lamp.channels[0].lamp_wh, 300 + 50, 1e-9);
  EXPECT_NEAR(march.lamp.channels[1].lamp_wh, 20 * 100 / 60.0, 1e-9);
  EXPECT_NEAR(march.lamp.lamp_wh, 350 + 20 * 100 / 60.0, 1e-9);
  // Some channel is lit for 500 minutes; the rest of the night is dark.
  EXPECT_NEAR(march.lamp.lamp_minutes, 500, 1e-9);
  EXPECT_NEAR(march.lamp.dark_minutes, march.sun.night_minutes - 500, 1e-9);
}

TEST_F(PlanTest, ConstantCurrentDrawsItsCurrentAtTheStringsVoltage) {
  const Values values = {{"work_mode", "1"},        {"seg1_minutes", "180"},
                         {"seg1_current", "700"},   {"seg2_minutes", "240"},
                         {"seg2_current", "350"},   {"seg3_minutes", "0"}};
  const Result<YearPlan> plan = Plan("UserDlg_LD_ShengYa", values,
                                     {{"lat", "30"}, {"led_volts", "36"}, {"battery_ah", "100"},
                                      {"efficiency", "0.8"}, {"standby_ma", "20"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  const LampNight& night = plan->longest;
  ExpectRuns(night.channels[0].runs, {{1, 0, 180, kRuns}, {2, 180, 240, kRuns}});
  EXPECT_EQ(night.channels[0].runs[0].current_ma, 700);
  const double lamp_wh = 0.7 * 36 * 3 + 0.35 * 36 * 4;
  EXPECT_NEAR(night.lamp_wh, lamp_wh, 1e-9);
  // Lamp over the driver's efficiency, plus the controller's own 24 hours
  // at 12 V; the lithium page keeps 80 % of the battery in use.
  const double battery_wh = lamp_wh / 0.8 + 0.020 * 12 * 24;
  EXPECT_NEAR(night.battery_wh, battery_wh, 1e-9);
  ASSERT_TRUE(plan->autonomy_nights);
  EXPECT_NEAR(*plan->autonomy_nights, 100 * 12 * 0.8 / battery_wh, 1e-9);
  EXPECT_DOUBLE_EQ(plan->setup.usable, 0.8);
}

// Type 7 plans its mode byte 1 as 晨亮模式, with segment 4 as the morning
// segment; type 8 takes the capacity from its own page.
TEST_F(PlanTest, FourSegmentPages) {
  const Values values = {{"work_mode", "1"},      {"seg1_minutes", "120"}, {"seg1_current", "600"},
                         {"seg2_minutes", "120"}, {"seg2_current", "400"}, {"seg3_minutes", "180"},
                         {"seg3_current", "200"}, {"seg4_minutes", "60"},  {"seg4_current", "500"}};
  const Result<YearPlan> plan =
      Plan("UserDlg_MPPT_ShengYa", values, {{"lat", "52"}, {"led_volts", "30"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  EXPECT_EQ(*plan->program.mode, WorkMode::kMorning);
  // June (night 438 min): segment 3 runs into the morning segment.
  const MonthPlan& june = plan->months[5];
  const double night = june.sun.night_minutes;
  ExpectRuns(june.lamp.channels[0].runs, {{1, 0, 120, kRuns},
                                          {2, 120, 120, kRuns},
                                          {3, 240, night - 60 - 240, kCut},
                                          {4, night - 60, 60, kRuns}});
  EXPECT_TRUE(june.lamp.channels[0].runs[3].morning);
  EXPECT_FALSE(plan->setup.capacity_from_page);
  EXPECT_TRUE(plan->setup.battery_kind_assumed);
  EXPECT_DOUBLE_EQ(plan->setup.usable, 0.5);

  const Result<YearPlan> low_temperature = Plan(
      "UserDlg_MPPT_ShengYaDiWen", {{"battery_capacity", "60"}},
      {{"lat", "52"}, {"led_volts", "30"}, {"battery_ah", "500"}});
  ASSERT_TRUE(low_temperature.ok()) << low_temperature.message();
  EXPECT_TRUE(low_temperature->setup.capacity_from_page);
  EXPECT_DOUBLE_EQ(*low_temperature->setup.battery_ah, 60);
  EXPECT_DOUBLE_EQ(low_temperature->setup.usable, 0.8);
  EXPECT_FALSE(low_temperature->setup.battery_kind_assumed);
  // Type 9's settings are a 3.2 V set.
  const Result<YearPlan> low_voltage =
      Plan("UserDlg_LD_ShengYaDiYa", {}, {{"lat", "10"}, {"led_volts", "9"}});
  ASSERT_TRUE(low_voltage.ok()) << low_voltage.message();
  EXPECT_DOUBLE_EQ(low_voltage->setup.system_volts, 3.2);
}

// ---- findings ---------------------------------------------------------------

const PlanFinding* FindingOf(const YearPlan& plan, PlanFinding::Kind kind, int segment = 0) {
  for (const PlanFinding& f : plan.findings) {
    if (f.kind == kind && (segment == 0 || f.segment == segment)) return &f;
  }
  return nullptr;
}

// The months (1..12) whose 15th has a night at 52° N shorter than `minutes`.
std::vector<int> MonthsShorterThan(double minutes) {
  std::vector<int> months;
  for (std::size_t m = 0; m < kMonthDays.size(); ++m) {
    if (NightMinutes(52, kMonthDays[m]) < minutes) months.push_back(static_cast<int>(m) + 1);
  }
  return months;
}

TEST_F(PlanTest, SegmentsCutAndNeverRunAreFound) {
  const Values values = {{"work_mode", "1"},      {"seg1_minutes", "480"}, {"seg1_power", "4"},
                         {"seg2_minutes", "200"}, {"seg2_power", "2"},     {"seg3_minutes", "120"},
                         {"seg3_power", "1"}};
  const Result<YearPlan> plan = Plan("UserDlg_QS_DanLu", values, {{"lat", "52"}, {"lamp_watts", "50"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  // Segment 1 is cut where the night is under 480 min; segment 2 never
  // runs there, and is cut where it is under 680.
  const PlanFinding* cut1 = FindingOf(*plan, PlanFinding::Kind::kCut, 1);
  ASSERT_NE(cut1, nullptr);
  EXPECT_EQ(cut1->months, MonthsShorterThan(480));
  EXPECT_NEAR(*cut1->minutes, 480 - NightMinutes(52, kMonthDays[5]), 0.01);
  const PlanFinding* never2 = FindingOf(*plan, PlanFinding::Kind::kNeverRuns, 2);
  ASSERT_NE(never2, nullptr);
  EXPECT_EQ(never2->months, MonthsShorterThan(480));
  EXPECT_EQ(*never2->minutes, 200);
  const PlanFinding* cut2 = FindingOf(*plan, PlanFinding::Kind::kCut, 2);
  ASSERT_NE(cut2, nullptr);
  std::vector<int> between;
  for (int m : MonthsShorterThan(680)) {
    if (NightMinutes(52, kMonthDays[static_cast<std::size_t>(m - 1)]) >= 480) between.push_back(m);
  }
  EXPECT_EQ(cut2->months, between);
  // Segment 3 (800 min in all) never runs where the night is under 680.
  const PlanFinding* never3 = FindingOf(*plan, PlanFinding::Kind::kNeverRuns, 3);
  ASSERT_NE(never3, nullptr);
  EXPECT_EQ(never3->months, MonthsShorterThan(680));
  // After the last segment the longest night is dark.
  const PlanFinding* dark = FindingOf(*plan, PlanFinding::Kind::kDarkTime);
  ASSERT_NE(dark, nullptr);
  EXPECT_NEAR(*dark->minutes, plan->longest.night_minutes - 800, 1e-9);
  std::vector<int> longer;
  for (int m = 1; m <= 12; ++m) {
    if (NightMinutes(52, kMonthDays[static_cast<std::size_t>(m - 1)]) > 800) longer.push_back(m);
  }
  EXPECT_EQ(dark->months, longer);
}

TEST_F(PlanTest, TheMorningOverlapAndTheDarkBetweenAreFound) {
  const Values values = {{"work_mode", "4"},      {"seg1_minutes", "300"}, {"seg1_power", "4"},
                         {"seg2_minutes", "60"},  {"seg2_power", "0"},     {"seg3_minutes", "240"},
                         {"seg3_power", "2"}};
  const Result<YearPlan> plan = Plan("UserDlg_QS_DanLu", values, {{"lat", "52"}, {"lamp_watts", "50"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  // Segment 1 runs into the morning segment where the night is under 540.
  const PlanFinding* cut = FindingOf(*plan, PlanFinding::Kind::kCut, 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->months, MonthsShorterThan(540));
  EXPECT_NE(cut->text.find("晨亮段"), std::string::npos);
  // In the longest night the 关灯 segment and the time after it until the
  // morning segment are dark.
  const PlanFinding* dark = FindingOf(*plan, PlanFinding::Kind::kDarkTime);
  ASSERT_NE(dark, nullptr);
  EXPECT_NEAR(*dark->minutes, plan->longest.night_minutes - 300 - 240, 1e-9);
}

TEST_F(PlanTest, AutonomyAlwaysOnAndAMissingLevelAreFound) {
  // Always on: 24 h at 40 W from a 100 Ah 12 V lead-acid battery.
  const Result<YearPlan> always = Plan(
      "UserDlg_QS_DanLu", {{"work_mode", "3"}, {"seg1_power", "4"}},
      {{"lat", "20"}, {"lamp_watts", "40"}, {"battery_ah", "100"}, {"min_autonomy", "2"}});
  ASSERT_TRUE(always.ok()) << always.message();
  const double battery_wh = 40 * 24 / 0.9 + 0.01 * 12 * 24;
  EXPECT_NEAR(always->longest.battery_wh, battery_wh, 1e-9);
  ASSERT_NE(FindingOf(*always, PlanFinding::Kind::kAlwaysOn), nullptr);
  const PlanFinding* low = FindingOf(*always, PlanFinding::Kind::kLowAutonomy);
  ASSERT_NE(low, nullptr);
  EXPECT_NEAR(*low->nights, 100 * 12 * 0.5 / battery_wh, 1e-9);
  EXPECT_EQ(low->months.size(), 12u);
  EXPECT_EQ(FindingOf(*always, PlanFinding::Kind::kDarkTime), nullptr);
  // Enough battery: no finding.
  const Result<YearPlan> enough = Plan(
      "UserDlg_QS_DanLu", {{"work_mode", "3"}}, {{"lat", "20"}, {"lamp_watts", "40"},
                                                 {"battery_ah", "1000"}, {"min_autonomy", "2"}});
  ASSERT_TRUE(enough.ok());
  EXPECT_EQ(FindingOf(*enough, PlanFinding::Kind::kLowAutonomy), nullptr);
  // No battery: no nights of autonomy, and the plan says so.
  const Result<YearPlan> unknown =
      Plan("UserDlg_QS_DanLu", {{"work_mode", "0"}}, {{"lat", "20"}, {"lamp_watts", "40"}});
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->autonomy_nights);
  EXPECT_TRUE(std::any_of(unknown->notes.begin(), unknown->notes.end(), [](const std::string& n) {
    return n.find("battery_ah") != std::string::npos;
  }));
  // A segment with no power item chosen is planned off, and said.
  ParamBlock block = Block("UserDlg_QS_DanLu", {{"work_mode", "1"}, {"seg1_minutes", "120"}});
  block[52] = 255;  // segment 1's power item
  PlanInputs inputs;
  inputs.lat = 10;
  inputs.lamp_watts = {30};
  const Result<YearPlan> unset = PlanYear(*FindPageDef("UserDlg_QS_DanLu"), block, inputs);
  ASSERT_TRUE(unset.ok()) << unset.message();
  ASSERT_NE(FindingOf(*unset, PlanFinding::Kind::kNoLevel, 1), nullptr);
  EXPECT_EQ(unset->longest.lamp_wh, 0);
}

// ---- refusals ---------------------------------------------------------------

TEST_F(PlanTest, RefusalsSayWhy) {
  const struct {
    const char* page;
    Values values;
    Values inputs;
    const char* says;
  } kCases[] = {
      {"UserDlg_QS_DanLu", {{"work_mode", "2"}}, {{"lat", "1"}, {"lamp_watts", "5"}}, "调试模式"},
      {"UserDlg_QS_DanLu", {}, {{"lamp_watts", "5"}}, "lat"},
      {"UserDlg_QS_DanLu", {}, {{"lat", "1"}}, "lamp_watts"},
      {"UserDlg_LD_ShengYa", {}, {{"lat", "1"}}, "led_volts"},
      {"UserDlg_QS_ShuangLu", {}, {{"lat", "1"}, {"lamp_watts", "5"}}, "2"},
      {"UserDlg_QS_DanLu", {}, {{"lat", "1"}, {"lamp_watts", "5,5"}}, "1"},
      {"UserDlg_QS_DanLu", {}, {{"lat", "1"}, {"lamp_watts", "5"}, {"led_volts", "36"}}, "led_volts"},
      {"UserDlg_LD_ShengYa", {}, {{"lat", "1"}, {"led_volts", "36"}, {"lamp_watts", "5"}}, "lamp_watts"},
  };
  for (const auto& c : kCases) {
    const Result<YearPlan> plan = Plan(c.page, c.values, c.inputs);
    ASSERT_FALSE(plan.ok()) << c.page << " " << c.says;
    EXPECT_NE(plan.message().find(c.says), std::string::npos) << plan.message();
  }
  // A mode value off the page's list has no plan.
  ParamBlock block = Block("UserDlg_MPPT_ShengYa", {});
  block[1] = 255;
  PlanInputs inputs;
  inputs.lat = 0;
  inputs.led_volts = {30};
  const Result<YearPlan> off_list = PlanYear(*FindPageDef("UserDlg_MPPT_ShengYa"), block, inputs);
  ASSERT_FALSE(off_list.ok());
  EXPECT_NE(off_list.message().find("255"), std::string::npos);
  // Stored inputs may hold both ratings, for pages of both kinds.
  PlanInputs both;
  both.lat = 0;
  both.lamp_watts = {30};
  both.led_volts = {36};
  EXPECT_TRUE(PlanYear(*FindPageDef("UserDlg_QS_DanLu"), Block("UserDlg_QS_DanLu", {}), both).ok());
  EXPECT_TRUE(
      PlanYear(*FindPageDef("UserDlg_LD_ShengYa"), Block("UserDlg_LD_ShengYa", {}), both).ok());
}

TEST(PlanInputsTest, ValuesAreCheckedAndReadBack) {
  const struct {
    const char* key;
    const char* text;
    bool ok;
  } kCases[] = {
      {"lat", "52.5", true},     {"lat", "-90", true},     {"lat", "90.01", false},
      {"lat", "north", false},   {"lat", "5x", false},     {"lat", "nan", false},
      {"lon", "-180", true},     {"lon", "181", false},    {"utc_offset", "5.75", true},
      {"utc_offset", "15", false}, {"lamp_watts", "60", true}, {"lamp_watts", "60, 40", true},
      {"lamp_watts", "60,40,20", false}, {"lamp_watts", "0", false}, {"lamp_watts", "60,", false},
      {"led_volts", "36", true}, {"battery_ah", "-1", false}, {"system_volts", "24", true},
      {"usable", "1", true},     {"usable", "0", false},   {"usable", "1.5", false},
      {"efficiency", "0.85", true}, {"standby_ma", "0", true}, {"standby_ma", "-2", false},
      {"dusk_altitude", "-6", true}, {"min_autonomy", "0", true}, {"colour", "red", false},
  };
  for (const auto& c : kCases) {
    PlanInputs inputs;
    const Status set = SetPlanInput(inputs, c.key, c.text, "--shown");
    EXPECT_EQ(set.ok, c.ok) << c.key << "=" << c.text;
    if (!set.ok) {
      EXPECT_NE(set.message.find("--shown"), std::string::npos) << set.message;
      continue;
    }
    // What is read back reads as the same value.
    PlanInputs again;
    ASSERT_TRUE(SetPlanInput(again, c.key, PlanInputText(inputs, c.key)).ok);
    EXPECT_EQ(PlanInputText(again, c.key), PlanInputText(inputs, c.key));
  }
  PlanInputs inputs;
  ASSERT_TRUE(SetPlanInput(inputs, "lamp_watts", "60,40").ok);
  EXPECT_EQ(inputs.lamp_watts, (std::vector<double>{60, 40}));
  EXPECT_EQ(PlanInputText(inputs, "lamp_watts"), "60,40");
  ASSERT_TRUE(SetPlanInput(inputs, "lamp_watts", "").ok);
  EXPECT_TRUE(inputs.lamp_watts.empty());
  // The later layer wins where it has a value.
  PlanInputs base;
  base.lat = 1;
  base.lon = 2;
  PlanInputs over;
  over.lat = 3;
  over.led_volts = {36};
  OverlayPlanInputs(base, over);
  EXPECT_EQ(base.lat, 3);
  EXPECT_EQ(base.lon, 2);
  EXPECT_EQ(base.led_volts, std::vector<double>{36});
}

// ---- formats ----------------------------------------------------------------

TEST_F(PlanTest, JsonAndCsvCarryTheMonths) {
  const Values values = {{"work_mode", "1"},       {"seg1_minutes", "600"}, {"seg1_power", "4"},
                         {"ch2_seg1_minutes", "60"}, {"ch2_seg1_power", "1"}};
  const Result<YearPlan> plan = Plan(
      "UserDlg_QS_ShuangLu", values,
      {{"lat", "52"}, {"lon", "13.4"}, {"utc_offset", "1"}, {"lamp_watts", "60,30"},
       {"battery_ah", "100"}});
  ASSERT_TRUE(plan.ok()) << plan.message();
  const auto doc = nlohmann::json::parse(PlanJson(*plan, "model-x"));
  EXPECT_EQ(doc["format"], "brantel-plan");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["model"], "model-x");
  ASSERT_EQ(doc["months"].size(), 12u);
  const auto& june = doc["months"][5];
  EXPECT_EQ(june["day_of_year"], 166);
  EXPECT_TRUE(june["dusk"].is_string());
  EXPECT_EQ(june["channels"].size(), 2u);
  EXPECT_EQ(june["channels"][0]["segments"][0]["fate"], "cut");
  EXPECT_EQ(june["channels"][0]["segments"][0]["level_percent"], 100);
  EXPECT_EQ(june["channels"][1]["segments"][0]["level_percent"], 25);
  for (const char* key : {"night_minutes", "lamp_minutes", "lamp_wh", "battery_wh",
                          "dark_minutes"}) {
    EXPECT_TRUE(june[key].is_number()) << key;
  }
  for (const char* key : {"longest_night_minutes", "shortest_night_minutes", "autonomy_nights"}) {
    EXPECT_TRUE(doc[key].is_number()) << key;
  }
  EXPECT_EQ(doc["findings"][0]["kind"], "cut");
  EXPECT_EQ(doc["inputs"]["lamp_watts"], nlohmann::json::parse("[60.0,30.0]"));
  EXPECT_TRUE(doc["inputs"]["led_volts"].is_null());

  const std::string csv = PlanCsv(*plan);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 12 * 2);
  EXPECT_EQ(csv.rfind("month,day_of_year,night_minutes,dusk,dawn,channel,segment1_start_minute,", 0),
            0u);
  EXPECT_NE(csv.find("\r\n6,166,"), std::string::npos);
  const std::string table = PlanTable(*plan, "model-x");
  EXPECT_NE(table.find(plan->findings.front().text), std::string::npos);
}

}  // namespace
}  // namespace brantel

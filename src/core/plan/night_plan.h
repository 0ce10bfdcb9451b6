// The night plan: what a page will make the street light do through the
// nights of a year at a site, what that costs the battery, and what a
// technician should know before writing it.
//
// For each month (its 15th) the night runs from dusk to dawn (sun.h), the
// lamp runs the page's segments in that night (lamp_program.h), and each
// channel draws its segments' power: a power level's share of the lamp's
// rated watts, or a constant current at the LED string's volts. The battery
// gives, per night, the lamp's energy over the driver's efficiency plus the
// controller's own draw for 24 hours at the system voltage. Nights of
// autonomy are the usable energy of the battery over the energy of the
// year's longest night. Not modelled: energy saving, motion sensing, the
// mains supply of the mains-complement pages and the controller's
// low-voltage cut (the plan says so in its notes).
#ifndef BRANTEL_PLAN_NIGHT_PLAN_H_
#define BRANTEL_PLAN_NIGHT_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "link/param_block.h"
#include "pages/page_definition.h"
#include "plan/lamp_program.h"
#include "plan/plan_inputs.h"
#include "plan/sun.h"

namespace brantel {

// Defaults of the inputs a plan may leave out.
inline constexpr double kDefaultSystemVolts = 12;
inline constexpr double kLowVoltageSystemVolts = 3.2;  // type 9's settings are a 3.2 V set
inline constexpr double kDefaultEfficiency = 0.9;
inline constexpr double kDefaultStandbyMa = 10;
inline constexpr double kDefaultMinAutonomy = 3;
inline constexpr double kLeadAcidUsable = 0.5;
inline constexpr double kLithiumUsable = 0.8;

// The inputs a plan was made with, every default filled in.
struct PlanSetup {
  double latitude = 0;
  std::optional<ClockZone> zone;  // both longitude and UTC offset given
  double dusk_altitude = kSunsetAltitude;
  // Per channel: the lamp's rated watts (power-level pages) or the LED
  // string's volts (current pages).
  std::vector<double> lamp_rating;
  std::optional<double> battery_ah;
  bool capacity_from_page = false;  // the page's own 电池总容量
  double system_volts = kDefaultSystemVolts;
  double usable = kLeadAcidUsable;
  bool battery_kind_assumed = false;  // type 7: the page does not say
  double efficiency = kDefaultEfficiency;
  double standby_ma = kDefaultStandbyMa;
  double min_autonomy = kDefaultMinAutonomy;
};

// One channel through one night.
struct ChannelNight {
  std::vector<SegmentRun> runs;
  double lamp_minutes = 0;  // lit minutes
  double lamp_wh = 0;
};

// The lamp through one night.
struct LampNight {
  double night_minutes = 0;
  std::vector<ChannelNight> channels;
  double lamp_minutes = 0;  // minutes some channel is lit (24 h always on)
  double dark_minutes = 0;  // minutes between dusk and dawn no channel is lit
  double lamp_wh = 0;       // all channels
  double battery_wh = 0;    // lamp_wh / efficiency + 24 h of the controller's draw
};

struct MonthPlan {
  int month = 1;  // 1..12
  int day_of_year = 15;
  SunDay sun;
  LampNight lamp;
  std::optional<double> autonomy_nights;  // were every night like this one
};

struct PlanFinding {
  enum class Kind {
    kNeverRuns,    // a segment that never runs in some months
    kCut,          // a segment cut at dawn or at the morning segment
    kDarkTime,     // no light between dusk and dawn for a while
    kLowAutonomy,  // fewer nights of autonomy than the threshold
    kAlwaysOn,     // 常开模式
    kNoLevel,      // a segment with no power item chosen: planned as off
  };
  Kind kind = Kind::kCut;
  std::vector<int> months;        // 1..12
  std::optional<double> minutes;  // its size in minutes, where it has one
  std::optional<double> nights;   // nights of autonomy (kLowAutonomy)
  int channel = 0;                // 1 or 2 for a segment's finding, else 0
  int segment = 0;                // the page's row, for a segment's finding
  std::string text;               // for the user, in the current language
};
// "never_runs", "cut", "dark_time", "low_autonomy", "always_on", "no_level".
const char* FindingKindName(PlanFinding::Kind kind);

struct YearPlan {
  const PageDef* page = nullptr;
  LampProgram program;
  PlanSetup setup;
  std::vector<MonthPlan> months;  // 12
  int longest_day = 1;             // day of the year of the longest night
  int shortest_day = 1;
  LampNight longest;               // the lamp in the longest night
  double shortest_night_minutes = 0;
  std::optional<double> autonomy_nights;  // none without a capacity
  std::vector<PlanFinding> findings;
  // What the plan assumed or left out, for the user.
  std::vector<std::string> notes;
};

// Plans `block` of `page` (the block as a write would send it) for the
// inputs: `stored` from the settings file or a profile, `given` from the
// command line, which wins. Refused with the reason: a work mode without a
// plan, no latitude, no lamp rating or one with the wrong count of values,
// or a rating of the other kind in `given` (the stored inputs may hold
// both kinds, for different pages).
Result<YearPlan> PlanYear(const PageDef& page, const ParamBlock& block, const PlanInputs& stored,
                          const PlanInputs& given = {});

// The lamp of `program` in a night of `night_minutes` with `setup`'s lamp
// and battery.
LampNight PlanNight(const LampProgram& program, const PlanSetup& setup, double night_minutes);

// A stretch of a night, in minutes after dusk.
struct NightSpan {
  double from = 0;
  double to = 0;
};
// The stretches between dusk and dawn when no channel gives light, in order
// (their lengths add up to dark_minutes).
std::vector<NightSpan> DarkSpans(const LampNight& night);

}  // namespace brantel

#endif  // BRANTEL_PLAN_NIGHT_PLAN_H_

/*
 * Works out how a page's lamp program behaves over a year and what it asks of the battery.
 * PlanYear is the way in: it reads the program, turns away modes without a plan, settles the
 * setup, finds the longest and shortest nights and plans one day for each month. PlanNight does
 * each single night, turning the runs of LampRuns into lit time, dark time and energy. The
 * findings and notes come last, because they read the months, the longest night and the setup
 * already stored in the plan.
 */
#include "plan/night_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "i18n/tr.h"
#include "pages/numeric_input.h"

namespace brantel {
namespace {

// Whole minutes for a user's eyes.
std::string MinutesText(double minutes) { return FormatFixed(std::round(minutes), 0); }

// "1、2、12 月" (or "months 1, 2, 12").
std::string MonthsText(const std::vector<int>& months) {
  std::string list;
  for (int month : months) list += (list.empty() ? "" : Tr("、")) + std::to_string(month);
  return Format(Tr("%s 月"), {list});
}

// "3 小时 5 分".
std::string DurationText(double minutes) {
  // Rounding comes before the split, so 59.6 minutes gives 1 hour 0 minutes and not 0 hours 60
  // minutes.
  const long whole = std::lround(minutes);
  return Format(Tr("%s 小时 %s 分"), {std::to_string(whole / 60), std::to_string(whole % 60)});
}

// What a segment's finding calls it: "第2路 第 3 时段" on a two-channel page.
std::string SegmentText(const YearPlan& plan, int channel, const SegmentRun& run) {
  std::string text;
  if (plan.program.channels.size() > 1) {
    text = Format(Tr("第%s路"), {std::to_string(channel)}) + " ";
  }
  return text + (run.morning ? std::string(Tr("晨亮段"))
                             : Format(Tr("第 %s 时段"), {std::to_string(run.segment)}));
}

// The lit stretches of every channel within [0, end], merged, in order.
std::vector<NightSpan> LitSpans(const std::vector<ChannelNight>& channels, double end) {
  std::vector<NightSpan> spans;
  for (const ChannelNight& channel : channels) {
    for (const SegmentRun& run : channel.runs) {
      // A run may go on past `end`: an always-on run lasts 1440 minutes, and only its part within
      // the night counts when `end` is the night's length.
      const double to = std::min(run.start + run.minutes, end);
      if (run.lit() && to > run.start) spans.push_back({run.start, to});
    }
  }
  // The merge below compares a span with the last merged one alone, which works only when the
  // spans are sorted by start.
  std::sort(spans.begin(), spans.end(),
            [](const NightSpan& a, const NightSpan& b) { return a.from < b.from; });
  std::vector<NightSpan> merged;
  for (const NightSpan& span : spans) {
    if (!merged.empty() && span.from <= merged.back().to) {
      // A span may lie wholly inside the one before, so the later end is kept: 0 to 300 followed
      // by 100 to 200 stays 0 to 300.
      merged.back().to = std::max(merged.back().to, span.to);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// Expects spans that do not overlap, as LitSpans and DarkSpans return them; shared time would be
// counted twice.
double Total(const std::vector<NightSpan>& spans) {
  double total = 0;
  for (const NightSpan& span : spans) total += span.to - span.from;
  return total;
}

// A segment's finding: the months in which its run has `fate`, with the
// largest number of minutes lost.
struct SegmentTrace {
  std::vector<int> months;
  // The largest value over the months: minutes lost for a cut, minutes set for a segment that
  // never runs, minutes run for one without a level.
  double minutes = 0;
  bool by_morning = false;
};

// Gathers each segment's results over all months first, so a segment cut in five months gives one
// finding that lists five months. Needs plan.months filled in, with one entry per program channel
// in each month's night.
void AddSegmentFindings(YearPlan& plan) {
  const std::size_t channels = plan.program.channels.size();
  for (std::size_t c = 0; c < channels; ++c) {
    const std::size_t rows = plan.program.channels[c].size();
    for (std::size_t s = 1; s <= rows; ++s) {
      SegmentTrace cut;
      SegmentTrace never;
      SegmentTrace no_level;
      // Points into plan.months, which must not grow while it is in use. Its segment number and
      // morning flag are the same in every month, so any month's run will do for naming the
      // segment.
      const SegmentRun* sample = nullptr;
      for (const MonthPlan& month : plan.months) {
        for (const SegmentRun& run : month.lamp.channels[c].runs) {
          if (static_cast<std::size_t>(run.segment) != s) continue;
          sample = &run;
          if (run.fate == SegmentFate::kCut) {
            cut.months.push_back(month.month);
            cut.minutes = std::max(cut.minutes, run.lost_minutes());
            cut.by_morning = cut.by_morning || run.cut_by_morning;
          } else if (run.fate == SegmentFate::kNeverRuns) {
            never.months.push_back(month.month);
            never.minutes = std::max(never.minutes, run.set_minutes);
          }
          // Separate from the fate checks: a run can be cut and also have no power item chosen,
          // and is then reported under both kinds.
          if (plan.program.output == LampOutput::kPowerLevel && !run.level_percent &&
              run.minutes > 0) {
            no_level.months.push_back(month.month);
            no_level.minutes = std::max(no_level.minutes, run.minutes);
          }
        }
      }
      // No run in any month: the row is set to 0 minutes or the work mode does not use it.
      if (sample == nullptr) continue;
      const int channel = static_cast<int>(c) + 1;
      const std::string name = SegmentText(plan, channel, *sample);
      const auto add = [&](PlanFinding::Kind kind, const SegmentTrace& trace, std::string text) {
        PlanFinding finding;
        finding.kind = kind;
        finding.months = trace.months;
        finding.minutes = trace.minutes;
        finding.channel = channel;
        finding.segment = sample->segment;
        finding.text = std::move(text);
        plan.findings.push_back(std::move(finding));
      };
      if (!never.months.empty()) {
        // The text names what got in the way: the night's length for the morning segment itself,
        // the morning segment for evening rows in that mode, and dawn otherwise.
        const char* why = sample->morning       ? N_("%s在 %s 不亮：整夜都短于晨亮段之前（设定 %s 分钟）")
                          : *plan.program.mode == WorkMode::kMorning
                              ? N_("%s在 %s 从不运行：轮到它时晨亮段已开始（设定 %s 分钟）")
                              : N_("%s在 %s 从不运行：轮到它时天已亮（设定 %s 分钟）");
        add(PlanFinding::Kind::kNeverRuns, never,
            Format(Tr(why), {name, MonthsText(never.months), MinutesText(never.minutes)}));
      }
      if (!cut.months.empty()) {
        const char* why = sample->morning ? N_("%s在 %s 长于整夜，从黄昏起亮，少亮最多 %s 分钟")
                          : cut.by_morning ? N_("%s在 %s 被晨亮段截短，少亮最多 %s 分钟")
                                           : N_("%s在 %s 到黎明被截短，少亮最多 %s 分钟");
        add(PlanFinding::Kind::kCut, cut,
            Format(Tr(why), {name, MonthsText(cut.months), MinutesText(cut.minutes)}));
      }
      if (!no_level.months.empty()) {
        add(PlanFinding::Kind::kNoLevel, no_level,
            Format(Tr("%s没有选择开灯功率，按关灯计算"), {name}));
      }
    }
  }
}

// Reads plan.longest and plan.autonomy_nights as well as the months, so it must run after they are
// set. The mode must hold a value, which PlanYear checks before anything else.
void AddYearFindings(YearPlan& plan) {
  const WorkMode mode = *plan.program.mode;
  if (mode == WorkMode::kAlwaysOn) {
    PlanFinding finding;
    finding.kind = PlanFinding::Kind::kAlwaysOn;
    for (const MonthPlan& month : plan.months) finding.months.push_back(month.month);
    finding.minutes = kMinutesPerDay;
    // An always-on lamp runs 1440 minutes whatever the night's length, so the longest night's
    // energy holds for every day.
    finding.text = Format(Tr("\"常开模式\"：灯全天 24 小时亮着，每天耗电 %s Wh"),
                          {FormatFixed(plan.longest.battery_wh, 0)});
    plan.findings.push_back(std::move(finding));
  }
  // Half a minute is the least that rounds up to a whole one; anything shorter would be shown as 0
  // minutes.
  if (plan.longest.dark_minutes >= 0.5) {
    PlanFinding finding;
    finding.kind = PlanFinding::Kind::kDarkTime;
    for (const MonthPlan& month : plan.months) {
      if (month.lamp.dark_minutes >= 0.5) finding.months.push_back(month.month);
    }
    finding.minutes = plan.longest.dark_minutes;
    finding.text = Format(Tr("最长的夜里（第 %s 天，夜长 %s）灯有 %s 不亮"),
                          {std::to_string(plan.longest_day),
                           DurationText(plan.longest.night_minutes),
                           DurationText(plan.longest.dark_minutes)});
    // The longest night of the year need not be one of the days planned for the months, so it can
    // have dark time while no month does.
    if (!finding.months.empty()) {
      finding.text += Format(Tr("；有暗时段的月份: %s"), {MonthsText(finding.months)});
    }
    plan.findings.push_back(std::move(finding));
  }
  // Without a battery capacity there is no autonomy figure, and the finding is left out rather
  // than guessed; AddNotes tells the user why.
  if (plan.autonomy_nights && *plan.autonomy_nights < plan.setup.min_autonomy) {
    PlanFinding finding;
    finding.kind = PlanFinding::Kind::kLowAutonomy;
    for (const MonthPlan& month : plan.months) {
      if (month.autonomy_nights && *month.autonomy_nights < plan.setup.min_autonomy) {
        finding.months.push_back(month.month);
      }
    }
    finding.nights = *plan.autonomy_nights;
    finding.text = Format(Tr("电池只够最长的夜晚用 %s 夜（少于 %s 夜）；不足的月份: %s"),
                          {FormatFixed(*plan.autonomy_nights, 1),
                           FormatFixed(plan.setup.min_autonomy, 1), MonthsText(finding.months)});
    plan.findings.push_back(std::move(finding));
  }
}

void AddNotes(YearPlan& plan) {
  plan.notes.push_back(Tr("未计入：自动节能、人体感应和控制器的低压断电"));
  if (plan.page->type_code == 3 || plan.page->type_code == 4) {
    plan.notes.push_back(Tr("未计入市电供电：电池按只靠太阳能供电计算"));
  }
  if (plan.setup.battery_kind_assumed) {
    plan.notes.push_back(Tr("该页面不说明电池类型：按铅酸电池估算，可用容量 50%"));
  }
  if (!plan.setup.zone) {
    plan.notes.push_back(Tr("没有同时给出经度和 UTC 时差：只给出时长，不给出钟点"));
  }
  if (plan.setup.capacity_from_page) {
    plan.notes.push_back(Format(Tr("电池容量取页面上的电池总容量 %s Ah"),
                                {FormatFixed(*plan.setup.battery_ah, 0)}));
  } else if (!plan.setup.battery_ah) {
    plan.notes.push_back(Tr("没有电池容量（battery_ah）：不估算可用夜数"));
  }
}

// Usable energy divided by the energy of one night: 100 Ah at 12 V with 0.5 usable is 600 Wh,
// which lasts 3 nights at 200 Wh each. A night that draws nothing has no figure, which also avoids
// dividing by zero.
std::optional<double> Autonomy(const PlanSetup& setup, double battery_wh) {
  if (!setup.battery_ah || battery_wh <= 0) return std::nullopt;
  return *setup.battery_ah * setup.system_volts * setup.usable / battery_wh;
}

// The setup for `page` from the inputs, or why there is none.
Result<PlanSetup> Setup(const PageDef& page, const LampProgram& program, const PlanInputs& stored,
                        const PlanInputs& given) {
  PlanInputs inputs = stored;
  OverlayPlanInputs(inputs, given);
  const bool power = program.output == LampOutput::kPowerLevel;
  const std::string channels = std::to_string(program.channels.size());
  // Looks at `given` and not at the merged inputs: a rating of the wrong kind is refused when it
  // comes with this request, while a stored one is simply not used for this page.
  if (power && !given.led_volts.empty()) {
    return Status::Fail(Tr("该页面的开灯时段按功率档位设定：请给灯的额定功率 lamp_watts，"
                           "而不是 led_volts"));
  }
  if (!power && !given.lamp_watts.empty()) {
    return Status::Fail(Tr("该页面的开灯时段按恒流值设定：请给 LED 灯串电压 led_volts，"
                           "而不是 lamp_watts"));
  }
  if (!inputs.lat) return Status::Fail(Tr("需要站点的纬度 lat（-90 到 90 度，北纬为正）"));
  const std::vector<double>& rating = power ? inputs.lamp_watts : inputs.led_volts;
  if (rating.empty()) {
    return Status::Fail(power ? Format(Tr("需要灯的额定功率 lamp_watts（瓦，每路一个值，共 %s 个）"),
                                       {channels})
                              : Format(Tr("需要 LED 灯串电压 led_volts（伏，每路一个值，共 %s 个）"),
                                       {channels}));
  }
  // PlanNight pairs ratings with channels by index, so the counts must match exactly; a single
  // value is not spread over two channels.
  if (rating.size() != program.channels.size()) {
    return Status::Fail(Format(Tr("%s 须为 %s 个值（该页面每路一个），现有 %s 个"),
                               {power ? "lamp_watts" : "led_volts", channels,
                                std::to_string(rating.size())}));
  }
  PlanSetup setup;
  setup.latitude = *inputs.lat;
  // Clock times need both the longitude and the UTC offset. With one of them missing the zone
  // stays empty and AddNotes says so.
  if (inputs.lon && inputs.utc_offset) setup.zone = ClockZone{*inputs.lon, *inputs.utc_offset};
  setup.dusk_altitude = inputs.dusk_altitude.value_or(kSunsetAltitude);
  setup.lamp_rating = rating;
  // A capacity on the page wins over the one in the inputs, even when the user gave one.
  if (program.capacity_ah) {
    setup.battery_ah = *program.capacity_ah;
    setup.capacity_from_page = true;
  } else {
    setup.battery_ah = inputs.battery_ah;
  }
  setup.system_volts = inputs.system_volts.value_or(
      page.type_code == 9 ? kLowVoltageSystemVolts : kDefaultSystemVolts);
  // Lead-acid pages keep half the capacity in use, lithium ones and the
  // low-temperature MPPT page (type 8) most of it; type 7's page does not
  // say which battery it serves.
  const bool lithium = page.family == Family::kLithium || page.type_code == 8;
  // A usable share from the inputs settles the matter, so the assumption is flagged only when the
  // default below is taken.
  setup.battery_kind_assumed = page.type_code == 7 && !inputs.usable;
  setup.usable = inputs.usable.value_or(lithium ? kLithiumUsable : kLeadAcidUsable);
  setup.efficiency = inputs.efficiency.value_or(kDefaultEfficiency);
  setup.standby_ma = inputs.standby_ma.value_or(kDefaultStandbyMa);
  setup.min_autonomy = inputs.min_autonomy.value_or(kDefaultMinAutonomy);
  return setup;
}

}  // namespace

// These names do not pass through Tr, so they are the same in every interface language.
const char* FindingKindName(PlanFinding::Kind kind) {
  switch (kind) {
    case PlanFinding::Kind::kNeverRuns:
      return "never_runs";
    case PlanFinding::Kind::kCut:
      return "cut";
    case PlanFinding::Kind::kDarkTime:
      return "dark_time";
    case PlanFinding::Kind::kLowAutonomy:
      return "low_autonomy";
    case PlanFinding::Kind::kAlwaysOn:
      return "always_on";
    case PlanFinding::Kind::kNoLevel:
      return "no_level";
  }
  return "";
}

// `setup` must have a non-zero efficiency, since the lamp's energy is divided by it. A program
// without a plan gives no channels, so the whole night is dark and only standby draws on the
// battery.
LampNight PlanNight(const LampProgram& program, const PlanSetup& setup, double night_minutes) {
  LampNight night;
  night.night_minutes = std::clamp(night_minutes, 0.0, kMinutesPerDay);
  const bool power = program.output == LampOutput::kPowerLevel;
  std::vector<std::vector<SegmentRun>> runs = LampRuns(program, night.night_minutes);
  for (std::size_t c = 0; c < runs.size(); ++c) {
    ChannelNight& channel = night.channels.emplace_back();
    channel.runs = std::move(runs[c]);
    // A channel without a rating adds lit time but no energy.
    const double rating = c < setup.lamp_rating.size() ? setup.lamp_rating[c] : 0;
    for (const SegmentRun& run : channel.runs) {
      if (!run.lit()) continue;
      // lit() has made sure that the value read here is set, as MakeRun fills it in by the same
      // output kind. Item 2 on a 60 W lamp gives 50 percent, 30 W; 700 mA through a 30 V string
      // gives 21 W.
      const double watts =
          power ? *run.level_percent / 100.0 * rating : *run.current_ma / 1000.0 * rating;
      channel.lamp_minutes += run.minutes;
      channel.lamp_wh += watts * run.minutes / 60;
    }
    night.lamp_wh += channel.lamp_wh;
  }
  // Two channels lit at once count once here, unlike in the energy sum. The limit is the whole
  // day, so an always-on lamp counts 1440 minutes and not just the night.
  night.lamp_minutes = Total(LitSpans(night.channels, kMinutesPerDay));
  // DarkSpans reads the channels and the night's length from `night`, so both must be filled in by
  // now.
  night.dark_minutes = Total(DarkSpans(night));
  // The lamp's share grows by the losses: 180 Wh at 0.9 efficiency takes 200 Wh. Standby runs day
  // and night and is added without that division: 10 mA at 12 V for 24 hours is 2.88 Wh.
  night.battery_wh = night.lamp_wh / setup.efficiency +
                     setup.standby_ma / 1000 * setup.system_volts * 24;
  return night;
}

// Walks the merged lit spans and keeps the gaps. In a night of 600 minutes lit from 0 to 200 and
// from 400 to 500, the dark spans are 200 to 400 and 500 to 600.
std::vector<NightSpan> DarkSpans(const LampNight& night) {
  std::vector<NightSpan> dark;
  double at = 0;
  for (const NightSpan& lit : LitSpans(night.channels, night.night_minutes)) {
    if (lit.from > at) dark.push_back({at, lit.from});
    at = std::max(at, lit.to);
  }
  if (night.night_minutes > at) dark.push_back({at, night.night_minutes});
  return dark;
}

Result<YearPlan> PlanYear(const PageDef& page, const ParamBlock& block, const PlanInputs& stored,
                          const PlanInputs& given) {
  YearPlan plan;
  // The plan keeps a pointer, not a copy, so the page definition must outlive it.
  plan.page = &page;
  plan.program = ReadLampProgram(page, block);
  // This check and the next come before the setup, so a mode without a plan is reported first,
  // whatever inputs are absent. Later steps read the mode without testing it again.
  if (!plan.program.mode) {
    return Status::Fail(Format(Tr("工作模式的值 %s 不是该页面的选项，没有夜间计划"),
                               {std::to_string(plan.program.mode_value)}));
  }
  if (*plan.program.mode == WorkMode::kTest) {
    return Status::Fail(Tr("\"调试模式\"没有夜间计划：调试时灯不按时段工作"));
  }
  Result<PlanSetup> setup = Setup(page, plan.program, stored, given);
  if (!setup) return setup.status();
  plan.setup = std::move(*setup);
  const PlanSetup& s = plan.setup;

  // The year's longest and shortest nights, the first of each when several
  // are equal.
  double longest = -1;
  // Both starting values lie outside the range 0 to 1440, so the first day sets both days even
  // where a night lasts 0 or 1440 minutes.
  double shortest = kMinutesPerDay + 1;
  for (int day = 1; day <= kDaysInYear; ++day) {
    const double night = NightMinutes(s.latitude, day, s.dusk_altitude);
    if (night > longest) {
      longest = night;
      plan.longest_day = day;
    }
    if (night < shortest) {
      shortest = night;
      plan.shortest_day = day;
    }
  }
  plan.shortest_night_minutes = shortest;
  plan.longest = PlanNight(plan.program, s, longest);
  plan.autonomy_nights = Autonomy(s, plan.longest.battery_wh);

  for (std::size_t m = 0; m < kMonthDays.size(); ++m) {
    MonthPlan& month = plan.months.emplace_back();
    month.month = static_cast<int>(m) + 1;
    month.day_of_year = kMonthDays[m];
    month.sun = SunOn(s.latitude, month.day_of_year, s.dusk_altitude, s.zone);
    month.lamp = PlanNight(plan.program, s, month.sun.night_minutes);
    month.autonomy_nights = Autonomy(s, month.lamp.battery_wh);
  }
  // Segment findings go in before those of the whole year, and callers see them in this order.
  AddSegmentFindings(plan);
  AddYearFindings(plan);
  AddNotes(plan);
  return plan;
}

}  // namespace brantel

/*
 * Turns a page's parameter block into a lamp program, and that program into the runs of every
 * channel for a night of a given length. ReadLampProgram finds controls by name, so the page
 * definition decides the mode list, the kind of output and the number of segments. LampRuns then
 * needs the program alone and places the runs in minutes after dusk. No state is kept between
 * calls.
 */
#include "plan/lamp_program.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "i18n/tr.h"
#include "pages/assignments.h"
#include "pages/defs_common.h"
#include "pages/page_state.h"
#include "plan/sun.h"

namespace brantel {
namespace {

// The modes by the item text a page's list gives them; the page's list
// decides which byte value means which.
struct ModeName {
  const char* text;
  WorkMode mode;
};
constexpr ModeName kModeNames[] = {
    {N_("纯光控"), WorkMode::kLightOnly},   {N_("光控+时控"), WorkMode::kLightAndTimer},
    {N_("调试模式"), WorkMode::kTest},       {N_("常开模式"), WorkMode::kAlwaysOn},
    {N_("晨亮模式"), WorkMode::kMorning},
};

constexpr std::size_t kMaxChannels = 2;

// The power items' share of the rated power, by item.
constexpr int kPowerPercent[] = {0, 25, 50, 75, 100};

// A control the page lacks and a control without a stored value both read as 0, so a segment
// without a value box counts as off.
int Stored(const PageDef& page, const ParamBlock& block, const ControlDef* control) {
  if (control == nullptr) return 0;
  return StoredValue(page, block, control->id).value_or(0);
}

// Fills in the level or the current, by the program's output; start, minutes and fate keep their
// defaults for the caller to set. A power item outside 0..4 leaves the level empty, and lit() then
// reports dark.
SegmentRun MakeRun(const LampProgram& program, const SegmentSetting& setting, int segment) {
  SegmentRun run;
  run.segment = segment;
  run.set_minutes = setting.minutes;
  if (program.output == LampOutput::kPowerLevel) {
    run.level_percent = PowerLevelPercent(setting.value);
  } else {
    run.current_ma = setting.value;
  }
  return run;
}

// Segments `first`..`last` (indexes) in order from `from`, none running at
// or after `until`; those crossing `until` are cut there.
void RunInOrder(const LampProgram& program, const std::vector<SegmentSetting>& segments,
                std::size_t count, double until, bool until_is_morning,
                std::vector<SegmentRun>& runs) {
  // `at` is where the next segment would start if nothing were cut. With `until` 600 and segments
  // of 300, 400 and 60 minutes, the first runs from 0 to 300, the second starts at 300 and is cut
  // to 300 minutes, and `at` moves on to 700, so the third never runs and its start is held at
  // 600.
  double at = 0;
  for (std::size_t s = 0; s < count; ++s) {
    // An unused row takes no time and gets no run; later rows keep their page numbers because the
    // number comes from `s`.
    if (segments[s].minutes <= 0) continue;
    SegmentRun run = MakeRun(program, segments[s], static_cast<int>(s) + 1);
    run.start = std::min(at, until);
    if (at >= until) {
      run.fate = SegmentFate::kNeverRuns;
      run.minutes = 0;
    } else if (at + segments[s].minutes > until) {
      run.fate = SegmentFate::kCut;
      run.minutes = until - at;
      run.cut_by_morning = until_is_morning;
    } else {
      run.minutes = segments[s].minutes;
    }
    at += segments[s].minutes;
    runs.push_back(run);
  }
}

}  // namespace

LampProgram ReadLampProgram(const PageDef& page, const ParamBlock& block) {
  LampProgram program;
  if (const ControlDef* mode = FindControl(page, "work_mode")) {
    program.mode_value = Stored(page, block, mode);
    // A negative value would become a huge index here, which the bound check below turns away.
    const auto index = static_cast<std::size_t>(program.mode_value);
    if (index < mode->items.size()) {
      for (const ModeName& name : kModeNames) {
        if (mode->items[index] == name.text) {
          program.mode = name.mode;
          program.mode_text = name.text;
        }
      }
    }
  }
  program.output = FindControl(page, defs::SegmentName(0, 0, "power")) != nullptr
                       ? LampOutput::kPowerLevel
                       : LampOutput::kCurrent;
  const char* value_name = program.output == LampOutput::kPowerLevel ? "power" : "current";
  // Pages have one or two channels ("seg1_minutes", "ch2_seg1_minutes").
  for (std::size_t c = 0; c < kMaxChannels; ++c) {
    std::vector<SegmentSetting> segments;
    for (std::size_t s = 0;; ++s) {
      const ControlDef* minutes = FindControl(page, defs::SegmentName(c, s, "minutes"));
      if (minutes == nullptr) break;
      const ControlDef* value = FindControl(page, defs::SegmentName(c, s, value_name));
      segments.push_back({Stored(page, block, minutes), Stored(page, block, value)});
    }
    // LampRuns takes front() and back() of each channel, so an empty one must not be stored.
    if (segments.empty()) break;
    program.channels.push_back(std::move(segments));
  }
  if (const ControlDef* capacity = FindControl(page, "battery_capacity")) {
    program.capacity_ah = Stored(page, block, capacity);
  }
  return program;
}

bool HasPlan(const LampProgram& program) {
  return program.mode && *program.mode != WorkMode::kTest;
}

std::optional<int> PowerLevelPercent(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kPowerPercent))) return std::nullopt;
  return kPowerPercent[index];
}

bool SegmentRun::lit() const {
  if (minutes <= 0) return false;
  return level_percent ? *level_percent > 0 : current_ma.value_or(0) > 0;
}

std::vector<std::vector<SegmentRun>> LampRuns(const LampProgram& program,
                                              double night_minutes) {
  std::vector<std::vector<SegmentRun>> out;
  if (!HasPlan(program)) return out;
  const double night = std::clamp(night_minutes, 0.0, kMinutesPerDay);
  for (const std::vector<SegmentSetting>& segments : program.channels) {
    std::vector<SegmentRun>& runs = out.emplace_back();
    switch (*program.mode) {
      case WorkMode::kLightOnly:
      case WorkMode::kAlwaysOn: {
        SegmentRun run = MakeRun(program, segments.front(), 1);
        run.minutes = *program.mode == WorkMode::kAlwaysOn ? kMinutesPerDay : night;
        // The segment's own minutes play no part in these modes; setting both fields alike keeps
        // lost_minutes() at zero.
        run.set_minutes = run.minutes;
        runs.push_back(run);
        break;
      }
      case WorkMode::kLightAndTimer:
        RunInOrder(program, segments, segments.size(), night, false, runs);
        break;
      case WorkMode::kMorning: {
        const SegmentSetting& last = segments.back();
        // With a night of 600 and a last segment of 120, the evening ends at 480. With a last
        // segment of 700, morning is 600, no evening is left and the evening segments never run.
        const double morning = std::min<double>(std::max(last.minutes, 0), night);
        RunInOrder(program, segments, segments.size() - 1, night - morning, morning > 0, runs);
        if (last.minutes > 0) {
          SegmentRun run = MakeRun(program, last, static_cast<int>(segments.size()));
          run.morning = true;
          run.start = night - morning;
          run.minutes = morning;
          if (morning <= 0) {
            run.fate = SegmentFate::kNeverRuns;
          } else if (morning < last.minutes) {
            run.fate = SegmentFate::kCut;
          }
          runs.push_back(run);
        }
        break;
      }
      case WorkMode::kTest:
        break;
    }
  }
  return out;
}

const SegmentRun* RunAt(const std::vector<SegmentRun>& runs, double minute) {
  for (const SegmentRun& run : runs) {
    // The end is exclusive: where one run ends at 300 and the next starts there, minute 300
    // belongs to the later one.
    if (run.minutes > 0 && minute >= run.start && minute < run.start + run.minutes) return &run;
  }
  return nullptr;
}

}  // namespace brantel

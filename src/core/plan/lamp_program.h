// What a page tells the street light: its work mode, read with the page's
// own list of modes, and per output channel the time segments with their
// minutes and a power level or a constant current; and what the lamp then
// does through a night of a given length. The night plan, the simulator and
// the window all ask this one model.
#ifndef BRANTEL_PLAN_LAMP_PROGRAM_H_
#define BRANTEL_PLAN_LAMP_PROGRAM_H_

#include <optional>
#include <vector>

#include "link/param_block.h"
#include "pages/page_definition.h"

namespace brantel {

enum class WorkMode {
  kLightOnly,      // 纯光控: dusk to dawn at segment 1's level
  kLightAndTimer,  // 光控+时控: the segments in order from dusk
  kTest,           // 调试模式: no plan
  kAlwaysOn,       // 常开模式: 24 hours at segment 1's level
  kMorning,        // 晨亮模式: the evening segments from dusk, the last one ending at dawn
};

// How a page sets a segment's output: a level of the lamp's rated power
// (the pages of types 1, 2 and 4) or a constant current in mA (types 3 and
// 5 to 10). The page's own segment boxes tell which.
enum class LampOutput { kPowerLevel, kCurrent };

struct SegmentSetting {
  int minutes = 0;
  int value = 0;  // the power box's item (0..4, anything else: none) or mA
};

struct LampProgram {
  int mode_value = 255;          // the work-mode byte as the block holds it
  std::optional<WorkMode> mode;  // none: a value that is not on the page's list
  const char* mode_text = nullptr;  // the list's item (untranslated), or null
  LampOutput output = LampOutput::kPowerLevel;
  // [channel][segment], segment 1 first; the last segment is the morning
  // segment of 晨亮模式.
  std::vector<std::vector<SegmentSetting>> channels;
  std::optional<int> capacity_ah;  // the page's own battery capacity (type 8)
};

// The program `block` holds for `page` (every page has a work mode and at
// least one channel of segments).
LampProgram ReadLampProgram(const PageDef& page, const ParamBlock& block);

// Whether the work mode has a plan: a value on the page's list other than
// 调试模式.
bool HasPlan(const LampProgram& program);

// The percentage of the power item `index`: 关灯 0, 25, 50, 75, 完全开灯 100;
// none for any other value (no item chosen stores 255).
std::optional<int> PowerLevelPercent(int index);

enum class SegmentFate {
  kRuns,       // for all its minutes
  kCut,        // starts but is cut short (at dawn, or where the morning segment begins)
  kNeverRuns,  // would start at or after dawn (or the morning segment's start)
};

// One segment through one night.
struct SegmentRun {
  int segment = 1;      // the page's row, from 1
  double set_minutes = 0;  // the minutes the page sets; light-only and always-on: the run's
  double start = 0;     // minutes after dusk
  double minutes = 0;   // how long it runs
  SegmentFate fate = SegmentFate::kRuns;
  bool morning = false;         // the morning segment of 晨亮模式
  bool cut_by_morning = false;  // an evening segment cut where the morning segment begins
  std::optional<int> level_percent;  // power-level pages; none: no item chosen
  std::optional<int> current_ma;     // constant-current pages

  double lost_minutes() const { return set_minutes - minutes; }
  // Whether it gives light: it runs, at a level or current above zero.
  bool lit() const;
};

// What each channel does in a night of `night_minutes` (0 to 1440): the
// segments the work mode uses, in order from dusk. Segments set to 0 minutes
// are left out. Empty for a mode without a plan.
//  - 纯光控: segment 1 from dusk to dawn;
//  - 光控+时控: each segment for its minutes from where the one before
//    ended; one that would start at or after dawn never runs, one that
//    starts before and ends after is cut at dawn; then off until dawn;
//  - 晨亮模式: the last segment for its minutes ending at dawn, starting no
//    earlier than dusk (cut at dusk when longer than the night); the others
//    in order from dusk, never running when they would start at or after
//    the morning segment's start, cut there when they run into it;
//  - 常开模式: segment 1 for 24 hours from dusk.
std::vector<std::vector<SegmentRun>> LampRuns(const LampProgram& program, double night_minutes);

// The run that lights at `minute` after dusk on one channel, or nullptr
// (off, or dark level).
const SegmentRun* RunAt(const std::vector<SegmentRun>& runs, double minute);

}  // namespace brantel

#endif  // BRANTEL_PLAN_LAMP_PROGRAM_H_

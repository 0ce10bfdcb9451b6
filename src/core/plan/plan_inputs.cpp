/*
 * Reads, prints and merges the plan's inputs by key, all driven by the table kSpecs. Each row ties
 * a key to a PlanInputs member, its permitted range and its label, so the functions below need no
 * code of their own for a single input. Text enters through SetPlanInput, which checks it before
 * storing; PlanInputText turns it back into text, and OverlayPlanInputs lays one set over another.
 */
#include "plan/plan_inputs.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/text_util.h"
#include "i18n/tr.h"

namespace brantel {
namespace {

// What a value may be: within [min, max], or above min when min is open.
struct Range {
  double min;
  double max;
  bool min_open;
  const char* requirement;  // said when a value is outside
};

// The largest finite double, so ranges ending here have no practical upper limit.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr Range kLatitude = {-90, 90, false, N_("须在 -90 到 90 之间")};
constexpr Range kLongitude = {-180, 180, false, N_("须在 -180 到 180 之间")};
constexpr Range kUtcOffset = {-14, 14, false, N_("须在 -14 到 14 小时之间")};
constexpr Range kPositive = {0, kHuge, true, N_("须大于 0")};
constexpr Range kShare = {0, 1, true, N_("须大于 0 且不超过 1")};
constexpr Range kNotNegative = {0, kHuge, false, N_("不能小于 0")};
constexpr Range kAltitude = {-90, 90, false, N_("须在 -90 到 90 度之间")};

// Exactly one of scalar and list is set in each row. The functions test scalar and otherwise use
// list, so a row with neither would dereference a null member pointer.
struct InputSpec {
  std::string_view key;
  std::optional<double> PlanInputs::*scalar;
  std::vector<double> PlanInputs::*list;  // one or two values
  Range range;
  const char* label;
};

// The order here is the order PlanInputKeys returns.
const InputSpec kSpecs[] = {
    {"lat", &PlanInputs::lat, nullptr, kLatitude, N_("纬度（°，北纬为正）")},
    {"lon", &PlanInputs::lon, nullptr, kLongitude, N_("经度（°，东经为正）")},
    {"utc_offset", &PlanInputs::utc_offset, nullptr, kUtcOffset, N_("UTC 时差（小时）")},
    {"lamp_watts", nullptr, &PlanInputs::lamp_watts, kPositive, N_("灯的额定功率（W，每路）")},
    {"led_volts", nullptr, &PlanInputs::led_volts, kPositive, N_("LED 灯串电压（V，每路）")},
    {"battery_ah", &PlanInputs::battery_ah, nullptr, kPositive, N_("电池容量（Ah）")},
    {"system_volts", &PlanInputs::system_volts, nullptr, kPositive, N_("系统电压（V）")},
    {"usable", &PlanInputs::usable, nullptr, kShare, N_("电池可用比例")},
    {"efficiency", &PlanInputs::efficiency, nullptr, kShare, N_("驱动效率")},
    {"standby_ma", &PlanInputs::standby_ma, nullptr, kNotNegative, N_("控制器自耗（mA）")},
    {"dusk_altitude", &PlanInputs::dusk_altitude, nullptr, kAltitude, N_("黄昏太阳高度（°）")},
    {"min_autonomy", &PlanInputs::min_autonomy, nullptr, kNotNegative, N_("最少可用夜数")},
};

const InputSpec* FindSpec(std::string_view key) {
  for (const InputSpec& spec : kSpecs) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

// A finite number that is the whole of `text` (blanks around it allowed).
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  // std::from_chars does not accept a leading plus, so it is removed first. It does accept "inf"
  // and "nan", hence the isfinite test, and it stops at the first odd character, so "12V" fails
  // the end test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool InRange(double value, const Range& range) {
  // An open minimum shuts out the bound itself: for kShare, 0 is refused and 1 is accepted.
  const bool above_min = range.min_open ? value > range.min : value >= range.min;
  return above_min && value <= range.max;
}

// The shortest text that reads back as `value`.
std::string NumberText(double value) {
  // std::to_chars ignores the locale, so a decimal comma cannot appear and be confused with the
  // comma between list values.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

const std::vector<std::string_view>& PlanInputKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> all;
    for (const InputSpec& spec : kSpecs) all.push_back(spec.key);
    return all;
  }();
  return keys;
}

bool IsPlanInputKey(std::string_view key) { return FindSpec(key) != nullptr; }

const char* PlanInputLabel(std::string_view key) {
  const InputSpec* spec = FindSpec(key);
  return spec != nullptr ? Tr(spec->label) : "";
}

// Blank text clears the input. A refused value leaves inputs as it was, since a member is assigned
// only after all its numbers pass. When given, shown replaces the key in messages.
Status SetPlanInput(PlanInputs& inputs, std::string_view key, std::string_view text,
                    std::string_view shown) {
  const InputSpec* spec = FindSpec(key);
  const std::string name(shown.empty() ? key : shown);
  if (spec == nullptr) return Status::Fail(Format(Tr("未知的夜间计划设置 \"%s\""), {name}));
  const std::string_view value = Trim(text);
  if (value.empty()) {
    if (spec->scalar != nullptr) {
      (inputs.*spec->scalar).reset();
    } else {
      (inputs.*spec->list).clear();
    }
    return Status::Ok();
  }
  const auto refuse = [&] {
    std::string requirement = Tr(spec->range.requirement);
    if (spec->list != nullptr) requirement = Format(Tr("须为一个或两个数（逗号分隔，每路一个），%s"), {requirement});
    return Status::Fail(Format(Tr("%s 的值 \"%s\" 无效：%s"), {name, value, requirement}));
  };
  if (spec->scalar != nullptr) {
    const std::optional<double> number = ParseNumber(value);
    if (!number || !InRange(*number, spec->range)) return refuse();
    inputs.*spec->scalar = *number;
    return Status::Ok();
  }
  std::vector<double> numbers;
  std::size_t start = 0;
  // The bound is <= so that a trailing comma is caught: "30," leaves start at 3, the size, and the
  // empty piece there is refused. "30,40" ends with start at 6, past the size of 5.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    const std::optional<double> number = ParseNumber(value.substr(start, end - start));
    if (!number || !InRange(*number, spec->range)) return refuse();
    numbers.push_back(*number);
    start = end + 1;
  }
  if (numbers.size() > 2) return refuse();
  inputs.*spec->list = std::move(numbers);
  return Status::Ok();
}

// An unknown key and an unset input both give empty text, so the result alone does not tell them
// apart.
std::string PlanInputText(const PlanInputs& inputs, std::string_view key) {
  const InputSpec* spec = FindSpec(key);
  if (spec == nullptr) return "";
  if (spec->scalar != nullptr) {
    const std::optional<double>& value = inputs.*spec->scalar;
    return value ? NumberText(*value) : "";
  }
  std::string text;
  for (double value : inputs.*spec->list) text += (text.empty() ? "" : ",") + NumberText(value);
  return text;
}

// Only inputs set in over replace those in base, so an empty one cannot clear a value. A list is
// replaced whole: {30, 40} under {25} becomes {25}.
void OverlayPlanInputs(PlanInputs& base, const PlanInputs& over) {
  for (const InputSpec& spec : kSpecs) {
    if (spec.scalar != nullptr) {
      if (over.*spec.scalar) base.*spec.scalar = over.*spec.scalar;
    } else if (!(over.*spec.list).empty()) {
      base.*spec.list = over.*spec.list;
    }
  }
}

}  // namespace brantel

// The site, lamp and battery a night plan is made for. The same keys serve
// brantel.ini's [plan] group, a profile's "plan" object and the command
// line's options (--utc-offset for utc_offset): one reader checks them all.
#ifndef BRANTEL_PLAN_PLAN_INPUTS_H_
#define BRANTEL_PLAN_PLAN_INPUTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace brantel {

// Every value is optional: a missing one takes the plan's default or, for
// the latitude and the lamp's rating, stops the plan with the reason.
struct PlanInputs {
  std::optional<double> lat;         // degrees, north positive, -90..90
  std::optional<double> lon;         // degrees, east positive, -180..180
  std::optional<double> utc_offset;  // hours, -14..14
  std::vector<double> lamp_watts;    // rated power per channel (power-level pages)
  std::vector<double> led_volts;     // LED string voltage per channel (current pages)
  std::optional<double> battery_ah;
  std::optional<double> system_volts;
  std::optional<double> usable;      // usable share of the capacity, 0..1
  std::optional<double> efficiency;  // the LED driver's, 0..1
  std::optional<double> standby_ma;  // the controller's own draw
  std::optional<double> dusk_altitude;  // degrees; -0.833 sunset, -6 civil twilight
  std::optional<double> min_autonomy;   // nights; fewer is a finding
};

// The keys, in the order of the settings file and the help.
const std::vector<std::string_view>& PlanInputKeys();
bool IsPlanInputKey(std::string_view key);
// What a form calls the input, with its unit, in the current language.
const char* PlanInputLabel(std::string_view key);

// Sets `key` from its text: a number in C notation (lamp_watts and
// led_volts: one or two, separated by ','); an empty text clears it. A
// refusal names the input as `shown` (the key when empty) and its range.
Status SetPlanInput(PlanInputs& inputs, std::string_view key, std::string_view text,
                    std::string_view shown = {});
// The text SetPlanInput reads back to the same value; "" when unset.
std::string PlanInputText(const PlanInputs& inputs, std::string_view key);

// `over`'s values in place of `base`'s.
void OverlayPlanInputs(PlanInputs& base, const PlanInputs& over);

}  // namespace brantel

#endif  // BRANTEL_PLAN_PLAN_INPUTS_H_

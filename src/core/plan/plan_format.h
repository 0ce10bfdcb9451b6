// A night plan as text: an aligned table for people, JSON for scripts
// ("format": "brantel-plan", "version": 1), CSV with one row per month and
// channel for spreadsheets.
#ifndef BRANTEL_PLAN_PLAN_FORMAT_H_
#define BRANTEL_PLAN_PLAN_FORMAT_H_

#include <optional>
#include <string>
#include <vector>

#include "plan/night_plan.h"

namespace brantel {

inline constexpr const char* kPlanFormat = "brantel-plan";
inline constexpr int kPlanFormatVersion = 1;

// A clock time, minutes after midnight, as "HH:MM" (rounded to the minute).
std::string ClockText(double minutes);
// A duration as "H:MM".
std::string HoursText(double minutes);
// The plan's figures, a line each: the page and its mode, the site, the lamp
// and battery, the longest and shortest nights, the battery's energy in the
// longest night and its nights of autonomy.
std::vector<std::string> PlanFigures(const YearPlan& plan, const std::string& model);
// The findings and the notes under their heads, a line each.
std::string PlanFindingsText(const YearPlan& plan);
// The finding's and the notes' texts are the plan's own; `model` is the
// tree label the plan was asked for.
std::string PlanTable(const YearPlan& plan, const std::string& model);
std::string PlanJson(const YearPlan& plan, const std::string& model);
std::string PlanCsv(const YearPlan& plan);

}  // namespace brantel

#endif  // BRANTEL_PLAN_PLAN_FORMAT_H_

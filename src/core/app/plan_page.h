// The night plan of a page as a write would send it: the page is checked
// and collected by the write's own first phase (PrepareWrite), so a page
// that a write refuses is refused here with the same message, and the
// block it would send is planned. The command line and the window both plan
// through this one function.
#ifndef BRANTEL_APP_PLAN_PAGE_H_
#define BRANTEL_APP_PLAN_PAGE_H_

#include "app/app_state.h"
#include "app/commands.h"
#include "base/status.h"
#include "pages/page_state.h"
#include "plan/night_plan.h"
#include "plan/plan_inputs.h"

namespace brantel {

struct PagePlan {
  // How the write's check of the page ended: kSuccess, kPageRefused (a box
  // out of range, a failed check) or kSaveFailed (the page's data file could
  // not be read, so its values are not the user's).
  CommandResult check = CommandResult::kSuccess;
  // The plan, or why there is none: the check's message, or the plan's own
  // refusal (no latitude, no lamp rating, a mode without a plan).
  Result<YearPlan> plan = Status::Fail("-");
};

// Saves nothing, sends nothing and records nothing. `stored` are the
// settings file's (and a profile's) inputs, `given` the command line's.
PagePlan PlanPage(AppState& app, PageState& page, const PlanInputs& stored,
                  const PlanInputs& given = {});

}  // namespace brantel

#endif  // BRANTEL_APP_PLAN_PAGE_H_

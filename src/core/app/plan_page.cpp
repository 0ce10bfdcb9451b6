#include "app/plan_page.h"

#include "app/write_flow.h"

namespace brantel {

PagePlan PlanPage(AppState& app, PageState& page, const PlanInputs& stored,
                  const PlanInputs& given) {
  PagePlan out;
  // No observer: a plan is no command, nothing of it goes to the log.
  const PreparedWrite prepared = PrepareWrite(app, &page, nullptr);
  if (!prepared.request) {
    out.check = prepared.refusal.result;
    out.plan = Status::Fail(prepared.refusal.message);
    return out;
  }
  out.plan = PlanYear(page.def(), prepared.request->block, stored, given);
  return out;
}

}  // namespace brantel

#include "app/plan_page.h"

#include <optional>
#include <string>

#include "app/write_flow.h"

namespace brantel {
namespace {

// Keeps the refusal the write's check shows, to hand it back.
class RefusalUi : public CommandUi {
 public:
  void ShowOutcome(const std::string&) override {}
  void ShowPageError(const std::string& text) override { message = text; }
  void ShowReport(const std::string&) override {}
  void ShowProgress(int, const std::string&) override {}
  void ShowReason(const std::string&) override {}
  void ShowNote(const std::string&) override {}

  std::string message;
};

}  // namespace

PagePlan PlanPage(AppState& app, PageState& page, const PlanInputs& stored,
                  const PlanInputs& given) {
  PagePlan out;
  RefusalUi ui;
  CommandResult result = CommandResult::kSuccess;
  // No sinks: a plan is no command, nothing of it goes to the log or trace.
  const std::optional<WriteRequest> request = PrepareWrite(app, &page, ui, {}, &result);
  if (!request) {
    out.check = result == CommandResult::kSuccess ? CommandResult::kPageRefused : result;
    out.plan = Status::Fail(ui.message);
    return out;
  }
  out.plan = PlanYear(page.def(), request->block, stored, given);
  return out;
}

}  // namespace brantel

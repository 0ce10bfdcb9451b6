// The write of the current page in one call, as the window makes it:
// phase one, its refusal shown as a page error, then phase two on the app's
// port. Tests that are about what a write does, not about its two phases,
// write through this.
#ifndef BRANTEL_TESTS_CORE_WRITE_SUPPORT_H_
#define BRANTEL_TESTS_CORE_WRITE_SUPPORT_H_

#include "app/app_state.h"
#include "app/commands.h"
#include "app/write_flow.h"

namespace brantel::test {

inline WriteResult WriteCurrentPage(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                                    const WriteOptions& options = {}) {
  const PreparedWrite prepared = PrepareWrite(app, nullptr, sinks.observer);
  if (!prepared.request) {
    if (!prepared.refusal.message.empty()) ui.ShowPageError(prepared.refusal.message);
    WriteResult refused;
    refused.result = prepared.refusal.result;
    return refused;
  }
  return RunWrite(app, ui, sinks, *prepared.request, options);
}

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_CORE_WRITE_SUPPORT_H_

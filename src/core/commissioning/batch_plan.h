// Planning a batch run, the same for the command line and the window: the
// settings profile applied to a page of its own and through phase one, the
// devices of the scan list (each once), the labels file and which of its
// labels the log already has as written. Every reason the station cannot
// start comes back with its kind, which the command line turns into its
// exit code; the front ends only show the plan and run its station.
#ifndef BRANTEL_COMMISSIONING_BATCH_PLAN_H_
#define BRANTEL_COMMISSIONING_BATCH_PLAN_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "base/status.h"
#include "commissioning/batch.h"
#include "commissioning/log/commission_log.h"
#include "i18n/tr.h"

namespace brantel {

// The largest labels file read.
inline constexpr std::size_t kMaxLabelsFileBytes = 256 * 1024;

// The labels of a labels file's `text` (`path` names it in messages): one
// label a line, blank lines and lines starting with '#' skipped,
// surrounding white space trimmed. A label given twice is refused, with the
// lines of both.
Result<std::vector<std::string>> ParseLabels(const std::string& text, const std::string& path);

// `labels` in their order without those in `spent`.
std::vector<std::string> UnspentLabels(const std::vector<std::string>& labels,
                                       const std::set<std::string>& spent);

// One worker per device: refuses a port list that names a device twice,
// also through a link (a /dev/serial/by-id name).
Status CheckDistinctPorts(const std::vector<std::string>& ports);

// The window's way to hand out spent labels again.
inline constexpr const char* kReuseLabelsChoice = N_("重新分配已用过的标签");

// How the user asks for spent labels to be handed out again, named when
// every label of the file is spent.
enum class ReuseBy {
  kOption,    // the command line's --reuse-labels
  kCheckBox,  // the window's kReuseLabelsChoice
};

// What the user chose for a run.
struct BatchChoice {
  std::string profile;        // the settings profile's path (UTF-8)
  std::string labels_file;    // one label a line (UTF-8 path); empty: no labels
  bool reuse_labels = false;  // hand out labels the log has as written, too
  bool verify = false;        // read each write back and compare
  ReuseBy reuse_by = ReuseBy::kOption;
};

// What a plan draws on, each asked for only once the plan gets that far: a
// labels file that cannot be used is refused before the session state is
// made (and the data files read), and the log is asked for only when spent
// labels are to be left out.
struct BatchSources {
  std::function<AppState&()> app;
  // The log; null when there is none (then no label counts as spent).
  std::function<CommissionLog*()> log;
};

// What kind of reason keeps a batch from starting.
enum class BatchFault {
  kBadInput,   // the profile, a label given twice, a device named twice, no unspent label
  kFileError,  // the labels file cannot be read
  kUsage,      // no port to work on
  kLogError,   // the log cannot say which labels are spent
};

struct BatchRefusal {
  BatchFault fault = BatchFault::kBadInput;
  std::string message;
};

struct BatchPlan {
  BatchJob job;
  std::vector<std::string> ports;  // one worker each, in scan-list order
  // The labels to hand out, in file order, spent ones left out unless
  // reused; none without a labels file.
  std::optional<std::vector<std::string>> labels;
  // The profile by file name and content hash, and whether the controllers
  // are simulated ones: what each controller's log records carry.
  LogContext log_context;
};

// A plan, or why there is none.
struct PlannedBatch {
  std::optional<BatchPlan> plan;
  BatchRefusal refusal;  // when there is no plan
};

// Plans a run: the labels file, the profile applied to a copy of its page of
// the app (the app's pages and selection are left alone) and through phase
// one with the app's codes, the scan list's devices, and the spent labels.
PlannedBatch PlanBatch(const BatchChoice& choice, const BatchSources& sources);

// Observers that record each controller's commands in `log` under its
// label, with `base` for the rest of the record; none without a log.
BatchStation::ObserverFor LogPerLabel(CommissionLog* log, LogContext base);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_BATCH_PLAN_H_

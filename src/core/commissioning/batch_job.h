// Building the batch station's job from a settings profile, shared by the
// command line and the window: the profile applied to its page as typing
// would, the page's checks, the type check by detection and the verify
// comparison by control.
#ifndef BRANTEL_COMMISSIONING_BATCH_JOB_H_
#define BRANTEL_COMMISSIONING_BATCH_JOB_H_

#include <string>
#include <vector>

#include "app/app_state.h"
#include "commissioning/batch.h"
#include "base/status.h"

namespace brantel {

// Fills `job` from the profile at `profile_path` applied to a copy of its
// page of `app` (the app's pages and selection are left alone). Every box
// must be in range and the page's checks pass. The codes are the app's.
Status PrepareBatchJob(AppState& app, const std::string& profile_path, bool verify,
                       BatchJob* job);

// The device paths of the app's scan list, in port order.
std::vector<std::string> ScanListDevices(AppState& app);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_BATCH_JOB_H_

/*
 * Turns a settings profile into a filled batch job: load it, find its page, apply it to a copy,
 * check ranges, collect parameters, then fill the job. The first failing step returns its status,
 * and the job is written only after the last check, so a failed call leaves it untouched. The
 * callbacks stored in the job judge replies later without the app state.
 */
#include "commissioning/batch_job.h"

#include "app/write_flow.h"
#include "app/commands.h"
#include "commissioning/profile.h"
#include "controller/verify.h"
#include "i18n/tr.h"
#include "link/port_list.h"

namespace brantel {

Status PrepareBatchJob(AppState& app, const std::string& profile_path, bool verify,
                       BatchJob* job) {
  Profile profile;
  if (Status loaded = LoadProfileFile(profile_path, &profile); !loaded) return loaded;
  const PageState* shown = app.PageByClass(profile.page_class);
  if (shown == nullptr)
    return Status::Fail(profile_path + Format(Tr(": 没有页面 %s"), {profile.page_class}));
  // The batch works on a page of its own: the app's pages and selection
  // (what the window shows and writes next) stay as they are.
  PageState page = *shown;
  if (Status applied = ApplyProfile(page, profile, profile_path); !applied) return applied;
  // The page's own checks, once, before any controller is touched.
  if (std::optional<std::string> out_of_range = FirstRangeProblem(page)) {
    return Status::Fail(*out_of_range);
  }
  const CollectResult collected = page.CollectParams(/*save=*/false);
  if (!collected.ok()) return Status::Fail(collected.message);

  job->block = page.block();
  job->model = profile.model;
  job->page_class = page.def().class_name;
  job->page = &page.def();
  job->current_code = app.current_code;
  job->new_code = app.new_code;
  job->verify = verify;
  // Both callbacks and the job keep this pointer after the local page is gone, so the definition
  // must outlive the job.
  const PageDef* def = &page.def();
  // An empty list means the reply matches; a wrong type adds a line after the differing settings.
  job->compare = [def](const ParamBlock& written, const FrameBuffer& reply, int) {
    const VerifyResult result = CompareWithReply(*def, written, reply);
    std::vector<std::string> lines;
    for (const SettingDifference& d : result.differences) lines.push_back(DifferenceLine(d));
    if (!result.type_matches) lines.push_back(Tr("型号代码不符"));
    return lines;
  };
  // An empty string means the controller fits; a reply with no detected type counts as a mismatch.
  job->check_type = [def](const FrameBuffer& reply, int) -> std::string {
    const std::optional<DetectedController> found = DetectController(reply);
    if (found && ControllerFits(*found, *def)) return "";
    return std::string(Tr(kMsgModelMismatch)) + " " + TypeMismatchText(found, *def);
  };
  return Status::Ok();
}

std::vector<std::string> ScanListDevices(AppState& app) {
  std::vector<std::string> devices;
  // Ports count from 1 and unnamed ones are skipped: with only 1 and 3 named, port 3 lands at
  // index 1.
  for (int n = 1; n <= app.port().PortCount() && n <= kMaxPorts; ++n) {
    const std::string device = app.port().DeviceName(n);
    if (!device.empty()) devices.push_back(device);
  }
  return devices;
}

}  // namespace brantel

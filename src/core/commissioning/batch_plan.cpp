#include "commissioning/batch_plan.h"

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "app/write_flow.h"
#include "base/text_util.h"
#include "commissioning/profile.h"
#include "i18n/tr.h"
#include "link/port_list.h"
#include "platform/files.h"
#include "platform/text.h"

namespace brantel {

namespace {

PlannedBatch Refuse(BatchFault fault, std::string message) {
  return PlannedBatch{std::nullopt, {fault, std::move(message)}};
}

// The device paths of the app's scan list, in port order.
std::vector<std::string> ScanListDevices(AppState& app) {
  std::vector<std::string> devices;
  for (int n = 1; n <= app.port().PortCount() && n <= kMaxPorts; ++n) {
    const std::string device = app.port().DeviceName(n);
    if (!device.empty()) devices.push_back(device);
  }
  return devices;
}

// Phase one for the profile at `path` on a copy of its page of `app`, with
// the app's codes; the data file is not saved, so it need not have loaded.
Result<BatchJob> PrepareJob(AppState& app, const std::string& path, bool verify) {
  Profile profile;
  if (Status loaded = LoadProfileFile(PathFromUtf8(path), &profile); !loaded) return loaded;
  const PageState* shown = app.PageByClass(profile.page_class);
  if (shown == nullptr) {
    return Status::Fail(path + Format(Tr(": 没有页面 %s"), {profile.page_class}));
  }
  // The batch works on a page of its own: the app's pages and selection
  // (what the window shows and writes next) stay as they are.
  PageState page = *shown;
  if (Status applied = ApplyProfile(page, profile, path); !applied) return applied;
  PreparedWrite prepared = PrepareWrite(
      WriteSource{page, profile.model, app.current_code, app.new_code, /*saved=*/false}, nullptr);
  if (!prepared.request) return Status::Fail(std::move(prepared.refusal.message));
  return BatchJob{std::move(*prepared.request), verify};
}

// Why no label of `file` is left to hand out, and how to hand them out again.
std::string NoUnspentLabelText(const std::string& file, ReuseBy reuse_by) {
  if (reuse_by == ReuseBy::kCheckBox) {
    return Format(Tr("标签文件 %s 中的标签都已用过；勾选“%s”可重新分配"),
                  {file, Tr(kReuseLabelsChoice)});
  }
  return Format(Tr("标签文件 %s 中没有未用过的标签（--reuse-labels 可重新分配）"), {file});
}

}  // namespace

Result<std::vector<std::string>> ParseLabels(const std::string& text, const std::string& path) {
  std::vector<std::string> labels;
  std::map<std::string, int> first_line;
  std::string duplicates;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Blanks and line ends around a label are not part of it.
    line = std::string(Trim(line, " \t\r\n"));
    if (line.empty() || line[0] == '#') continue;
    const auto [at, fresh] = first_line.emplace(line, number);
    if (!fresh) {
      duplicates += "\n" + Format(Tr("标签 %s 重复: 第 %s 行和第 %s 行"),
                                  {line, std::to_string(at->second), std::to_string(number)});
      continue;
    }
    labels.push_back(line);
  }
  if (!duplicates.empty()) {
    return Status::Fail(Format(Tr("标签文件 %s 中有重复的标签:"), {path}) + duplicates);
  }
  return labels;
}

std::vector<std::string> UnspentLabels(const std::vector<std::string>& labels,
                                       const std::set<std::string>& spent) {
  std::vector<std::string> left;
  for (const std::string& label : labels) {
    if (spent.count(label) == 0) left.push_back(label);
  }
  return left;
}

Status CheckDistinctPorts(const std::vector<std::string>& ports) {
  std::map<std::string, std::string> seen;  // the device itself -> the name given
  for (const std::string& port : ports) {
    std::error_code ec;
    std::filesystem::path device = std::filesystem::canonical(port, ec);
    if (ec) device = std::filesystem::path(port).lexically_normal();
    const auto [at, fresh] = seen.emplace(device.string(), port);
    if (!fresh) {
      return Status::Fail(
          Format(Tr("串口 %s 和 %s 是同一个设备；每个设备只能有一个工位"), {at->second, port}));
    }
  }
  return Status::Ok();
}

PlannedBatch PlanBatch(const BatchChoice& choice, const BatchSources& sources) {
  const bool labelled = !choice.labels_file.empty();
  std::vector<std::string> labels;
  if (labelled) {
    // Only a regular file of bounded size is read: a FIFO would hang the
    // station, a huge file exhaust its memory.
    std::string text;
    if (const Status read =
            ReadSmallFile(PathFromUtf8(choice.labels_file), kMaxLabelsFileBytes, &text);
        !read) {
      return Refuse(BatchFault::kFileError, read.message);  // names the file and why
    }
    Result<std::vector<std::string>> parsed = ParseLabels(text, choice.labels_file);
    if (!parsed) return Refuse(BatchFault::kBadInput, parsed.message());
    labels = std::move(*parsed);
  }

  AppState& app = sources.app();
  Result<BatchJob> job = PrepareJob(app, choice.profile, choice.verify);
  if (!job) return Refuse(BatchFault::kBadInput, job.message());
  std::vector<std::string> ports = ScanListDevices(app);
  if (ports.empty()) {
    return Refuse(BatchFault::kUsage, Tr("扫描列表为空（用 --port DEV 指定串口）"));
  }
  if (const Status distinct = CheckDistinctPorts(ports); !distinct) {
    return Refuse(BatchFault::kBadInput, distinct.message);
  }

  // A restarted station goes on where it stopped: labels a write was sent
  // under are spent, unless asked to hand them out again.
  if (labelled && !choice.reuse_labels) {
    if (CommissionLog* log = sources.log ? sources.log() : nullptr; log != nullptr) {
      const Result<std::set<std::string>> spent = log->WrittenLabels();
      if (!spent) return Refuse(BatchFault::kLogError, spent.message());
      labels = UnspentLabels(labels, *spent);
    }
  }
  if (labelled && labels.empty()) {
    return Refuse(BatchFault::kBadInput, NoUnspentLabelText(choice.labels_file, choice.reuse_by));
  }

  BatchPlan plan;
  plan.job = std::move(*job);
  plan.ports = std::move(ports);
  if (labelled) plan.labels = std::move(labels);
  // The profile is named by file and by a hash of exactly what was read.
  plan.log_context.profile_name = PathToUtf8(PathFromUtf8(choice.profile).filename());
  std::string text;
  if (ReadSmallFile(PathFromUtf8(choice.profile), kMaxProfileBytes, &text)) {
    plan.log_context.profile_hash = Sha256Hex(text);
  }
  plan.log_context.simulated = app.simulated_controller;
  return PlannedBatch{std::move(plan), {}};
}

BatchStation::ObserverFor LogPerLabel(CommissionLog* log, LogContext base) {
  if (log == nullptr) return {};
  return [log, base = std::move(base)](const std::string& label) {
    LogContext context = base;
    context.label = label;
    return std::make_unique<LogObserver>(*log, context);
  };
}

}  // namespace brantel

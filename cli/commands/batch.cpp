// brantel-cli batch: the batch station on the command line.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli_log.h"
#include "cli_support.h"
#include "commands/commands.h"
#include "commissioning/batch.h"
#include "commissioning/batch_plan.h"
#include "commissioning/log/commission_log.h"
#include "i18n/tr.h"

namespace brantel::cli {

std::string BatchHelp() {
  return Tr("用法: brantel-cli batch --profile FILE [--port DEV ...] [--verify] [--labels FILE]\n"
           "批量写入：扫描列表中的每个串口一个工位，并行工作。每个工位等到控制器应答，识别型号，\n"
           "写入参数方案，（--verify 时）读回校验，记录，打印一行（时间、串口、标签、型号、结果、\n"
           "用时），再等到该控制器被拔下，然后接待下一台。\n"
           "  --labels FILE   标签（灯杆编号）文件，每行一个，按顺序分配，每个只用一次；\n"
           "                  已用过的标签（记录中的批量写入）跳过，标签用完时工位结束\n"
           "  --reuse-labels  已用过的标签也重新分配\n"
           "  --verify        写入后读回并逐项比较\n"
           "Ctrl+C 结束，并打印汇总（成功、失败、不一致）。\n");
}

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fs", seconds);
  return text;
}

// The exit code of a reason the station cannot start.
int ExitFor(BatchFault fault) {
  switch (fault) {
    case BatchFault::kBadInput:
      break;
    case BatchFault::kFileError:
      return kExitFileError;
    case BatchFault::kUsage:
      return kExitUsage;
    case BatchFault::kLogError:
      return kExitLogError;
  }
  return kExitBadInput;
}

}  // namespace

int BatchCommand(const CliOptions& options, Streams& io) {
  // The session state and the log are made only once the plan needs them.
  std::unique_ptr<AppState> app;
  std::optional<CliLogSession> log;
  const auto make_app = [&]() -> AppState& {
    if (!app) app = MakeApp(options, io);
    return *app;
  };
  // The workers record through observers of their own, one per controller.
  const auto open_log = [&]() -> CommissionLog* {
    if (!log) log.emplace(options, io, make_app());
    return log->log();
  };
  PlannedBatch planned = PlanBatch({.profile = options.profile,
                                    .labels_file = options.labels_file,
                                    .reuse_labels = options.reuse_labels,
                                    .verify = options.verify,
                                    .reuse_by = ReuseBy::kOption},
                                   {make_app, open_log});
  if (!planned.plan) {
    io.err << planned.refusal.message << "\n";
    return ExitFor(planned.refusal.fault);
  }
  open_log();
  const BatchPlan& plan = *planned.plan;
  BatchStation station(plan.job, plan.ports, plan.labels);
  station.set_observer_for(LogPerLabel(log->log(), log->BaseContext()));
  std::mutex print_mutex;
  bool results_to_send = false;
  station.set_event_sink([&](const BatchEvent& e) {
    std::lock_guard lock(print_mutex);
    if (!e.is_result()) {
      if (options.verbose || io.err_is_terminal) {
        io.err << e.port << ": " << BatchStateName(e.state) << "\n" << std::flush;
      }
      return;
    }
    io.out << e.utc << '\t' << e.port << '\t' << (e.label.empty() ? "-" : e.label) << '\t'
           << e.type_code << '\t' << BatchStateName(e.state) << ": " << e.result << '\t'
           << Seconds(e.seconds) << '\n'
           << std::flush;
    for (const std::string& line : e.differences) io.err << e.port << ": " << line << "\n";
    results_to_send = true;
  });

  io.err << Format(Tr("批量写入 %s（%s），%s 个串口；按 Ctrl+C 结束"),
                   {Tr(plan.job.request.model), plan.job.request.page_class,
                    std::to_string(plan.ports.size())})
         << "\n"
         << std::flush;
  {
    InterruptGuard guard;
    station.Start();
    while (!station.finished()) {
      if (Interrupted() && !station.stopping()) {
        io.err << Tr("正在结束…") << "\n" << std::flush;
        station.Stop();
      }
      bool send = false;
      {
        std::lock_guard lock(print_mutex);
        std::swap(send, results_to_send);
      }
      // The central copy is fed from this thread, so a slow server never
      // holds up a worker.
      if (send) log->SyncCentral();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    station.Wait();
  }

  const BatchCounts counts = station.counts();
  io.out << Format(Tr("汇总: 成功 %s，失败 %s，不一致 %s"),
                   {std::to_string(counts.passed), std::to_string(counts.failed),
                    std::to_string(counts.mismatched)})
         << "\n";
  int code = kExitOk;
  if (counts.failed > 0) {
    code = kExitRefused;
  } else if (counts.mismatched > 0) {
    code = kExitVerifyMismatch;
  }
  return log->Finish(code);
}

}  // namespace brantel::cli

// brantel-cli batch: the batch station on the command line.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "commissioning/batch.h"
#include "commissioning/batch_job.h"
#include "cli_log.h"
#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"

#include "commissioning/log/commission_log.h"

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

// Two decimals are kept, so 3.456 becomes "3.46s"; the size passed to snprintf keeps a very long
// number inside the buffer.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fs", seconds);
  return text;
}

}  // namespace

// Everything that can refuse the run (labels file, profile, port list, spent labels) is checked
// before the station starts, so a bad argument ends it with no controller written. The objects the
// station's callbacks use are declared before those callbacks are set and must outlive the
// workers; station.Wait() comes before the function leaves them.
int RunBatch(const CliOptions& options, Streams& io) {
  std::vector<std::string> labels;
  std::string problem;
  if (!options.labels_file.empty()) {
    // A file problem and bad content get different exit codes, so a script can tell them apart.
    const LabelsProblem loaded = LoadLabels(options.labels_file, &labels, &problem);
    if (loaded != LabelsProblem::kNone) {
      io.err << problem << "\n";
      return loaded == LabelsProblem::kFile ? kExitFileError : kExitBadInput;
    }
  }
  std::unique_ptr<AppState> app = MakeApp(options, io);
  BatchJob job;
  if (const Status prepared = PrepareBatchJob(*app, options.profile, options.verify, &job);
      !prepared) {
    io.err << prepared.message << "\n";
    return kExitBadInput;
  }
  const std::vector<std::string> ports = ScanListDevices(*app);
  if (ports.empty()) {
    io.err << Tr("扫描列表为空（用 --port DEV 指定串口）") << "\n";
    return kExitUsage;
  }
  // Each port gets a worker of its own, so the list must not name one port twice.
  if (const Status distinct = CheckDistinctPorts(ports); !distinct) {
    io.err << distinct.message << "\n";
    return kExitBadInput;
  }

  // The workers record through observers of their own, one per controller.
  CliLogSession log(options, io, *app);

  // A restarted station goes on where it stopped: labels a write was sent
  // under are spent, unless asked to hand them out again.
  if (!options.labels_file.empty() && !options.reuse_labels && log.log() != nullptr) {
    // If the spent labels cannot be read, the run ends here: going on could give a label from an
    // earlier write to a second controller.
    const Result<std::set<std::string>> spent = log.log()->WrittenLabels();
    if (!spent) {
      io.err << spent.message() << "\n";
      return kExitLogError;
    }
    // With P1, P2 and P3 in the file and P1 already in the log, P2 and P3 are left, and the
    // station goes on at P2.
    labels = UnspentLabels(labels, *spent);
  }
  // Reached with an empty list when the file gave no labels or when the log has used them all up.
  // Without --labels the list is empty too, but that is a normal run, hence the first test.
  if (!options.labels_file.empty() && labels.empty()) {
    io.err << Format(Tr("标签文件 %s 中没有未用过的标签（--reuse-labels 可重新分配）"),
                     {options.labels_file})
           << "\n";
    return kExitBadInput;
  }
  // The default queue stands for a run without a labels file. A queue built from the list starts
  // with at least one label, since an empty list was refused above.
  LabelQueue queue = options.labels_file.empty() ? LabelQueue() : LabelQueue(labels);
  BatchStation station(job, ports, queue);
  // Without a log no observer is set. The lambda keeps its own copy of the base context and copies
  // it again per call, so setting one controller's label cannot change the record of another.
  if (CommissionLog* commission_log = log.log(); commission_log != nullptr) {
    const LogContext base = log.BaseContext();
    station.set_observer_for([commission_log, base](const std::string& label) {
      LogContext context = base;
      context.label = label;
      return std::make_unique<LogObserver>(*commission_log, context);
    });
  }
  // Guards both the printed lines and results_to_send: workers on different ports report through
  // the same sink, and the main loop reads the flag.
  std::mutex print_mutex;
  bool results_to_send = false;
  // Passed, failed and mismatch are results and go to standard output as tab-separated rows. Other
  // states are progress, shown on standard error for --verbose or a terminal, so redirected output
  // holds nothing but results and the summary.
  station.set_event_sink([&](const BatchEvent& e) {
    const bool result = e.state == BatchState::kPassed || e.state == BatchState::kFailed ||
                        e.state == BatchState::kMismatch;
    std::lock_guard lock(print_mutex);
    if (!result) {
      if (options.verbose || io.err_is_terminal) {
        io.err << e.port << ": " << BatchStateName(e.state) << "\n" << std::flush;
      }
      return;
    }
    // An empty label is written as "-" so that the column is visibly filled.
    io.out << e.utc << '\t' << e.port << '\t' << (e.label.empty() ? "-" : e.label) << '\t'
           << e.type_code << '\t' << BatchStateName(e.state) << ": " << e.result << '\t'
           << Seconds(e.seconds) << '\n'
           << std::flush;
    for (const std::string& line : e.differences) io.err << e.port << ": " << line << "\n";
    results_to_send = true;
  });

  io.err << Format(Tr("批量写入 %s（%s），%s 个串口；按 Ctrl+C 结束"),
                   {Tr(job.model), job.page_class, std::to_string(ports.size())})
         << "\n"
         << std::flush;
  {
    InterruptGuard guard;
    station.Start();
    while (!station.finished()) {
      // Stop is asked for once; the loop then keeps running until the station reports itself
      // finished, so results that arrive meanwhile are still passed on.
      if (Interrupted() && !station.stopping()) {
        io.err << Tr("正在结束…") << "\n" << std::flush;
        station.Stop();
      }
      bool send = false;
      {
        std::lock_guard lock(print_mutex);
        // Reading and clearing the flag is one step under the lock. Three results within one pass
        // lead to a single sync, and a result arriving after the swap sets the flag again for the
        // next pass.
        std::swap(send, results_to_send);
      }
      // The central copy is fed from this thread, so a slow server never
      // holds up a worker.
      if (send) log.SyncCentral();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    station.Wait();
  }

  // Read after Wait, so the totals include the last controllers.
  const BatchCounts counts = station.counts();
  io.out << Format(Tr("汇总: 成功 %s，失败 %s，不一致 %s"),
                   {std::to_string(counts.passed), std::to_string(counts.failed),
                    std::to_string(counts.mismatched)})
         << "\n";
  int code = kExitOk;
  // A failure outranks a mismatch: one failed and five mismatched controllers still give
  // kExitRefused.
  if (counts.failed > 0) {
    code = kExitRefused;
  } else if (counts.mismatched > 0) {
    code = kExitVerifyMismatch;
  }
  // The log session gets the code last and its answer is the exit status, so the log has a say in
  // how the run ends.
  return log.Finish(code);
}

}  // namespace brantel::cli

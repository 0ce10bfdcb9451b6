// The batch station: one worker thread per port commissions one controller
// after another with the same settings. Each worker waits until a controller
// answers, detects its type, writes, optionally reads back and compares,
// reports one result, then waits until that controller stops answering (it
// was unplugged) before taking the next. Labels (pole numbers) are handed out
// in order across all workers, each once.
#ifndef BRANTEL_COMMISSIONING_BATCH_H_
#define BRANTEL_COMMISSIONING_BATCH_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_observer.h"
#include "app/write_flow.h"
#include "link/frame.h"

namespace brantel {

// Labels handed out in file order, each once; thread-safe. Without labels
// (`endless`), every request gets an empty label.
class LabelQueue {
 public:
  LabelQueue() = default;
  explicit LabelQueue(std::vector<std::string> labels);
  // The next label; nothing when a given list is used up.
  std::optional<std::string> Next();
  // A label from Next() has its result. True when that was the last one:
  // every label of a given list has been handed out and has its result.
  bool Finished();
  bool limited() const { return limited_; }
  // Whether labels are handed out that have no result yet.
  bool outstanding();

 private:
  std::mutex mutex_;
  std::deque<std::string> labels_;
  int outstanding_ = 0;  // handed out, no result yet
  bool limited_ = false;
};

// What every controller of a batch gets: phase one's request, made once
// before the station starts, and whether the write is read back.
struct BatchJob {
  WriteRequest request;
  bool verify = false;
};

enum class BatchState {
  kWaiting,    // no controller on the port
  kWorking,    // detecting, writing, verifying
  kPassed,     // written (and verified)
  kFailed,     // refused, no answer half-way, wrong type, or no label left
  kMismatch,   // written, but the read-back differs
  kRemoving,   // waiting for the commissioned controller to be unplugged
  kStopped,    // the worker has ended
};

const char* BatchStateName(BatchState state);

struct BatchCounts {
  int passed = 0;
  int failed = 0;
  int mismatched = 0;
};

// What a worker reports; results come with the controller's details.
struct BatchEvent {
  int worker = 0;  // index into the port list
  std::string port;
  BatchState state = BatchState::kWaiting;
  std::string utc;          // time of the event
  std::string label;
  int type_code = 0;
  std::string result;       // outcome text for a result
  std::vector<std::string> differences;
  double seconds = 0;       // detect-to-result duration, for a result
  // For a result: the station's counts with this result in them.
  BatchCounts counts;
  // Whether this is a controller's result (passed, failed or mismatched),
  // not a step on the way.
  bool is_result() const {
    return state == BatchState::kPassed || state == BatchState::kFailed ||
           state == BatchState::kMismatch;
  }
};

struct BatchOptions {
  std::uint32_t reply_timeout_ms = kReplyTimeoutMs;
  // Pause between probes of an empty port, and while waiting for removal.
  std::chrono::milliseconds probe_interval{250};
  // Ends the station once this many controllers have a result (0 = never);
  // for benchmarks and tests.
  int stop_after = 0;
};

class BatchStation {
 public:
  // Gives the observer (the commissioning log) for one controller's commands;
  // may be empty or return nullptr.
  using ObserverFor = std::function<std::unique_ptr<CommandObserver>(const std::string& label)>;
  using EventSink = std::function<void(const BatchEvent&)>;

  // Labels from `labels`, in order, each once (none: every controller is
  // written without one); the station keeps them.
  BatchStation(BatchJob job, std::vector<std::string> ports,
               std::optional<std::vector<std::string>> labels, BatchOptions options = {});
  // Labels from a queue the caller keeps alive as long as the station.
  BatchStation(BatchJob job, std::vector<std::string> ports, LabelQueue& labels,
               BatchOptions options = {});
  ~BatchStation();  // stops and joins
  BatchStation(const BatchStation&) = delete;
  BatchStation& operator=(const BatchStation&) = delete;

  void set_observer_for(ObserverFor observer_for) { observer_for_ = std::move(observer_for); }
  // Called from the worker threads (serialised).
  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }

  void Start();
  // Asks every worker to end; a controller being written is finished first.
  void Stop();
  // Blocks until every worker has ended (after Stop, stop_after, or labels
  // running out).
  void Wait();
  bool stopping() const { return stop_; }
  // Whether every worker has ended.
  bool finished() const { return started_ && running_ == 0; }
  BatchCounts counts() const;

 private:
  void Work(int worker);
  // Hands `event` to the sink; a result is counted first, and the station
  // stops once stop_after results are in.
  void Emit(BatchEvent event);
  bool SleepUnlessStopped(std::chrono::milliseconds pause);

  BatchJob job_;
  std::vector<std::string> ports_;
  std::unique_ptr<LabelQueue> own_labels_;  // when the station keeps its labels
  LabelQueue& labels_;
  BatchOptions options_;
  ObserverFor observer_for_;
  EventSink sink_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::atomic<int> running_{0};
  mutable std::mutex mutex_;  // counts, sink, wake-up
  std::condition_variable wake_;
  BatchCounts counts_;
  std::vector<std::thread> threads_;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_BATCH_H_

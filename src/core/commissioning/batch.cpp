/*
 * Runs one thread per serial port, each looping through the same cycle: probe until a controller
 * answers, take a label, write through the shared write flow, report the result, then probe until
 * the controller is gone. The workers share the label queue, the counts and the stop flag, while
 * the port and link state belong to one worker alone. Events from all workers pass through Emit,
 * which stamps and counts them and hands them to the sink one at a time. The station ends when
 * Stop is called, the labels are used up or the result limit is reached; Wait then joins the
 * threads.
 */
#include "commissioning/batch.h"

#include <chrono>
#include <utility>

#include "app/commands.h"
#include "app/write_flow.h"
#include "base/utc_time.h"
#include "i18n/tr.h"
#include "link/serial_port.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

using Clock = std::chrono::steady_clock;

// One read on the worker's own port, unlogged: while waiting for a
// controller to come or to go.
Answer Probe(Port& port, LinkState& link, const FrameBuffer& request) {
  ExchangeHooks hooks;
  hooks.is_answer = IsReadAnswer;
  hooks.forget_on_non_answer = true;
  return SendRequest({port, link}, request, kReadFrameLength, std::move(hooks));
}

}  // namespace

LabelQueue::LabelQueue(std::vector<std::string> labels)
    : labels_(labels.begin(), labels.end()), limited_(true) {}

// Three answers: an empty string when the queue is not limited, nullopt when no label is left,
// otherwise the next label, which counts as outstanding until Finished is called for it.
std::optional<std::string> LabelQueue::Next() {
  std::lock_guard lock(mutex_);
  if (!limited_) return std::string();
  if (labels_.empty()) return std::nullopt;
  std::string label = std::move(labels_.front());
  labels_.pop_front();
  ++outstanding_;
  return label;
}

bool LabelQueue::outstanding() {
  std::lock_guard lock(mutex_);
  return outstanding_ > 0;
}

// Call once for each label taken, after its result is out. It is true only for the call that ends
// the last label: with A and B out on two workers, the first call leaves one outstanding and gives
// false, the second gives true.
bool LabelQueue::Finished() {
  std::lock_guard lock(mutex_);
  if (!limited_ || outstanding_ == 0) return false;
  --outstanding_;
  return labels_.empty() && outstanding_ == 0;
}

const char* BatchStateName(BatchState state) {
  switch (state) {
    case BatchState::kWaiting:
      return Tr("等待控制器");
    case BatchState::kWorking:
      return Tr("正在写入");
    case BatchState::kPassed:
      return Tr("成功");
    case BatchState::kFailed:
      return Tr("失败");
    case BatchState::kMismatch:
      return Tr("校验不一致");
    case BatchState::kRemoving:
      return Tr("请取下控制器");
    case BatchState::kStopped:
      return Tr("已停止");
  }
  return "";
}

// No list means a default queue, while an empty list means a limited queue with nothing to give.
// labels_ refers to *own_labels_, so own_labels_ must be declared before it in the class.
BatchStation::BatchStation(BatchJob job, std::vector<std::string> ports,
                           std::optional<std::vector<std::string>> labels, BatchOptions options)
    : job_(std::move(job)),
      ports_(std::move(ports)),
      own_labels_(labels ? std::make_unique<LabelQueue>(std::move(*labels))
                         : std::make_unique<LabelQueue>()),
      labels_(*own_labels_),
      options_(options) {}

// The queue is borrowed and must outlive the station; stations given the same queue share its
// labels.
BatchStation::BatchStation(BatchJob job, std::vector<std::string> ports, LabelQueue& labels,
                           BatchOptions options)
    : job_(std::move(job)), ports_(std::move(ports)), labels_(labels), options_(options) {}

// The workers use the station's members, so they must be joined before those are destroyed.
BatchStation::~BatchStation() {
  Stop();
  Wait();
}

void BatchStation::Start() {
  // Set before any thread starts, because each worker takes one off as it ends.
  running_ = static_cast<int>(ports_.size());
  started_ = true;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    threads_.emplace_back(&BatchStation::Work, this, static_cast<int>(i));
  }
}

void BatchStation::Stop() {
  {
    // Setting the flag under the mutex keeps a worker from missing the wake-up between testing
    // stop_ and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void BatchStation::Wait() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

BatchCounts BatchStation::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// The sink runs with the mutex held, so events arrive one by one with matching counts. It must not
// call counts() or Stop(), which take the same mutex.
void BatchStation::Emit(BatchEvent event) {
  event.utc = UtcNow(UtcPrecision::kSeconds);
  bool enough = false;
  {
    std::lock_guard lock(mutex_);
    if (event.is_result()) {
      if (event.state == BatchState::kPassed) ++counts_.passed;
      if (event.state == BatchState::kFailed) ++counts_.failed;
      if (event.state == BatchState::kMismatch) ++counts_.mismatched;
      event.counts = counts_;
      const int total = counts_.passed + counts_.failed + counts_.mismatched;
      // With stop_after at 3, two passed and one mismatched reach the limit; 0 sets no limit.
      // Workers in the middle of a write still finish and report, so the total can go past it.
      enough = options_.stop_after > 0 && total >= options_.stop_after;
    }
    if (sink_) sink_(event);
  }
  // Stop takes the mutex itself, so it is called only after the block above has released it.
  if (enough) Stop();
}

// Sleeps for the pause but wakes at once on Stop; false means the station is stopping.
bool BatchStation::SleepUnlessStopped(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, pause, [this] { return stop_.load(); });
  return !stop_;
}

void BatchStation::Work(int worker) {
  const std::string device = ports_[worker];
  SerialPort port({device});
  LinkState link;
  link.reply_timeout_ms = options_.reply_timeout_ms;
  const FrameBuffer read_request = BuildReadFrame(job_.request.current_code, kNoNewCode);
  WriteOptions steps;
  steps.save = false;
  steps.check = CheckFor(PageSource::kProfile);
  steps.verify = job_.verify;

  auto emit = [&](BatchState state) {
    BatchEvent event;
    event.worker = worker;
    event.port = device;
    event.state = state;
    Emit(std::move(event));
  };
  auto observer_for = [&](const std::string& label) -> std::unique_ptr<CommandObserver> {
    return observer_for_ ? observer_for_(label) : nullptr;
  };

  while (!stop_) {
    emit(BatchState::kWaiting);
    // A controller is there once it answers a read.
    FrameBuffer probe{};
    while (!stop_) {
      if (const Answer answer = Probe(port, link, read_request); answer.answered) {
        probe = answer.reply;
        break;
      }
      SleepUnlessStopped(options_.probe_interval);
    }
    if (stop_) break;

    const Clock::time_point started = Clock::now();
    BatchEvent result;
    result.worker = worker;
    result.port = device;
    // Taken from the probe, so the result carries a type code even when the write is refused.
    result.type_code = probe[kReplyRecordStart];

    // A controller of the wrong type takes no label: it is not one of the
    // poles. Its detection is still recorded.
    std::optional<std::string> label;
    if (CheckController(job_.request, probe)) {
      label = labels_.Next();
      if (!label && labels_.outstanding()) {
        // The last labels are still being written elsewhere: this controller
        // waits; the station ends once they have their results.
        SleepUnlessStopped(options_.probe_interval);
        // Goes back to probing without a result, so a label that is still out can reach its end on
        // the other worker first.
        continue;
      }
      if (!label) {
        // Every pole has its controller: the station's work is done.
        result.state = BatchState::kFailed;
        result.result = Tr("标签已用完，未写入");
        Emit(result);
        Stop();
        break;
      }
      result.label = *label;
    }
    emit(BatchState::kWorking);
    std::unique_ptr<CommandObserver> observer = observer_for(result.label);

    // Detect (the read that decides, recorded with its reply), write, and
    // read back when asked: the one write flow on this port.
    WriteLine line{port, link, observer.get()};
    // Also run for a controller that failed the check above: the flow reads it again, refuses it
    // and supplies the reason reported below.
    const WriteResult written = RunWriteOnLine(line, job_.request, steps);
    result.state = BatchState::kFailed;
    // The order matters: an empty outcome means nothing was sent, so this case needs its own text,
    // while a missing answer to a sent request falls through to the general failure and uses its
    // outcome.
    if (written.result == CommandResult::kNoDevice && written.outcome.empty()) {
      result.result = Tr(kMsgNoDevice);  // gone before the write
    } else if (written.result == CommandResult::kWrongController) {
      result.result = written.reason;
    } else if (written.result != CommandResult::kSuccess) {
      result.result = written.outcome;
    } else if (!job_.verify) {
      result.state = BatchState::kPassed;
      result.result = written.outcome;
    } else if (!written.read_back) {
      // The write was accepted but the read-back got no answer, so it counts as failed, not as a
      // mismatch.
      result.result = Tr(kMsgNoDevice);
    } else if (!written.differences.empty()) {
      result.state = BatchState::kMismatch;
      result.result = Tr("校验不一致");
      result.differences = written.differences;
    } else {
      result.state = BatchState::kPassed;
      result.result = written.outcome;
    }
    // Measured from the answered probe to the end of the write, without the waits for connecting
    // and removal.
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Destroyed before the result goes out, so the observer's work is over when the sink hears of
    // it.
    observer.reset();
    Emit(result);
    // The last label has its result: every pole is done.
    if (label && labels_.Finished()) Stop();

    // The same controller is not taken twice: wait until it stops answering.
    emit(BatchState::kRemoving);
    while (!stop_) {
      // A single unanswered probe counts as removal.
      if (!Probe(port, link, read_request).answered) break;
      SleepUnlessStopped(options_.probe_interval);
    }
  }
  port.Close();
  emit(BatchState::kStopped);
  // Comes last, so the count falls only after the port is closed and the stopped event has been
  // sent.
  --running_;
}

}  // namespace brantel

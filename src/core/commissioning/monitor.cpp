#include "commissioning/monitor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/commands.h"
#include "i18n/tr.h"
#include "link/attempt.h"
#include "link/cancellable_port.h"
#include "link/frame.h"
#include "report/reply_layout.h"

namespace brantel {
namespace {

using Clock = std::chrono::steady_clock;

// Whether a poll that ended so lost the line: the port did not open (the
// adapter is gone, or never was) or failed under the exchange. The monitor
// then waits longer before each new try; every other outcome (an answer, a
// gap the controller caused) keeps the usual pace.
bool LineLost(AttemptKind kind) {
  switch (kind) {
    case AttemptKind::kNoSuchDevice:
    case AttemptKind::kPermissionDenied:
    case AttemptKind::kBusy:
    case AttemptKind::kOpenFailed:
    case AttemptKind::kLineError:
    case AttemptKind::kDisconnected:
      return true;
    default:
      return false;
  }
}

// The number under which a port made for one device opens it: 1 on POSIX,
// where the device is the whole scan list; its COM number on Windows.
int LineNumber(const Port& port) {
  const int count = std::min(port.PortCount(), 256);
  for (int n = 1; n <= count; ++n) {
    if (!port.DeviceName(n).empty()) return n;
  }
  return 1;
}

}  // namespace

struct Monitor::Impl {
  struct Worker {
    int number = 0;
    int line = 1;  // the number the port opens the device under
    std::string device;
    std::string label;
    std::unique_ptr<CancellablePort> port;
    std::thread thread;
    // Guarded by Impl::mutex.
    bool pause_wanted = false;
    bool paused = false;  // the port is closed for the pause
    MonitorPortStatus status;
  };

  explicit Impl(MonitorOptions o) : options(std::move(o)) {}

  void Run(Worker& w);
  // One poll: what happened on the line, or nothing when the poll was cut
  // short.
  std::optional<PortAttempt> Poll(Worker& w, LinkState& link, FrameTrace* trace,
                                  const FrameBuffer& request, FrameBuffer& reply);
  // The sample of a poll that ended with `attempt`.
  MonitorSample SampleOf(const Worker& w, const PortAttempt& attempt, const FrameBuffer& reply,
                         std::uint64_t sequence) const;
  void Deliver(Worker& w, MonitorSample sample);
  // Waits until `until`, a pause or the stop; false on stop.
  bool Sleep(Worker& w, Clock::time_point until);
  void TraceLine(const std::string& line) {
    std::lock_guard lock(trace_mutex);
    options.trace(line);
  }

  MonitorOptions options;
  std::vector<std::unique_ptr<Worker>> workers;
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool stopping = false;
  std::mutex stop_mutex;  // serialises Start and Stop
  std::mutex trace_mutex;
  std::deque<MonitorSample> queue;  // without a callback
  std::condition_variable queued;
};

Status ValidateMonitorOptions(const MonitorOptions& options) {
  if (options.interval < kMonitorMinInterval) {
    return Status::Fail(Format(Tr("采样间隔不能短于 %s 毫秒（一次读取在线路上所需的时间）"),
                               {std::to_string(kMonitorMinInterval.count())}));
  }
  if (options.devices.empty()) return Status::Fail(Tr("没有要监测的串口"));
  std::set<std::string> seen;
  for (const std::string& device : options.devices) {
    if (device.empty()) return Status::Fail(Tr("--port 需要一个设备路径"));
    if (!seen.insert(device).second) {
      return Status::Fail(Format(Tr("串口 %s 给出了不止一次"), {device}));
    }
  }
  for (const auto& [device, label] : options.labels) {
    if (seen.count(device) == 0) {
      return Status::Fail(Format(Tr("标签所指的串口 %s 不在监测之列"), {device}));
    }
  }
  return Status::Ok();
}

std::vector<std::string> ResolveMonitorDevices(AppState& app, const FrameTrace::Writer& trace) {
  Port& port = app.port();
  if (std::string device = app.RememberedDevice(); !device.empty()) return {device};
  // A copy of the link: the probe neither records attempts in the session
  // nor remembers the port that answers.
  LinkState link = app.link;
  link.attempts.clear();
  FrameTrace frame_trace(trace);
  FrameTrace* const traced = trace ? &frame_trace : nullptr;
  if (traced != nullptr) frame_trace.Begin("monitor");
  const FrameBuffer request = BuildReadFrame(app.current_code, kNoNewCode);
  FrameBuffer reply{};
  for (const int n : ScanOrder(port, link.preferred_device)) {
    const PortAttempt attempt =
        ProbePort(port, link, n, request, kReadFrameLength, IsReadAnswer, reply, traced);
    if (attempt.kind == AttemptKind::kAnswer) return {attempt.device};
  }
  return {};
}

Monitor::Monitor(MonitorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Monitor::~Monitor() { Stop(); }

const MonitorOptions& Monitor::options() const { return impl_->options; }

Status Monitor::Start() {
  std::lock_guard start_lock(impl_->stop_mutex);
  if (impl_->started) return Status::Fail(Tr("监测已在运行"));
  if (Status valid = ValidateMonitorOptions(impl_->options); !valid) return valid;
  const MonitorOptions& o = impl_->options;
  int number = 0;
  for (const std::string& device : o.devices) {
    auto w = std::make_unique<Impl::Worker>();
    w->number = ++number;
    w->device = device;
    if (const auto label = o.labels.find(device); label != o.labels.end()) w->label = label->second;
    std::unique_ptr<Port> port =
        o.make_port ? o.make_port(device)
                    : std::make_unique<SerialPort>(std::vector<std::string>{device});
    w->line = LineNumber(*port);
    w->port = std::make_unique<CancellablePort>(std::move(port));
    w->status.device = device;
    w->status.label = w->label;
    // Set before the thread starts: its first look is at the pause.
    w->pause_wanted = o.paused.count(device) > 0;
    impl_->workers.push_back(std::move(w));
  }
  impl_->started = true;
  for (auto& w : impl_->workers) {
    Impl::Worker* worker = w.get();
    worker->thread = std::thread([this, worker] { impl_->Run(*worker); });
  }
  return Status::Ok();
}

void Monitor::Stop() {
  std::lock_guard start_lock(impl_->stop_mutex);
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started || impl_->stopping) return;
    impl_->stopping = true;
  }
  for (auto& w : impl_->workers) w->port->Cancel();
  impl_->changed.notify_all();
  for (auto& w : impl_->workers) {
    if (w->thread.joinable()) w->thread.join();
  }
  impl_->queued.notify_all();
}

bool Monitor::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->started && !impl_->stopping;
}

bool Monitor::Pause(const std::string& device) {
  std::vector<Impl::Worker*> chosen;
  {
    std::unique_lock lock(impl_->mutex);
    for (auto& w : impl_->workers) {
      if (device.empty() || w->device == device) chosen.push_back(w.get());
    }
    if (chosen.empty()) return false;
    for (Impl::Worker* w : chosen) w->pause_wanted = true;
  }
  // A poll under way is cut short; the port is closed by its own thread.
  for (Impl::Worker* w : chosen) w->port->Cancel();
  impl_->changed.notify_all();
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] {
    if (impl_->stopping) return true;
    return std::all_of(chosen.begin(), chosen.end(), [](const Impl::Worker* w) {
      return w->paused || !w->thread.joinable();
    });
  });
  return true;
}

bool Monitor::Resume(const std::string& device) {
  bool any = false;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& w : impl_->workers) {
      if (device.empty() || w->device == device) {
        w->pause_wanted = false;
        any = true;
      }
    }
  }
  impl_->changed.notify_all();
  return any;
}

std::vector<MonitorSample> Monitor::TakeSamples(std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->queue.empty() && wait.count() > 0) {
    impl_->queued.wait_for(lock, wait, [&] { return !impl_->queue.empty() || impl_->stopping; });
  }
  std::vector<MonitorSample> out(std::make_move_iterator(impl_->queue.begin()),
                                 std::make_move_iterator(impl_->queue.end()));
  impl_->queue.clear();
  return out;
}

std::vector<MonitorPortStatus> Monitor::PortStatus() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<MonitorPortStatus> out;
  for (const auto& w : impl_->workers) out.push_back(w->status);
  return out;
}

bool Monitor::Impl::Sleep(Worker& w, Clock::time_point until) {
  std::unique_lock lock(mutex);
  for (;;) {
    if (stopping) return false;
    if (w.pause_wanted) {
      lock.unlock();
      w.port->Close();
      lock.lock();
      w.paused = true;
      w.status.paused = true;
      w.status.open = false;
      changed.notify_all();
      changed.wait(lock, [&] { return stopping || !w.pause_wanted; });
      w.paused = false;
      w.status.paused = false;
      // Stop may have cancelled the port as well; it stays so then.
      if (!stopping) w.port->Resume();
      // Resuming polls at once: the values are wanted after the write.
      return !stopping;
    }
    if (Clock::now() >= until) return true;
    changed.wait_until(lock, until);
  }
}

std::optional<PortAttempt> Monitor::Impl::Poll(Worker& w, LinkState& link, FrameTrace* trace,
                                               const FrameBuffer& request, FrameBuffer& reply) {
  if (!w.port->IsOpen()) {
    PortAttempt attempt;
    attempt.port_number = w.line;
    attempt.device = w.device;
    if (!OpenForAttempt(*w.port, w.line, link.baud, attempt)) {
      if (w.port->cancelled()) return std::nullopt;
      if (trace != nullptr) trace->Outcome(attempt);
      return attempt;
    }
  }
  PortAttempt attempt =
      ExchangeOnOpenPort(*w.port, link, w.line, request, kReadFrameLength, IsReadAnswer, reply,
                         trace);
  if (w.port->cancelled()) return std::nullopt;
  // After a failed poll the port is opened afresh for the next one: a line
  // that was hung up (the far end of a terminal gone, an adapter pulled
  // out) may only say so when it is opened again.
  if (attempt.kind != AttemptKind::kAnswer) w.port->Close();
  return attempt;
}

MonitorSample Monitor::Impl::SampleOf(const Worker& w, const PortAttempt& attempt,
                                      const FrameBuffer& reply, std::uint64_t sequence) const {
  MonitorSample s;
  s.port_number = w.number;
  s.device = w.device;
  s.label = w.label;
  s.sequence = sequence;
  s.monotonic = Clock::now();
  s.utc = std::chrono::system_clock::now();
  if (attempt.kind == AttemptKind::kAnswer) {
    s.values = ReplyMeasurements(reply);
    if (s.values.empty()) {
      s.gap = true;
      s.gap_key = "unknown-type";
      s.gap_text = UnknownTypeMessage(reply[kReplyRecordStart]);
    } else {
      s.type_code = reply[kReplyRecordStart];
    }
  } else {
    s.gap = true;
    s.gap_key = AttemptKey(attempt.kind);
    s.gap_text = AttemptReason(attempt);
  }
  return s;
}

void Monitor::Impl::Deliver(Worker& w, MonitorSample sample) {
  {
    std::lock_guard lock(mutex);
    if (sample.gap) {
      ++w.status.gaps;
    } else {
      ++w.status.samples;
      w.status.ever_answered = true;
    }
    w.status.open = w.port->IsOpen();
    if (!options.on_sample) {
      queue.push_back(std::move(sample));
      queued.notify_all();
      return;
    }
  }
  options.on_sample(sample);
}

void Monitor::Impl::Run(Worker& w) {
  LinkState link;
  link.baud = options.baud;
  link.reply_timeout_ms = options.reply_timeout_ms;
  FrameTrace frame_trace([this](const std::string& line) { TraceLine(line); });
  FrameTrace* const trace = options.trace ? &frame_trace : nullptr;
  if (trace != nullptr) trace->Begin("monitor " + w.device);
  // Bytes 31..33 ask for no new factory code, whatever the user set for writes.
  const FrameBuffer request = BuildReadFrame(options.current_code, kNoNewCode);
  std::chrono::milliseconds backoff = options.reopen_first;
  std::uint64_t sequence = 0;
  Clock::time_point next = Clock::now();
  while (Sleep(w, next)) {
    const Clock::time_point began = Clock::now();
    FrameBuffer reply{};
    const std::optional<PortAttempt> attempt = Poll(w, link, trace, request, reply);
    if (!attempt) {
      // Cut short by a pause or the stop: nothing happened on the line.
      next = Clock::now();
      continue;
    }
    ++sequence;
    Deliver(w, SampleOf(w, *attempt, reply, sequence));
    if (LineLost(attempt->kind)) {
      // The adapter is gone (or never was): try again later, waiting longer
      // each time, and poll at the usual pace once it is back.
      next = Clock::now() + backoff;
      backoff = std::min(backoff * 2, options.reopen_max);
      continue;
    }
    backoff = options.reopen_first;
    // Start to start; a poll that took longer than the interval is followed
    // at once, without a burst to catch up.
    next = std::max(began + options.interval, Clock::now());
  }
  w.port->Close();
  std::lock_guard lock(mutex);
  w.status.open = false;
}

MonitorPause::MonitorPause(Monitor* monitor, std::string device)
    : monitor_(monitor), device_(std::move(device)) {
  if (monitor_ != nullptr) paused_ = monitor_->Pause(device_);
}

MonitorPause::~MonitorPause() {
  if (paused_) monitor_->Resume(device_);
}

}  // namespace brantel

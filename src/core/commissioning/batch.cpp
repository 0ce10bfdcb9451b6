#include "commissioning/batch.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <utility>

#include "app/commands.h"
#include "base/text_util.h"
#include "base/utc_time.h"
#include "i18n/tr.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

using Clock = std::chrono::steady_clock;

// One request on the worker's own port. The reply is kept when it is an
// answer: a write's six-byte status frame, or a read's record (anything but
// the 35-byte echo of the request).
struct Exchange {
  bool answered = false;
  FrameBuffer reply{};
  int length = 0;
};

Exchange Send(Port& port, LinkState& link, const FrameBuffer& request, std::size_t length,
              CommandEvent* event) {
  Exchange out;
  ExchangeHooks hooks;
  const bool write = length == kWriteFrameLength;
  hooks.is_answer = [write](const FrameBuffer&, int n) {
    return write ? n == static_cast<int>(kWriteReplyLength)
                 : n != static_cast<int>(kReadFrameLength);
  };
  hooks.use_answer = [&out](const FrameBuffer& reply, int n) {
    out.answered = true;
    out.reply = reply;
    out.length = n;
  };
  hooks.forget_on_non_answer = true;
  if (event != nullptr) {
    hooks.progress = [event](int, const std::string& device) { event->device = device; };
  }
  FrameBuffer reply{};
  ExchangeFrame(port, link, request, length, hooks, reply);
  if (event != nullptr && out.answered) {
    event->reply.assign(out.reply.begin(), out.reply.begin() + out.length);
  }
  return out;
}

CommandEvent EventFor(const char* command, const BatchJob& job, const FrameBuffer& request,
                      std::size_t length, const std::string& device) {
  CommandEvent event;
  event.command = command;
  event.model = job.model;
  event.page_class = job.page_class;
  event.device = device;
  event.request.assign(request.begin(), request.begin() + length);
  return event;
}

std::string DefaultCheckType(const BatchJob& job, const FrameBuffer& reply) {
  const int found = reply[kReplyRecordStart];
  const int wanted = job.block[0];
  if (found == wanted) return "";
  return std::string(Tr(kMsgModelMismatch)) + " " +
         Format(Tr("控制器型号代码 %s，参数方案型号代码 %s"),
                {std::to_string(found), std::to_string(wanted)});
}

}  // namespace

LabelQueue::LabelQueue(std::vector<std::string> labels)
    : labels_(labels.begin(), labels.end()), limited_(true) {}

std::optional<std::string> LabelQueue::Next() {
  std::lock_guard lock(mutex_);
  if (!limited_) return std::string();
  if (labels_.empty()) return std::nullopt;
  std::string label = std::move(labels_.front());
  labels_.pop_front();
  return label;
}

bool LoadLabels(const std::string& path, std::vector<std::string>* labels, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = Format(Tr("无法读取标签文件 %s"), {path});
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // Blanks and line ends around a label are not part of it.
    line = std::string(Trim(line, " \t\r\n"));
    if (line.empty() || line[0] == '#') continue;
    labels->push_back(line);
  }
  if (in.bad()) {
    *error = Format(Tr("无法读取标签文件 %s"), {path});
    return false;
  }
  return true;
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

BatchStation::BatchStation(BatchJob job, std::vector<std::string> ports, LabelQueue& labels,
                           BatchOptions options)
    : job_(std::move(job)), ports_(std::move(ports)), labels_(labels), options_(options) {}

BatchStation::~BatchStation() {
  Stop();
  Wait();
}

void BatchStation::Start() {
  running_ = static_cast<int>(ports_.size());
  started_ = true;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    threads_.emplace_back(&BatchStation::Work, this, static_cast<int>(i));
  }
}

void BatchStation::Stop() {
  {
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

void BatchStation::Emit(BatchEvent event) {
  event.utc = UtcNow(UtcPrecision::kSeconds);
  std::lock_guard lock(mutex_);
  if (sink_) sink_(event);
}

bool BatchStation::SleepUnlessStopped(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, pause, [this] { return stop_.load(); });
  return !stop_;
}

void BatchStation::CountResult(BatchState state) {
  bool enough = false;
  {
    std::lock_guard lock(mutex_);
    if (state == BatchState::kPassed) ++counts_.passed;
    if (state == BatchState::kFailed) ++counts_.failed;
    if (state == BatchState::kMismatch) ++counts_.mismatched;
    const int total = counts_.passed + counts_.failed + counts_.mismatched;
    enough = options_.stop_after > 0 && total >= options_.stop_after;
  }
  if (enough) Stop();
}

void BatchStation::Work(int worker) {
  const std::string device = ports_[worker];
  SerialPort port({device});
  LinkState link;
  link.reply_timeout_ms = options_.reply_timeout_ms;
  const FrameBuffer read_request = BuildReadFrame(job_.current_code, kNoNewCode);
  const FrameBuffer write_request = BuildWriteFrame(job_.block, job_.current_code, job_.new_code);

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
    Exchange probe;
    while (!stop_) {
      probe = Send(port, link, read_request, kReadFrameLength, nullptr);
      if (probe.answered) break;
      SleepUnlessStopped(options_.probe_interval);
    }
    if (stop_) break;

    const Clock::time_point started = Clock::now();
    BatchEvent result;
    result.worker = worker;
    result.port = device;
    result.type_code = probe.reply[kReplyRecordStart];
    const std::string wrong_type =
        job_.check_type ? job_.check_type(probe.reply, probe.length)
                        : DefaultCheckType(job_, probe.reply);

    // A controller of the wrong type takes no label: it is not one of the
    // poles. Its detection is still recorded.
    std::optional<std::string> label;
    if (wrong_type.empty()) {
      label = labels_.Next();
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
    std::unique_ptr<CommandObserver> observer = observer_for(label.value_or(""));

    // Detect: the read that decides, recorded with its reply.
    Exchange detect;
    {
      ObservedCommand observed(observer.get(),
                               EventFor("detect", job_, read_request, kReadFrameLength, device));
      detect = Send(port, link, read_request, kReadFrameLength, &observed.event());
      CommandEvent& e = observed.event();
      if (detect.answered) e.type_code = detect.reply[kReplyRecordStart];
      e.ok = detect.answered && wrong_type.empty();
      e.outcome = !detect.answered     ? std::string(Tr(kMsgNoDevice))
                  : wrong_type.empty() ? std::string(Tr("识别成功"))
                                       : wrong_type;
    }
    result.state = BatchState::kFailed;
    if (!detect.answered) {
      result.result = Tr(kMsgNoDevice);
    } else if (!wrong_type.empty()) {
      result.result = wrong_type;
    } else {
      // Write.
      Exchange written;
      {
        ObservedCommand observed(
            observer.get(), EventFor("write", job_, write_request, kWriteFrameLength, device));
        CommandEvent& e = observed.event();
        e.type_code = job_.block[0];
        written = Send(port, link, write_request, kWriteFrameLength, &e);
        e.outcome = written.answered ? WriteStatusMessage(written.reply[4]) : Tr(kMsgNoDevice);
        e.ok = written.answered && written.reply[4] == 0x00;
        result.result = e.outcome;
        if (e.ok) result.state = BatchState::kPassed;
      }
      // Read back and compare.
      if (result.state == BatchState::kPassed && job_.verify) {
        ObservedCommand observed(observer.get(),
                                 EventFor("verify", job_, read_request, kReadFrameLength, device));
        CommandEvent& e = observed.event();
        const Exchange back = Send(port, link, read_request, kReadFrameLength, &e);
        if (!back.answered) {
          result.state = BatchState::kFailed;
          result.result = e.outcome = Tr(kMsgNoDevice);
        } else {
          e.type_code = back.reply[kReplyRecordStart];
          e.ok = true;
          result.differences =
              job_.compare ? job_.compare(job_.block, back.reply, back.length)
                           : std::vector<std::string>{};
          e.differences = result.differences;
          e.verify = result.differences.empty() ? "pass" : "mismatch";
          e.outcome = result.differences.empty() ? Tr("校验一致") : Tr("校验不一致");
          if (!result.differences.empty()) {
            result.state = BatchState::kMismatch;
            result.result = e.outcome;
          }
        }
      }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.utc = UtcNow(UtcPrecision::kSeconds);
    observer.reset();
    Emit(result);
    CountResult(result.state);

    // The same controller is not taken twice: wait until it stops answering.
    emit(BatchState::kRemoving);
    while (!stop_) {
      if (!Send(port, link, read_request, kReadFrameLength, nullptr).answered) break;
      SleepUnlessStopped(options_.probe_interval);
    }
  }
  port.Close();
  emit(BatchState::kStopped);
  --running_;
}

}  // namespace brantel

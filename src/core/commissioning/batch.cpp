#include "commissioning/batch.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

#include "app/commands.h"
#include "app/write_flow.h"
#include "base/text_util.h"
#include "base/utc_time.h"
#include "i18n/tr.h"
#include "link/exchange.h"
#include "link/serial_port.h"
#include "platform/files.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

using Clock = std::chrono::steady_clock;

// One request on the worker's own port, unlogged: a read while waiting for
// a controller to come or to go. Whether a controller answered, and its reply.
bool Probe(Port& port, LinkState& link, const FrameBuffer& request, FrameBuffer* answer,
           int* length) {
  bool answered = false;
  ExchangeHooks hooks;
  // The request echoed back by the line is 35 bytes long: never an answer.
  hooks.is_answer = [](const FrameBuffer&, int n) { return n != static_cast<int>(kReadFrameLength); };
  hooks.use_answer = [&](const FrameBuffer& reply, int n) {
    answered = true;
    if (answer != nullptr) *answer = reply;
    if (length != nullptr) *length = n;
  };
  hooks.forget_on_non_answer = true;
  FrameBuffer reply{};
  ExchangeFrame(port, link, request, kReadFrameLength, hooks, reply);
  return answered;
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
  ++outstanding_;
  return label;
}

bool LabelQueue::outstanding() {
  std::lock_guard lock(mutex_);
  return outstanding_ > 0;
}

bool LabelQueue::Finished() {
  std::lock_guard lock(mutex_);
  if (!limited_ || outstanding_ == 0) return false;
  --outstanding_;
  return labels_.empty() && outstanding_ == 0;
}

LabelsProblem LoadLabels(const std::string& path, std::vector<std::string>* labels,
                         std::string* error) {
  std::string text;
  if (const Status read = ReadSmallFile(path, kMaxLabelsFileBytes, &text); !read) {
    *error = read.message;  // names the file and why
    return LabelsProblem::kFile;
  }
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
    labels->push_back(line);
  }
  if (!duplicates.empty()) {
    *error = Format(Tr("标签文件 %s 中有重复的标签:"), {path}) + duplicates;
    return LabelsProblem::kDuplicate;
  }
  return LabelsProblem::kNone;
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
      return Status::Fail(Format(Tr("串口 %s 和 %s 是同一个设备；每个设备只能有一个工位"),
                                 {at->second, port}));
    }
  }
  return Status::Ok();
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
  WriteRequest request;
  request.model = job_.model;
  request.page_class = job_.page_class;
  request.page = job_.page;
  request.block = job_.block;
  request.current_code = job_.current_code;
  request.frame = BuildWriteFrame(job_.block, job_.current_code, job_.new_code);
  WriteOptions steps;
  steps.save = false;
  steps.check = CheckFor(PageSource::kProfile);
  steps.verify = job_.verify;
  const auto check_type = [this](const FrameBuffer& reply, int length) {
    return job_.check_type ? job_.check_type(reply, length) : DefaultCheckType(job_, reply);
  };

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
    int probe_length = 0;
    while (!stop_) {
      if (Probe(port, link, read_request, &probe, &probe_length)) break;
      SleepUnlessStopped(options_.probe_interval);
    }
    if (stop_) break;

    const Clock::time_point started = Clock::now();
    BatchEvent result;
    result.worker = worker;
    result.port = device;
    result.type_code = probe[kReplyRecordStart];

    // A controller of the wrong type takes no label: it is not one of the
    // poles. Its detection is still recorded.
    std::optional<std::string> label;
    if (check_type(probe, probe_length).empty()) {
      label = labels_.Next();
      if (!label && labels_.outstanding()) {
        // The last labels are still being written elsewhere: this controller
        // waits; the station ends once they have their results.
        SleepUnlessStopped(options_.probe_interval);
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
    WriteLine line{port, link, observer.get(), check_type, job_.compare};
    const WriteResult written = RunWriteOnLine(line, request, steps);
    result.state = BatchState::kFailed;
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
      result.result = Tr(kMsgNoDevice);
    } else if (!written.differences.empty()) {
      result.state = BatchState::kMismatch;
      result.result = Tr("校验不一致");
      result.differences = written.differences;
    } else {
      result.state = BatchState::kPassed;
      result.result = written.outcome;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.utc = UtcNow(UtcPrecision::kSeconds);
    observer.reset();
    Emit(result);
    CountResult(result.state);
    // The last label has its result: every pole is done.
    if (label && labels_.Finished()) Stop();

    // The same controller is not taken twice: wait until it stops answering.
    emit(BatchState::kRemoving);
    while (!stop_) {
      if (!Probe(port, link, read_request, nullptr, nullptr)) break;
      SleepUnlessStopped(options_.probe_interval);
    }
  }
  port.Close();
  emit(BatchState::kStopped);
  --running_;
}

}  // namespace brantel

// The batch station against simulated controllers that are plugged into and
// pulled out of several ports at once.
#include "commissioning/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/write_flow.h"
#include "commissioning/batch_plan.h"
#include "commissioning/log/commission_log.h"
#include "commissioning/profile.h"
#include "sim_socket.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using test::SimSocket;

constexpr const char* kPage = "UserDlg_QS_DanLu";

// Collects the station's results and lets a test wait for them per port.
class Results {
 public:
  void Add(const BatchEvent& e) {
    const bool result = e.state == BatchState::kPassed || e.state == BatchState::kFailed ||
                        e.state == BatchState::kMismatch;
    std::lock_guard lock(mutex_);
    if (e.state == BatchState::kWaiting) ++waiting_[e.worker];
    if (result) {
      events_.push_back(e);
      ++per_worker_[e.worker];
    }
    changed_.notify_all();
  }
  // Waits until `worker` has been waiting for a controller `count` times:
  // it has seen the previous one go. A swap faster than that would look
  // like the same controller staying on the port.
  bool WaitForEmpty(int worker, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return waiting_[worker] >= count; });
  }
  // Waits until `worker` has `count` results; false after 10 s.
  bool WaitFor(int worker, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return per_worker_[worker] >= count; });
  }
  std::vector<BatchEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BatchEvent> events_;
  std::map<int, int> per_worker_;
  std::map<int, int> waiting_;
};

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    AppOptions options;
    options.data_root = dir_.path() / "data";
    options.ports = {"/nonexistent"};
    app_ = std::make_unique<AppState>(options);
    page_ = app_->PageByClass(kPage);
    page_->SetText(1011, "6.55");  // lamp-on voltage, not the default
    const PreparedWrite prepared = PrepareWrite(
        WriteSource{*page_, "通用防水型单路", app_->current_code, kNoNewCode, false}, nullptr);
    EXPECT_TRUE(prepared.request.has_value()) << prepared.refusal.message;
    if (prepared.request) job_.request = *prepared.request;
    options_.reply_timeout_ms = 500;
    options_.probe_interval = std::chrono::milliseconds(20);
  }

  ControllerSimOptions SimOptions(int type = 1) const {
    ControllerSimOptions options;
    options.type_code = type;
    options.byte_time = std::chrono::microseconds(0);
    return options;
  }
  fs::path Link(int n) const { return dir_.path() / ("port" + std::to_string(n)); }

  test::TempDir dir_{"brantel-batch"};
  std::unique_ptr<AppState> app_;
  PageState* page_ = nullptr;
  BatchJob job_;
  BatchOptions options_;
};

// Settings bytes of a block: the codes' positions (23..28) carry nothing.
ParamBlock Settings(ParamBlock block) {
  std::fill(block.begin() + 23, block.begin() + 29, 0);
  return block;
}

TEST_F(BatchTest, EveryControllerIsCommissionedOnceAndLabelledInOrder) {
  constexpr int kPorts = 3;
  constexpr int kPerPort = 2;
  job_.verify = true;
  std::vector<std::string> labels;
  for (int i = 1; i <= kPorts * kPerPort; ++i) labels.push_back("L" + std::to_string(i));
  LabelQueue queue(labels);
  options_.stop_after = kPorts * kPerPort;

  Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path() / "data");
  ASSERT_TRUE(opened) << opened.message();
  std::unique_ptr<CommissionLog> log = std::move(*opened);

  std::vector<std::unique_ptr<SimSocket>> sockets;
  std::vector<std::string> ports;
  for (int p = 0; p < kPorts; ++p) {
    sockets.push_back(std::make_unique<SimSocket>(Link(p), SimOptions()));
    ports.push_back(Link(p).string());
  }
  Results results;
  BatchStation station(job_, ports, queue, options_);
  station.set_event_sink([&results](const BatchEvent& e) { results.Add(e); });
  station.set_observer_for([&log](const std::string& label) {
    return std::make_unique<LogObserver>(*log, LogContext{label, "", "road.json", "h"});
  });
  station.Start();

  // One technician per port: plug a controller in, wait for its result,
  // check what it received, pull it out, take the next.
  std::vector<std::thread> crew;
  std::vector<int> writes(kPorts * kPerPort, -1);
  std::vector<bool> stored_ok(kPorts * kPerPort, false);
  for (int p = 0; p < kPorts; ++p) {
    crew.emplace_back([&, p] {
      for (int k = 0; k < kPerPort; ++k) {
        if (!results.WaitForEmpty(p, k + 1) || !sockets[p]->Plug()) return;
        if (!results.WaitFor(p, k + 1)) return;
        stored_ok[p * kPerPort + k] =
            Settings(sockets[p]->sim()->StoredBlock()) == Settings(job_.request.block);
        writes[p * kPerPort + k] = test::CountWrites(sockets[p]->Unplug());
      }
    });
  }
  for (std::thread& t : crew) t.join();
  station.Stop();  // already stopped unless something went wrong
  station.Wait();

  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i], 1) << "controller " << i;
    EXPECT_TRUE(stored_ok[i]) << "controller " << i;
  }
  const std::vector<BatchEvent> events = results.events();
  ASSERT_EQ(events.size(), labels.size());
  std::set<std::string> used;
  std::map<int, std::string> last_per_port;
  for (const BatchEvent& e : events) {
    EXPECT_EQ(e.state, BatchState::kPassed) << e.result;
    EXPECT_EQ(e.type_code, 1);
    EXPECT_TRUE(used.insert(e.label).second) << "label used twice: " << e.label;
    // On each port the labels follow the file's order.
    EXPECT_LT(last_per_port[e.worker], e.label);
    last_per_port[e.worker] = e.label;
  }
  EXPECT_EQ(used, std::set<std::string>(labels.begin(), labels.end()));
  EXPECT_EQ(station.counts().passed, kPorts * kPerPort);

  // The log has detect, write and verify for each label, all complete.
  const Result<std::vector<LogRecord>> read = log->Query({});
  ASSERT_TRUE(read) << read.message();
  const std::vector<LogRecord>& records = *read;
  std::map<std::string, std::multiset<std::string>> per_label;
  for (const LogRecord& r : records) {
    EXPECT_EQ(r.state, "done");
    EXPECT_EQ(r.result, "ok") << r.command << " " << r.outcome;
    EXPECT_EQ(r.profile, "road.json");
    per_label[r.label].insert(r.command);
  }
  ASSERT_EQ(per_label.size(), labels.size());
  for (const auto& [label, commands] : per_label) {
    EXPECT_EQ(commands, (std::multiset<std::string>{"detect", "verify", "write"})) << label;
  }
}

TEST_F(BatchTest, WrongTypeIsNotWrittenAndABadStoreIsAMismatch) {
  job_.verify = true;
  LabelQueue queue(std::vector<std::string>{"A", "B"});
  options_.stop_after = 2;
  ControllerSimOptions faulty = SimOptions();
  faulty.fault_store_offset = SimSettingOffset(1, false, "lamp_on_voltage").value();
  SimSocket wrong(Link(0), SimOptions(2));
  SimSocket bad(Link(1), faulty);
  ASSERT_TRUE(wrong.Plug());
  ASSERT_TRUE(bad.Plug());
  Results results;
  BatchStation station(job_, {Link(0).string(), Link(1).string()}, queue, options_);
  station.set_event_sink([&results](const BatchEvent& e) { results.Add(e); });
  station.Start();
  station.Wait();

  std::map<int, BatchEvent> by_port;
  for (const BatchEvent& e : results.events()) by_port[e.worker] = e;
  ASSERT_EQ(by_port.size(), 2u);
  EXPECT_EQ(by_port[0].state, BatchState::kFailed);
  EXPECT_EQ(by_port[0].type_code, 2);
  EXPECT_EQ(by_port[0].label, "");  // a stray controller takes no pole number
  EXPECT_NE(by_port[0].result.find("硬件型号不匹配!"), std::string::npos) << by_port[0].result;
  EXPECT_EQ(test::CountWrites(wrong.Unplug()), 0);

  EXPECT_EQ(by_port[1].state, BatchState::kMismatch);
  EXPECT_EQ(by_port[1].label, "A");
  ASSERT_EQ(by_port[1].differences.size(), 1u);
  EXPECT_NE(by_port[1].differences[0].find("lamp_on_voltage"), std::string::npos)
      << by_port[1].differences[0];
  const BatchCounts counts = station.counts();
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.mismatched, 1);
  EXPECT_EQ(counts.passed, 0);
}

// Once the last label has its result the station ends by itself, without
// waiting for one more controller.
TEST_F(BatchTest, TheStationEndsWhenTheLastLabelHasItsResult) {
  LabelQueue queue(std::vector<std::string>{"one", "two"});
  SimSocket first(Link(0), SimOptions());
  SimSocket second(Link(1), SimOptions());
  Results results;
  BatchStation station(job_, {Link(0).string(), Link(1).string()}, queue, options_);
  station.set_event_sink([&results](const BatchEvent& e) { results.Add(e); });
  ASSERT_TRUE(first.Plug());
  ASSERT_TRUE(second.Plug());
  station.Start();
  ASSERT_TRUE(results.WaitFor(0, 1));
  ASSERT_TRUE(results.WaitFor(1, 1));
  const auto asked = std::chrono::steady_clock::now();
  station.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_TRUE(station.finished());
  std::set<std::string> labels;
  for (const BatchEvent& e : results.events()) labels.insert(e.label);
  EXPECT_EQ(labels, (std::set<std::string>{"one", "two"}));
  EXPECT_EQ(station.counts().passed, 2);
  EXPECT_EQ(test::CountWrites(first.Unplug()), 1);
  EXPECT_EQ(test::CountWrites(second.Unplug()), 1);
}

TEST(LabelQueueTest, TheLastResultIsKnown) {
  LabelQueue queue(std::vector<std::string>{"A", "B"});
  EXPECT_EQ(queue.Next(), "A");
  EXPECT_EQ(queue.Next(), "B");
  EXPECT_FALSE(queue.Finished());  // B is still out
  EXPECT_TRUE(queue.Finished());
  EXPECT_FALSE(queue.Finished());  // nothing more to finish
  LabelQueue endless;
  EXPECT_EQ(endless.Next(), "");
  EXPECT_FALSE(endless.Finished());
}

TEST(LabelsTest, LinesAreTrimmedAndCommentsSkipped) {
  const std::string text = "# poles of road 7\nR7-01\n  R7-02  \r\n\nR7-03\n";
  Result<std::vector<std::string>> labels = ParseLabels(text, "labels.txt");
  ASSERT_TRUE(labels.ok()) << labels.message();
  EXPECT_EQ(*labels, (std::vector<std::string>{"R7-01", "R7-02", "R7-03"}));

  LabelQueue queue(*labels);
  EXPECT_EQ(queue.Next(), "R7-01");
  EXPECT_EQ(queue.Next(), "R7-02");
  EXPECT_EQ(queue.Next(), "R7-03");
  EXPECT_EQ(queue.Next(), std::nullopt);
  LabelQueue none;
  EXPECT_EQ(none.Next(), "");
}

// A batch plan over an app whose scan list is two files standing in for
// devices, a profile the app's page saved, and a log.
class BatchPlanTest : public ::testing::Test {
 protected:
  BatchPlanTest() {
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) {
      std::ofstream(dir_.path() / name) << "";
    }
    app_ = MakeApp({Device(0), Device(1)});
    EXPECT_TRUE(SaveProfile(*app_->PageByClass(kPage), "通用防水型单路", profile_));
    Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(dir_.path() / "data");
    EXPECT_TRUE(opened) << opened.message();
    if (opened) log_ = std::move(*opened);
  }

  std::string Device(int n) const {
    return (dir_.path() / ("ttyUSB" + std::to_string(n))).string();
  }

  // An app over `ports`; none: a machine without serial devices.
  std::unique_ptr<AppState> MakeApp(std::vector<std::string> ports) const {
    AppOptions options;
    options.data_root = dir_.path() / "data";
    options.ports = std::move(ports);
    options.settings = brantel::Settings{};
    const std::string empty = (dir_.path() / "no-devices").string();
    options.roots = {empty, empty, empty};
    return std::make_unique<AppState>(options);
  }

  // Records a write sent under `label`, as the station does.
  void Spend(const std::string& label) {
    LogObserver observer(*log_, LogContext{label, "", "road.json", "h"});
    CommandEvent event;
    event.command = "write";
    const std::int64_t token = observer.AboutToSend(event);
    event.ok = true;
    observer.Done(token, event);
  }

  std::string LabelsFile(const std::string& text) const {
    const fs::path file = dir_.path() / "labels.txt";
    std::ofstream(file) << text;
    return file.string();
  }

  // The plan for `choice` over `app`, counting how often the app and the log
  // were asked for.
  PlannedBatch Plan(BatchChoice choice, AppState& app) {
    if (choice.profile.empty()) choice.profile = profile_.string();
    return PlanBatch(choice, {[&]() -> AppState& {
                                ++apps_asked_;
                                return app;
                              },
                              [&] {
                                ++logs_asked_;
                                return log_.get();
                              }});
  }
  PlannedBatch Plan(BatchChoice choice) { return Plan(std::move(choice), *app_); }

  test::TempDir dir_{"brantel-batch-plan"};
  fs::path profile_ = dir_.path() / "road.json";
  std::unique_ptr<AppState> app_;
  std::unique_ptr<CommissionLog> log_;
  int apps_asked_ = 0;
  int logs_asked_ = 0;
};

TEST_F(BatchPlanTest, AProfileBecomesTheRequestOfEveryController) {
  PageState& page = *app_->PageByClass(kPage);
  const std::optional<WriteRequest> saved = PrepareWrite(*app_, &page, nullptr).request;
  ASSERT_TRUE(saved);
  page.SetText(1011, "7.25");  // not what the profile holds
  app_->new_code = {0x01, 0x02, 0x03};
  const PlannedBatch planned = Plan({.verify = true});
  ASSERT_TRUE(planned.plan) << planned.refusal.message;
  const BatchPlan& plan = *planned.plan;
  EXPECT_EQ(plan.job.request.model, "通用防水型单路");
  EXPECT_EQ(plan.job.request.page_class, kPage);
  EXPECT_TRUE(plan.job.verify);
  // The profile's values, on a page of the plan's own, with the app's codes.
  EXPECT_EQ(plan.job.request.block, saved->block);
  EXPECT_EQ(page.control(1011).text, "7.25");
  EXPECT_EQ(plan.job.request.frame,
            BuildWriteFrame(saved->block, app_->current_code, app_->new_code));
  EXPECT_EQ(plan.ports, (std::vector<std::string>{Device(0), Device(1)}));
  EXPECT_FALSE(plan.labels.has_value());
  EXPECT_EQ(plan.log_context.profile_name, "road.json");
  EXPECT_EQ(plan.log_context.profile_hash.size(), 64u);
  EXPECT_EQ(logs_asked_, 0);  // no labels: nothing is spent
}

// Only a regular file of at most 256 KiB is read (a FIFO would hang, a huge
// file exhaust memory), and a label given twice is refused with its lines;
// either is refused before the session state is made.
TEST_F(BatchPlanTest, ALabelsFileThatCannotBeUsedIsRefusedFirst) {
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_.path() / "big.txt";
  {
    std::ofstream out(big);
    for (int i = 0; out && i < 30000; ++i) out << "R-" << i << "-padding\n";
  }
  ASSERT_GT(fs::file_size(big), kMaxLabelsFileBytes);
  const fs::path twice = dir_.path() / "twice.txt";
  { std::ofstream(twice) << "A\nB\n# C\nA\n\nB\nC\n"; }
  const fs::path missing = dir_.path() / "missing";
  const struct {
    fs::path file;
    BatchFault fault;
    std::vector<std::string> in_message;
  } kCases[] = {
      {missing, BatchFault::kFileError, {missing.string()}},
      {fifo, BatchFault::kFileError, {fifo.string()}},
      {dir_.path(), BatchFault::kFileError, {dir_.path().string()}},
      {big, BatchFault::kFileError, {big.string(), std::to_string(kMaxLabelsFileBytes)}},
      {twice, BatchFault::kBadInput, {"A", "第 1 行和第 4 行", "第 2 行和第 6 行"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file.string());
    const PlannedBatch planned = Plan({.labels_file = c.file.string()});
    ASSERT_FALSE(planned.plan);
    EXPECT_EQ(planned.refusal.fault, c.fault);
    for (const std::string& part : c.in_message) {
      EXPECT_NE(planned.refusal.message.find(part), std::string::npos) << planned.refusal.message;
    }
  }
  EXPECT_EQ(apps_asked_, 0);
  EXPECT_EQ(logs_asked_, 0);
}

TEST_F(BatchPlanTest, ThePortsAndTheProfileMustServe) {
  const fs::path link = dir_.path() / "by-id";
  fs::create_symlink(Device(0), link);
  std::unique_ptr<AppState> twice = MakeApp({Device(0), link.string()});
  std::unique_ptr<AppState> none = MakeApp({});
  const fs::path broken = dir_.path() / "broken.json";
  std::ofstream(broken) << "{";
  const struct {
    const char* name;
    AppState* app;
    std::string profile;
    BatchFault fault;
    std::string in_message;
  } kCases[] = {
      {"no profile", app_.get(), (dir_.path() / "none.json").string(), BatchFault::kBadInput,
       "none.json"},
      {"broken profile", app_.get(), broken.string(), BatchFault::kBadInput, "broken.json"},
      {"a device twice", twice.get(), "", BatchFault::kBadInput, link.string()},
      {"no device", none.get(), "", BatchFault::kUsage, "--port DEV"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const PlannedBatch planned =
        Plan({.profile = c.profile, .labels_file = LabelsFile("A\n")}, *c.app);
    ASSERT_FALSE(planned.plan);
    EXPECT_EQ(planned.refusal.fault, c.fault);
    EXPECT_NE(planned.refusal.message.find(c.in_message), std::string::npos)
        << planned.refusal.message;
  }
  EXPECT_EQ(logs_asked_, 0);  // the log is not asked before the rest is in order
}

// A restarted station goes on where it stopped; when every label is spent,
// each front end names its own way to hand them out again.
TEST_F(BatchPlanTest, SpentLabelsAreLeftOutUnlessReused) {
  Spend("A");
  Spend("C");
  const std::string file = LabelsFile("A\nB\nC\nD\n");
  PlannedBatch planned = Plan({.labels_file = file});
  ASSERT_TRUE(planned.plan) << planned.refusal.message;
  EXPECT_EQ(planned.plan->labels, (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(logs_asked_, 1);

  planned = Plan({.labels_file = file, .reuse_labels = true});
  ASSERT_TRUE(planned.plan) << planned.refusal.message;
  EXPECT_EQ(planned.plan->labels, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(logs_asked_, 1);  // nothing to leave out: the log is not asked

  const std::string spent = LabelsFile("C\nA\n");
  const struct {
    ReuseBy reuse_by;
    std::string says;
  } kCases[] = {
      {ReuseBy::kOption, "标签文件 " + spent + " 中没有未用过的标签（--reuse-labels 可重新分配）"},
      {ReuseBy::kCheckBox,
       "标签文件 " + spent + " 中的标签都已用过；勾选“重新分配已用过的标签”可重新分配"},
  };
  for (const auto& c : kCases) {
    planned = Plan({.labels_file = spent, .reuse_by = c.reuse_by});
    ASSERT_FALSE(planned.plan);
    EXPECT_EQ(planned.refusal.fault, BatchFault::kBadInput);
    EXPECT_EQ(planned.refusal.message, c.says);
  }
}

TEST(LabelsTest, SpentLabelsAreLeftOutInOrder) {
  EXPECT_EQ(UnspentLabels({"A", "B", "C", "D"}, {"C", "A", "X"}),
            (std::vector<std::string>{"B", "D"}));
  EXPECT_TRUE(UnspentLabels({"A"}, {"A"}).empty());
}

// The same device twice, by its own name or through a link, is refused.
TEST(BatchPortsTest, EachDeviceHasOneWorker) {
  test::TempDir dir{"brantel-ports"};
  const fs::path device = dir.path() / "ttyUSB0";
  const fs::path other = dir.path() / "ttyUSB1";
  { std::ofstream(device) << ""; }
  { std::ofstream(other) << ""; }
  fs::create_directories(dir.path() / "by-id");
  const fs::path by_id = dir.path() / "by-id" / "usb-Adapter_A1-if00-port0";
  fs::create_symlink("../ttyUSB0", by_id);
  const struct {
    std::vector<std::string> ports;
    bool ok;
  } kCases[] = {
      {{device.string(), other.string()}, true},
      {{device.string(), device.string()}, false},
      {{by_id.string(), other.string(), device.string()}, false},
      {{(dir.path() / "." / "ttyUSB1").string(), other.string()}, false},
      {{(dir.path() / "gone0").string(), (dir.path() / "gone1").string()}, true},
  };
  for (const auto& c : kCases) {
    const Status status = CheckDistinctPorts(c.ports);
    EXPECT_EQ(status.ok, c.ok) << c.ports[0] << " " << status.message;
    if (!c.ok) EXPECT_NE(status.message.find(c.ports.back()), std::string::npos) << status.message;
  }
}

}  // namespace
}  // namespace brantel

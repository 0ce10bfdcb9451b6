// The batch station against simulated controllers that are plugged into and
// pulled out of several ports at once.
#include "commissioning/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "commissioning/log/commission_log.h"
#include "controller/verify.h"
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
    EXPECT_TRUE(page_->CollectParams(false).ok());
    job_.block = page_->block();
    job_.model = "通用防水型单路";
    job_.page_class = kPage;
    job_.current_code = app_->current_code;
    const PageDef* def = &page_->def();
    job_.compare = [def](const ParamBlock& written, const FrameBuffer& reply, int) {
      std::vector<std::string> lines;
      for (const SettingDifference& d : CompareWithReply(*def, written, reply).differences) {
        lines.push_back(DifferenceLine(d));
      }
      return lines;
    };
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
            Settings(sockets[p]->sim()->StoredBlock()) == Settings(job_.block);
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
  job_.check_type = nullptr;  // the type code decides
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

TEST(LabelsTest, FileLinesAreTrimmedAndCommentsSkipped) {
  test::TempDir dir{"brantel-labels"};
  const fs::path file = dir.path() / "labels.txt";
  const std::string text = "# poles of road 7\nR7-01\n  R7-02  \r\n\nR7-03\n";
  ASSERT_TRUE(test::WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end())));
  std::vector<std::string> labels;
  std::string error;
  ASSERT_EQ(LoadLabels(file.string(), &labels, &error), LabelsProblem::kNone) << error;
  EXPECT_EQ(labels, (std::vector<std::string>{"R7-01", "R7-02", "R7-03"}));
  EXPECT_EQ(LoadLabels((dir.path() / "missing").string(), &labels, &error), LabelsProblem::kFile);
  EXPECT_NE(error.find("missing"), std::string::npos);

  LabelQueue queue(labels);
  EXPECT_EQ(queue.Next(), "R7-01");
  EXPECT_EQ(queue.Next(), "R7-02");
  EXPECT_EQ(queue.Next(), "R7-03");
  EXPECT_EQ(queue.Next(), std::nullopt);
  LabelQueue none;
  EXPECT_EQ(none.Next(), "");
}

// Only a regular file of at most 256 KiB is read (a FIFO would hang, a huge
// file exhaust memory), and a label given twice is refused with its lines.
TEST(LabelsTest, OnlyASmallRegularFileWithoutDuplicatesIsTaken) {
  test::TempDir dir{"brantel-labels"};
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir.path() / "big.txt";
  {
    std::ofstream out(big);
    for (int i = 0; out && i < 30000; ++i) out << "R-" << i << "-padding\n";
  }
  ASSERT_GT(fs::file_size(big), kMaxLabelsFileBytes);
  const fs::path twice = dir.path() / "twice.txt";
  { std::ofstream(twice) << "A\nB\n# C\nA\n\nB\nC\n"; }
  const struct {
    fs::path file;
    LabelsProblem problem;
    std::vector<std::string> in_message;
  } kCases[] = {
      {fifo, LabelsProblem::kFile, {fifo.string()}},
      {dir.path(), LabelsProblem::kFile, {dir.path().string()}},
      {big, LabelsProblem::kFile, {big.string(), std::to_string(kMaxLabelsFileBytes)}},
      {twice, LabelsProblem::kDuplicate, {"A", "第 1 行和第 4 行", "第 2 行和第 6 行"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file.string());
    std::vector<std::string> labels;
    std::string error;
    EXPECT_EQ(LoadLabels(c.file.string(), &labels, &error), c.problem);
    for (const std::string& part : c.in_message) {
      EXPECT_NE(error.find(part), std::string::npos) << error;
    }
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

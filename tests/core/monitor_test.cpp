#include "commissioning/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "commissioning/monitor_format.h"
#include "link/serial_port.h"
#include "port_support.h"
#include "pty_pair.h"
#include "report/param_report.h"
#include "report/reply_layout.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<ControllerSim> StartSim(ControllerSimOptions options) {
  options.byte_time = std::chrono::microseconds(0);
  auto sim = std::make_unique<ControllerSim>(options);
  const Status started = sim->Start();
  EXPECT_TRUE(started.ok) << started.message;
  return sim;
}

std::unique_ptr<ControllerSim> StartSim(int type = 1, bool lithium = false) {
  ControllerSimOptions options;
  options.type_code = type;
  options.lithium = lithium;
  return StartSim(options);
}

// Waits up to 10 s for `ready`.
bool WaitUntilTrue(const std::function<bool()>& ready) {
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ready();
}

// Collects the samples a monitor hands out, and waits for them.
class Collector {
 public:
  MonitorSampleCallback callback() {
    return [this](const MonitorSample& s) {
      std::lock_guard lock(mutex_);
      samples_.push_back(s);
      changed_.notify_all();
    };
  }
  // Waits (up to 10 s) until `done` holds for the samples so far.
  bool WaitFor(const std::function<bool(const std::vector<MonitorSample>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return done(samples_); });
  }
  bool WaitForCount(std::size_t n) {
    return WaitFor([n](const auto& s) { return s.size() >= n; });
  }
  std::vector<MonitorSample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MonitorSample> samples_;
};

MonitorOptions FastOptions(std::vector<std::string> devices, Collector& collector) {
  MonitorOptions o;
  o.devices = std::move(devices);
  o.interval = 40ms;
  // Long enough for a loaded machine: a late reply would be a gap.
  o.reply_timeout_ms = 1000;
  o.reopen_first = 20ms;
  o.reopen_max = 100ms;
  o.current_code = *PackFactoryCode(kDefaultStartCode);
  o.on_sample = collector.callback();
  return o;
}

// The monitor's values are those the text report shows for the same reply:
// the steady simulator answers its n-th read with the reply of tick n - 1.
TEST(MonitorTest, ValuesAreThoseOfTheTextReport) {
  struct Case {
    int type;
    bool lithium;
  };
  for (const Case c : {Case{1, false}, Case{1, true}, Case{3, false}, Case{4, false},
                       Case{5, true}, Case{7, false}, Case{9, false}}) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.lithium ? " lithium" : ""));
    auto sim = StartSim(c.type, c.lithium);
    Collector collector;
    Monitor monitor(FastOptions({sim->slave_path()}, collector));
    ASSERT_TRUE(monitor.Start().ok);
    ASSERT_TRUE(collector.WaitForCount(3));
    monitor.Stop();
    for (const MonitorSample& s : collector.samples()) {
      ASSERT_FALSE(s.gap) << s.gap_key << ": " << s.gap_text;
      EXPECT_EQ(s.type_code, c.type);
      EXPECT_EQ(s.port_number, 1);
      EXPECT_EQ(s.device, sim->slave_path());
      FrameBuffer reply{};
      BuildSimReadReply(DefaultSimBlock(c.type, c.lithium),
                        static_cast<std::uint32_t>(s.sequence - 1), reply);
      const std::string report = BuildParamReport(reply);
      ASSERT_FALSE(report.empty());
      ASSERT_FALSE(s.values.empty());
      for (const Measurement& m : s.values) {
        if (!m.value) continue;
        // As the report prints it: the number and its unit, or the line end.
        const std::string shown = MonitorValueText(m) + (m.unit.empty() ? "\r\n" : m.unit);
        EXPECT_NE(report.find(shown), std::string::npos)
            << m.name << " = " << shown << " is not in the report:\n"
            << report;
      }
    }
  }
}

TEST(MonitorTest, StampsSamplesAndAsksForNoNewCode) {
  auto sim = StartSim();
  Collector collector;
  MonitorOptions options = FastOptions({sim->slave_path()}, collector);
  options.labels[sim->slave_path()] = "pole 7";
  Monitor monitor(options);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(collector.WaitForCount(4));
  monitor.Stop();
  const auto samples = collector.samples();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].label, "pole 7");
    EXPECT_EQ(samples[i].sequence, i + 1);
    EXPECT_GE(samples[i].utc, before);
    if (i > 0) {
      EXPECT_GT(samples[i].monotonic, samples[i - 1].monotonic);
      EXPECT_GE(samples[i].utc, samples[i - 1].utc);
    }
  }
  // Every read carries the current code and FF FF FF in place of a new one.
  const auto frames = sim->ReceivedFrames();
  ASSERT_GE(frames.size(), 4u);
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), kReadFrameLength);
    const FactoryCode current = {f[kCurrentCodeAt], f[kCurrentCodeAt + 1], f[kCurrentCodeAt + 2]};
    const FactoryCode next = {f[kNewCodeAt], f[kNewCodeAt + 1], f[kNewCodeAt + 2]};
    EXPECT_EQ(current, *PackFactoryCode(kDefaultStartCode));
    EXPECT_EQ(next, kNoNewCode);
  }
}

// A missing or bad reply is a gap with the link's reason, and polling goes on.
TEST(MonitorTest, GapsCarryTheLinksReasonAndPollingGoesOn) {
  struct Case {
    ControllerSimOptions::Mode mode;
    const char* key;
  };
  for (const Case c : {Case{ControllerSimOptions::Mode::kSilent, "timeout"},
                       Case{ControllerSimOptions::Mode::kEcho, "echo"}}) {
    SCOPED_TRACE(c.key);
    ControllerSimOptions sim_options;
    sim_options.mode = c.mode;
    auto sim = StartSim(sim_options);
    Collector collector;
    Monitor monitor(FastOptions({sim->slave_path()}, collector));
    ASSERT_TRUE(monitor.Start().ok);
    ASSERT_TRUE(collector.WaitForCount(3));
    EXPECT_TRUE(monitor.running());
    monitor.Stop();
    for (const MonitorSample& s : collector.samples()) {
      EXPECT_TRUE(s.gap);
      EXPECT_EQ(s.gap_key, c.key);
      EXPECT_FALSE(s.gap_text.empty());
      EXPECT_TRUE(s.values.empty());
      EXPECT_EQ(s.type_code, -1);
    }
    const auto status = monitor.PortStatus();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_GE(status[0].gaps, 3u);
    EXPECT_EQ(status[0].samples, 0u);
    EXPECT_FALSE(status[0].ever_answered);
  }
}

TEST(MonitorTest, LostRepliesAreGapsBetweenSamples) {
  ControllerSimOptions sim_options;
  sim_options.dropout = 0.5;
  auto sim = StartSim(sim_options);
  Collector collector;
  Monitor monitor(FastOptions({sim->slave_path()}, collector));
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(collector.WaitFor([](const auto& samples) {
    int gaps = 0, values = 0;
    for (const auto& s : samples) ++(s.gap ? gaps : values);
    return gaps >= 3 && values >= 3;
  }));
  monitor.Stop();
  for (const MonitorSample& s : collector.samples()) {
    if (s.gap) EXPECT_EQ(s.gap_key, "timeout");
  }
}

// The adapter goes away (the simulator ends and its device disappears) and
// comes back under the same name: gaps, then samples again.
TEST(MonitorTest, ResumesWhenTheAdapterReturns) {
  test::TempDir dir("brantel-monitor");
  const fs::path link = dir.path() / "ttyUSB-pole";
  auto sim = StartSim();
  fs::create_symlink(sim->slave_path(), link);
  Collector collector;
  Monitor monitor(FastOptions({link.string()}, collector));
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(collector.WaitForCount(2));

  sim->Stop();
  fs::remove(link);
  ASSERT_TRUE(collector.WaitFor([](const auto& samples) {
    int missing = 0;
    for (const auto& s : samples) missing += s.gap_key == "no-such-device";
    return missing >= 2;
  }));
  const std::size_t before_return = collector.size();

  auto again = StartSim();
  fs::create_symlink(again->slave_path(), link);
  ASSERT_TRUE(collector.WaitFor([before_return](const auto& samples) {
    for (std::size_t i = before_return; i < samples.size(); ++i) {
      if (!samples[i].gap) return true;
    }
    return false;
  }));
  monitor.Stop();

  // Values, then only gaps while it was gone, then values; no end between.
  const auto samples = collector.samples();
  EXPECT_FALSE(samples.front().gap);
  std::size_t first_gap = 0;
  while (first_gap < samples.size() && !samples[first_gap].gap) ++first_gap;
  ASSERT_LT(first_gap, samples.size());
  EXPECT_FALSE(samples.back().gap);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].sequence, samples[i - 1].sequence + 1);
  }
  EXPECT_FALSE(again->ReceivedFrames().empty());
}

// An adapter pulled while the monitor holds its port open (the simulator
// ends, which hangs its terminal up as an unplugged adapter does) is a gap
// named as a read names a pulled adapter: the same key and the same words.
TEST(MonitorTest, APulledAdapterIsDisconnectedAsForARead) {
  // A read whose adapter is pulled while the reply is awaited.
  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  LinkState link;
  link.reply_timeout_ms = 5000;
  std::thread pull([&pty] {
    pty.Receive(kReadFrameLength, 5000);
    pty.CloseMaster();
  });
  FrameBuffer reply{};
  ExchangeFrame(port, link, BuildReadFrame(*PackFactoryCode(kDefaultStartCode), kNoNewCode),
                kReadFrameLength, ExchangeHooks{}, reply);
  pull.join();
  ASSERT_EQ(link.attempts.size(), 1u);
  const PortAttempt& read = link.attempts[0];
  ASSERT_EQ(read.kind, AttemptKind::kDisconnected) << AttemptKey(read.kind);

  auto sim = StartSim();
  Collector collector;
  Monitor monitor(FastOptions({sim->slave_path()}, collector));
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(collector.WaitForCount(2));
  sim->Stop();
  ASSERT_TRUE(collector.WaitFor([](const auto& samples) {
    int gaps = 0;
    for (const auto& s : samples) gaps += s.gap;
    return gaps >= 3;
  }));
  monitor.Stop();
  const auto samples = collector.samples();
  const auto first_gap = std::find_if(samples.begin(), samples.end(),
                                      [](const MonitorSample& s) { return s.gap; });
  ASSERT_NE(first_gap, samples.end());
  EXPECT_EQ(first_gap->gap_key, AttemptKey(read.kind));
  EXPECT_EQ(first_gap->gap_key, "disconnected");
  EXPECT_EQ(first_gap->gap_text, AttemptReason(read));
  // Gone for good: the port is tried again and again, and no try calls it
  // a failing line.
  for (const MonitorSample& s : samples) EXPECT_NE(s.gap_key, "line-error");
}

// While it polls, the monitor holds the port: another command cannot open
// it. Paused, the port is free for a write; resumed, polling goes on.
TEST(MonitorTest, PauseLendsThePortToAWrite) {
  auto sim = StartSim();
  Collector collector;
  Monitor monitor(FastOptions({sim->slave_path()}, collector));
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(collector.WaitForCount(2));

  SerialPort other({sim->slave_path()});
  EXPECT_EQ(other.Open(1, kBaudRate).code, StatusCode::kBusy);

  ParamBlock block = DefaultSimBlock(1, false);
  const int offset = *SimSettingOffset(1, false, "lamp_on_voltage");
  block[static_cast<std::size_t>(offset)] = 0x2C;  // a new lamp-on voltage
  {
    MonitorPause pause(&monitor, sim->slave_path());
    const std::size_t paused_at = collector.size();
    ASSERT_TRUE(test::IsOk(other.Open(1, kBaudRate)));
    const FrameBuffer request =
        BuildWriteFrame(block, *PackFactoryCode(kDefaultStartCode), kNoNewCode);
    other.Write(request.data(), kWriteFrameLength);
    FrameBuffer reply{};
    const Result<std::size_t> length = test::ReceiveReply(other, reply, 2000);
    ASSERT_TRUE(length) << length.message();
    EXPECT_EQ(*length, kWriteReplyLength);
    EXPECT_EQ(reply[4], 0x00);  // accepted
    other.Close();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(collector.size(), paused_at);  // no poll while paused
    const auto status = monitor.PortStatus();
    EXPECT_TRUE(status[0].paused);
    EXPECT_FALSE(status[0].open);
  }
  const std::size_t resumed_at = collector.size();
  ASSERT_TRUE(collector.WaitForCount(resumed_at + 2));
  monitor.Stop();
  EXPECT_EQ(sim->StoredBlock()[static_cast<std::size_t>(offset)], 0x2C);
  for (const MonitorSample& s : collector.samples()) EXPECT_FALSE(s.gap) << s.gap_key;
}

// A port another command holds when the monitor starts is never opened until
// it is resumed: not even one poll slips out first.
TEST(MonitorTest, APortPausedFromTheStartSendsNothing) {
  auto sim = StartSim();
  Collector collector;
  MonitorOptions options = FastOptions({sim->slave_path()}, collector);
  options.paused = {sim->slave_path()};
  Monitor monitor(std::move(options));
  ASSERT_TRUE(monitor.Start().ok);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(sim->ReceivedFrames().empty());
  EXPECT_EQ(collector.size(), 0u);
  EXPECT_TRUE(monitor.PortStatus()[0].paused);
  ASSERT_TRUE(monitor.Resume(sim->slave_path()));
  ASSERT_TRUE(collector.WaitForCount(1));
  monitor.Stop();
}

TEST(MonitorTest, StopCutsAWaitingPollShort) {
  ControllerSimOptions sim_options;
  sim_options.mode = ControllerSimOptions::Mode::kSilent;
  auto sim = StartSim(sim_options);
  Collector collector;
  MonitorOptions options = FastOptions({sim->slave_path()}, collector);
  options.reply_timeout_ms = 60000;
  Monitor monitor(options);
  ASSERT_TRUE(monitor.Start().ok);
  ASSERT_TRUE(WaitUntilTrue([&] { return !sim->ReceivedFrames().empty(); }));
  const auto begin = std::chrono::steady_clock::now();
  monitor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_FALSE(monitor.running());
  EXPECT_EQ(collector.size(), 0u);  // a poll cut short is no gap
}

TEST(MonitorTest, ManyPortsAtOnceWithTheQueue) {
  std::vector<std::unique_ptr<ControllerSim>> sims;
  std::vector<std::string> devices;
  const int types[] = {1, 4, 7};
  for (int type : types) {
    sims.push_back(StartSim(type));
    devices.push_back(sims.back()->slave_path());
  }
  Collector unused;
  MonitorOptions options = FastOptions(devices, unused);
  options.on_sample = nullptr;  // samples wait in the queue
  Monitor monitor(options);
  ASSERT_TRUE(monitor.Start().ok);
  std::vector<MonitorSample> all;
  for (int i = 0; i < 200 && all.size() < 9; ++i) {
    for (auto& s : monitor.TakeSamples(100ms)) all.push_back(std::move(s));
  }
  monitor.Stop();
  int per_port[4] = {};
  for (const MonitorSample& s : all) {
    ASSERT_FALSE(s.gap);
    ASSERT_GE(s.port_number, 1);
    ASSERT_LE(s.port_number, 3);
    EXPECT_EQ(s.device, devices[static_cast<std::size_t>(s.port_number - 1)]);
    EXPECT_EQ(s.type_code, types[s.port_number - 1]);
    ++per_port[s.port_number];
  }
  EXPECT_GT(per_port[1], 0);
  EXPECT_GT(per_port[2], 0);
  EXPECT_GT(per_port[3], 0);
}

TEST(MonitorTest, OptionsAreChecked) {
  struct Case {
    const char* what;
    std::function<void(MonitorOptions&)> change;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"fine", [](MonitorOptions&) {}, true},
      {"fastest", [](MonitorOptions& o) { o.interval = kMonitorMinInterval; }, true},
      {"too fast", [](MonitorOptions& o) { o.interval = kMonitorMinInterval - 1ms; }, false},
      {"no device", [](MonitorOptions& o) { o.devices.clear(); }, false},
      {"empty device", [](MonitorOptions& o) { o.devices.push_back(""); }, false},
      {"twice", [](MonitorOptions& o) { o.devices.push_back("/dev/a"); }, false},
      {"label elsewhere", [](MonitorOptions& o) { o.labels["/dev/b"] = "x"; }, false},
      {"label", [](MonitorOptions& o) { o.labels["/dev/a"] = "x"; }, true},
  };
  for (const Case& c : cases) {
    MonitorOptions o;
    o.devices = {"/dev/a"};
    c.change(o);
    const Status status = ValidateMonitorOptions(o);
    EXPECT_EQ(status.ok, c.ok) << c.what << ": " << status.message;
    if (!c.ok) {
      Monitor monitor(o);
      EXPECT_FALSE(monitor.Start().ok) << c.what;
    }
  }
}

// Without --port: the first port of the scan list that answers, found
// without touching the session's remembered port or its attempts.
TEST(MonitorTest, ResolvesTheFirstAnsweringPort) {
  ControllerSimOptions silent;
  silent.mode = ControllerSimOptions::Mode::kSilent;
  auto quiet = StartSim(silent);
  auto answering = StartSim(7);
  test::TempDir dir("brantel-monitor");
  AppOptions options;
  options.data_root = dir.path();
  options.ports = {quiet->slave_path(), answering->slave_path()};
  options.factory_code = kDefaultStartCode;
  AppState app(options);
  app.link.reply_timeout_ms = 150;
  std::vector<std::string> trace;
  const auto devices =
      ResolveMonitorDevices(app, [&trace](const std::string& line) { trace.push_back(line); });
  ASSERT_EQ(devices, std::vector<std::string>{answering->slave_path()});
  EXPECT_EQ(app.link.remembered_port, 0);
  EXPECT_TRUE(app.link.attempts.empty());
  EXPECT_FALSE(trace.empty());

  // A remembered port is taken as it is.
  app.link.remembered_port = 1;
  EXPECT_EQ(ResolveMonitorDevices(app), std::vector<std::string>{quiet->slave_path()});
}

}  // namespace
}  // namespace brantel

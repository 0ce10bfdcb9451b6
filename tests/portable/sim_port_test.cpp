#include "sim/sim_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/write_flow.h"
#include "core/recording_ui.h"
#include "core/write_support.h"
#include "link/frame.h"
#include "report/reply_layout.h"
#include "test_support.h"

namespace brantel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

FactoryCode Code(const char* digits) { return *PackFactoryCode(digits); }

ControllerSimOptions Options(int type, microseconds byte_time = microseconds(260)) {
  ControllerSimOptions options;
  options.type_code = type;
  options.factory_code = "582906";
  options.byte_time = byte_time;
  return options;
}

Bytes ReadRequest() {
  const FrameBuffer frame = BuildReadFrame(Code("582906"), kNoNewCode);
  return Bytes(frame.begin(), frame.begin() + kReadFrameLength);
}

// Everything the port has delivered within `ms`.
Bytes Drain(SimPort& port, std::uint32_t ms) {
  Bytes got;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    port.WaitForInput(10);
    std::uint8_t buffer[128];
    const int n = port.ReadSome(buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// The window's --demo path: the real write and read commands over the
// in-process port, which shows as "demo" wherever the port is named.
TEST(SimPortTest, CommandsWriteAndReadThroughTheDemoPort) {
  const test::TempDir root("brantel-sim-port");
  AppOptions options;
  options.data_root = root.path();
  options.factory_code = "582906";
  auto owned = std::make_unique<SimPort>(Options(1));
  SimPort* sim = owned.get();
  AppState app(options, std::move(owned));
  app.current_model = "通用防水型单路";
  app.CurrentPage()->SetText(1011, "6.50");

  test::RecordingUi ui;
  ASSERT_EQ(test::WriteCurrentPage(app, ui, {}).result, CommandResult::kSuccess);
  EXPECT_EQ(ui.outcomes, std::vector<std::string>{"写入成功!"});
  EXPECT_EQ(sim->engine().StoredBlock(), app.CurrentPage()->block());
  ASSERT_EQ(ReadParameters(app, ui, {}), CommandResult::kSuccess);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_NE(ui.reports[0].find("开灯电压：6.50V\r\n"), std::string::npos) << ui.reports[0];
  ASSERT_FALSE(ui.progress.empty());
  for (const std::string& line : ui.progress) EXPECT_EQ(line, "1 demo");
}

TEST(SimPortTest, ReplyIsPacedLikeTheLine) {
  const struct {
    const char* name;
    microseconds byte_time;
  } cases[] = {{"38400 baud", microseconds(260)}, {"slow line", microseconds(2000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimPort port(Options(1, c.byte_time));
    ASSERT_TRUE(port.Open(1, kBaudRate));
    const Bytes request = ReadRequest();
    const auto start = Clock::now();
    ASSERT_EQ(port.Write(request.data(), static_cast<std::uint32_t>(request.size())),
              request.size());
    // Nothing has crossed the line at once.
    EXPECT_EQ(port.Waiting(), 0);
    FrameBuffer reply{};
    const Result<std::size_t> length = ReceiveFrame(port, reply.data(), kFrameBufferSize, 2000);
    ASSERT_TRUE(length) << length.message();
    EXPECT_EQ(*length, record_a::kFrameLength);
    // The request, then every reply byte, take their time on the line.
    const auto least = c.byte_time * static_cast<int>(request.size() + record_a::kFrameLength);
    EXPECT_GE(Clock::now() - start, least);
  }
}

TEST(SimPortTest, WriteDropsTheUnreadReply) {
  SimPort port(Options(7, microseconds(0)));
  ASSERT_TRUE(port.Open(1, kBaudRate));
  const Bytes read = ReadRequest();
  port.Write(read.data(), static_cast<std::uint32_t>(read.size()));
  ASSERT_GT(port.Waiting(), 0);
  // A write request with the wrong type: the controller answers with status 1.
  const FrameBuffer write = BuildWriteFrame(DefaultSimBlock(2, false), Code("582906"), kNoNewCode);
  port.Write(write.data(), kWriteFrameLength);
  Bytes expected = {0xFF, 0x55, 0x00, 0x02, 0x01, 0};
  expected[5] = Checksum(expected.data(), 5);
  EXPECT_EQ(Drain(port, 50), expected);
}

TEST(SimPortTest, OnlyPortOneExistsAndAClosedPortFails) {
  SimPort port(Options(1));
  EXPECT_EQ(port.PortCount(), 1);
  EXPECT_EQ(port.DeviceName(1), "demo");
  EXPECT_EQ(port.DeviceName(2), "");
  const Status opened = port.Open(2, kBaudRate);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.code, StatusCode::kMissing);
  EXPECT_NE(opened.message.find('2'), std::string::npos);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Waiting(), -1);
  const Bytes read = ReadRequest();
  EXPECT_EQ(port.Write(read.data(), static_cast<std::uint32_t>(read.size())), 0u);
  ASSERT_TRUE(port.Open(1, kBaudRate));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.engine().ReceivedFrames().size(), 0u);
}

TEST(SimPortTest, WaitEndsWhenTheReplyIsInNotAtTheLimit) {
  SimPort port(Options(1));
  ASSERT_TRUE(port.Open(1, kBaudRate));
  const Bytes read = ReadRequest();
  port.Write(read.data(), static_cast<std::uint32_t>(read.size()));
  const auto start = Clock::now();
  port.WaitForInput(5000);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_GT(port.Waiting(), 0);
}

// A request cut off on the line is dropped once stale, so the next one is
// answered; a fresh partial frame is kept and completed.
TEST(SimEngineTest, StalePartialFrameIsDropped) {
  const Bytes read = ReadRequest();
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  const struct {
    const char* name;
    std::chrono::milliseconds gap;
    std::size_t frames;
  } cases[] = {{"completed in time", std::chrono::milliseconds(100), 1},
               {"stale, dropped", std::chrono::milliseconds(600), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimEngine engine(Options(1));
    EXPECT_TRUE(engine.Receive(read.data(), 5, t0).empty());
    EXPECT_TRUE(engine.HasPartialFrame());
    const Bytes rest = c.gap.count() < 500 ? Bytes(read.begin() + 5, read.end()) : read;
    const Bytes reply = engine.Receive(rest.data(), rest.size(), t0 + c.gap);
    EXPECT_EQ(reply.size(), record_a::kFrameLength);
    EXPECT_FALSE(engine.HasPartialFrame());
    ASSERT_EQ(engine.ReceivedFrames().size(), c.frames);
    EXPECT_EQ(engine.ReceivedFrames()[0], read);
  }
}

// The demo's monitor polls the controller on a second line beside the main
// window's: a write through one is what the other reads back, and a request
// on one leaves the other's pending reply alone.
TEST(SimPortTest, SecondLineReachesTheSameController) {
  SimPort main_line(Options(7, microseconds(0)));
  std::unique_ptr<SimPort> monitor_line = main_line.SecondLine();
  ASSERT_TRUE(main_line.Open(1, kBaudRate));
  ASSERT_TRUE(monitor_line->Open(1, kBaudRate));
  ParamBlock block = DefaultSimBlock(7, false);
  const auto at = static_cast<std::size_t>(*SimSettingOffset(7, false, "lamp_on_voltage"));
  block[at] = static_cast<std::uint8_t>(block[at] + 3);
  const Bytes read = ReadRequest();
  monitor_line->Write(read.data(), static_cast<std::uint32_t>(read.size()));
  const FrameBuffer write = BuildWriteFrame(block, Code("582906"), Code("111111"));
  main_line.Write(write.data(), kWriteFrameLength);
  EXPECT_EQ(Drain(main_line, 30).size(), kWriteReplyLength);
  // The monitor's reply to its earlier read is still there, then a new read
  // sees the written settings and the new code holds for both lines.
  EXPECT_EQ(Drain(*monitor_line, 30).size(), record_b::kFrameLength);
  monitor_line->Write(read.data(), static_cast<std::uint32_t>(read.size()));
  const Bytes reply = Drain(*monitor_line, 30);
  ASSERT_EQ(reply.size(), record_b::kFrameLength);
  EXPECT_EQ(reply[kReplyRecordStart + at], block[at]);
  EXPECT_EQ(main_line.engine().CurrentCode(), Code("111111"));
  EXPECT_EQ(monitor_line->engine().CurrentCode(), Code("111111"));
  EXPECT_EQ(main_line.engine().ReceivedFrames().size(), 3u);
}

// The demo's controller is a living one: its readings move with the model
// clock, where the steady one repeats its small wobble.
TEST(SimEngineTest, LivingControllerReadingsFollowTheModel) {
  ControllerSimOptions options = Options(7, microseconds(0));
  options.living = true;
  options.living_options.speed = 36000;  // ten hours a second
  options.living_options.start_hour = 5.5;
  SimEngine engine(options);
  const Bytes read = ReadRequest();
  const auto t0 = Clock::now();
  const Bytes dawn = engine.Receive(read.data(), read.size(), t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Bytes later = engine.Receive(read.data(), read.size(), Clock::now());
  ASSERT_EQ(dawn.size(), record_b::kFrameLength);
  ASSERT_EQ(later.size(), record_b::kFrameLength);
  const auto panel = [](const Bytes& reply) {
    return Get16(&reply[kReplyRecordStart + record_b::kPanelVoltage], ByteOrder::kLittle);
  };
  // Three hours on from half past five in the morning the panel sees the sun.
  EXPECT_GT(panel(later), panel(dawn) + 200);
  EXPECT_TRUE(CheckFrame(later.data(), later.size()));
}

// A dropout of 1 leaves every read unanswered; writes are still answered.
TEST(SimEngineTest, DropoutLeavesReadsUnanswered) {
  ControllerSimOptions options = Options(1, microseconds(0));
  options.dropout = 1;
  ASSERT_TRUE(ValidateSimOptions(options).ok);
  SimEngine engine(options);
  const Bytes read = ReadRequest();
  EXPECT_TRUE(engine.Receive(read.data(), read.size(), Clock::now()).empty());
  const FrameBuffer write = BuildWriteFrame(DefaultSimBlock(1, false), Code("582906"), kNoNewCode);
  EXPECT_EQ(engine.Receive(write.data(), kWriteFrameLength, Clock::now()).size(),
            kWriteReplyLength);
  EXPECT_EQ(engine.ReceivedFrames().size(), 2u);
}

}  // namespace
}  // namespace brantel

/*
 * Runs a simulated controller and talks to it through a real serial port opened on its terminal
 * path, so requests and replies cross the line as they would for a client. The helpers start a
 * simulator, build read and write requests and exchange one request for one reply. Most checks
 * compare three things: the reply bytes, the block and code the simulator then holds, and the
 * frames it recorded. Others build read replies directly from a block, or take the whole path from
 * page edits through the write and read commands to the report text.
 */
#include "sim/controller_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/write_flow.h"
#include "core/recording_ui.h"
#include "core/write_support.h"
#include "link/serial_port.h"
#include "port_support.h"
#include "report/param_report.h"
#include "report/reply_layout.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Only for digit strings known to be valid codes: the packed result is dereferenced without a
// check.
FactoryCode Code(const char* digits) { return *PackFactoryCode(digits); }

// A failed start is reported with EXPECT because gtest's ASSERT macros need a function returning
// void. The caller therefore gets the simulator back even when it did not start.
std::unique_ptr<ControllerSim> StartSim(
    int type, const char* code, bool lithium = false,
    ControllerSimOptions::Mode mode = ControllerSimOptions::Mode::kController) {
  ControllerSimOptions options;
  options.type_code = type;
  options.factory_code = code;
  options.lithium = lithium;
  options.mode = mode;
  auto sim = std::make_unique<ControllerSim>(options);
  const Status started = sim->Start();
  EXPECT_TRUE(started.ok) << started.message;
  return sim;
}

// One request over the simulator's line, as a client sees it: the reply
// frame, or an empty vector when none came within `timeout_ms`.
Bytes Exchange(const ControllerSim& sim, const Bytes& request, std::uint32_t timeout_ms = 2000) {
  // The simulator's path is the only entry in the list and is opened as port 1. The port is opened
  // and closed again within each call, so whatever the simulator remembers between two exchanges
  // is its own state, not the connection's.
  SerialPort port({sim.slave_path()});
  EXPECT_TRUE(test::IsOk(port.Open(1, kBaudRate)));
  port.Write(request.data(), static_cast<std::uint32_t>(request.size()));
  FrameBuffer reply{};
  const Result<std::size_t> length = test::ReceiveReply(port, reply, timeout_ms);
  port.Close();
  if (!length) return {};
  return Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(*length));
}

// The builder returns a whole frame buffer; only its first kWriteFrameLength bytes belong on the
// line. The same bytes serve as the expected value when the recorded frames are checked.
Bytes WriteRequest(const ParamBlock& block, const FactoryCode& current, const FactoryCode& next) {
  const FrameBuffer frame = BuildWriteFrame(block, current, next);
  return Bytes(frame.begin(), frame.begin() + kWriteFrameLength);
}

// Offers no new code, so a read made this way cannot ask the controller to change the one it
// holds.
Bytes ReadRequest(const FactoryCode& current) {
  const FrameBuffer frame = BuildReadFrame(current, kNoNewCode);
  return Bytes(frame.begin(), frame.begin() + kReadFrameLength);
}

// The type is judged before the code: with both wrong the status is 0x01, not 0x02. A refused
// write must not adopt the code it offers either, so 582907 offering 135791 leaves 582906 in
// force.
TEST(ControllerSimTest, WriteIsCheckedAgainstTypeAndCode) {
  const struct {
    const char* name;
    int frame_type;
    const char* presented;
    const char* offered;  // "" = none
    std::uint8_t status;
    const char* code_after;
  } cases[] = {
      {"accepted", 4, "582906", "", 0x00, "582906"},
      {"accepted, new code adopted", 4, "582906", "135791", 0x00, "135791"},
      {"wrong type", 2, "582906", "", 0x01, "582906"},
      {"wrong code", 4, "582907", "135791", 0x02, "582906"},
      {"wrong type and code", 5, "000000", "", 0x01, "582906"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh simulator, because an accepted write changes the stored block and
    // perhaps the code.
    auto sim = StartSim(4, "582906");
    const ParamBlock before = sim->StoredBlock();
    ParamBlock block = DefaultSimBlock(c.frame_type, false);
    block[18] = 0x77;  // a lamp-on voltage the simulator does not start with
    const FactoryCode offered = *c.offered ? Code(c.offered) : kNoNewCode;
    const Bytes reply = Exchange(*sim, WriteRequest(block, Code(c.presented), offered));

    // Byte 4 carries the status and byte 5 the checksum over the five bytes before it.
    Bytes expected = {0xFF, 0x55, 0x00, 0x02, c.status, 0};
    expected[5] = Checksum(expected.data(), 5);
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(sim->CurrentCode(), Code(c.code_after));
    const ParamBlock stored = sim->StoredBlock();
    if (c.status == 0x00) {
      // The block as it came in the frame, without the codes.
      for (std::size_t i = 0; i < kBlockSize; ++i) {
        // Bytes 23 to 28 are the room of two three-byte codes, the current and the new one. They
        // are stored as zero, so the stored block never shows a code.
        EXPECT_EQ(stored[i], (i >= 23 && i <= 28) ? 0 : block[i]) << "byte " << i;
      }
    } else {
      EXPECT_EQ(stored, before);
    }
    // Refused writes are recorded as well, so the count is one whatever the status.
    ASSERT_EQ(sim->ReceivedFrames().size(), 1u);
    EXPECT_EQ(sim->ReceivedFrames()[0], WriteRequest(block, Code(c.presented), offered));
  }
}

// The three writes depend on their order: the first moves the code from 582906 to 000123, the
// second shows that the old code now gets 0x02, and the third that the new one is accepted. As the
// third offers no code, 000123 stays.
TEST(ControllerSimTest, AdoptedCodeGuardsTheNextWrite) {
  auto sim = StartSim(7, "582906");
  const ParamBlock block = DefaultSimBlock(7, false);
  ASSERT_EQ(Exchange(*sim, WriteRequest(block, Code("582906"), Code("000123")))[4], 0x00);
  EXPECT_EQ(Exchange(*sim, WriteRequest(block, Code("582906"), kNoNewCode))[4], 0x02);
  EXPECT_EQ(Exchange(*sim, WriteRequest(block, Code("000123"), kNoNewCode))[4], 0x00);
  EXPECT_EQ(sim->CurrentCode(), Code("000123"));
}

// One matching code and two wrong ones must all bring a full record, unlike writes, where a wrong
// code is refused. The first record byte is the type code.
TEST(ControllerSimTest, ReadsAreAnsweredWhateverCodeTheyCarry) {
  auto sim = StartSim(9, "582906");
  for (const char* code : {"582906", "000000", "999999"}) {
    const Bytes reply = Exchange(*sim, ReadRequest(Code(code)));
    ASSERT_EQ(reply.size(), record_b::kFrameLength) << code;
    EXPECT_EQ(reply[kReplyRecordStart], 9);
  }
}

// Write through the commands to a simulated controller, read back, and find
// the written values in the report.
TEST(ControllerSimTest, ReadBackReportShowsTheWrittenValues) {
  const struct {
    const char* model;
    int type;
    bool lithium;
    std::vector<std::pair<int, std::string>> edits;
    std::size_t reply_length;
    // Text looked for in the report, not the text typed: 8.2 is expected back as 8.19V, and some
    // model names are printed differently from the page's. Entries that end at the colon check
    // only that the line is present.
    std::vector<std::string> lines;
  } cases[] = {
      {"通用防水型单路",
       1,
       false,
       {{1011, "6.50"}, {1014, "10.50"}},
       record_a::kFrameLength,
       {"当前控制器型号为：通用防水型单路\r\n", "开灯电压：6.50V\r\n",
        "蓄电池欠压保护门限为：10.50V\r\n", "蓄电池参数温度补偿值为："}},
      {"锂电通用防水型单路",
       1,
       true,
       {{1011, "7.25"}, {1014, "9.50"}},
       record_a::kFrameLength,
       {"开灯电压：7.25V\r\n", "锂电池过放保护电压为：9.50V\r\n", "温度为："}},
      {"市电互补恒流一体机",
       3,
       false,
       {{1011, "4.75"}},
       record_a::kFrameLength,
       {"当前控制器型号为：市电互补恒流一体机\r\n", "开灯电压：4.75V\r\n",
        "当前市电直流输入电压为："}},
      {"市电互补通用型",
       4,
       false,
       {{1011, "8.2"}},
       record_a::kFrameLength,
       {"开灯电压：8.19V\r\n", "当前市电电压为："}},
      {"MPPT恒流一体机(升压型)",
       7,
       false,
       {{1011, "5.50"}, {1020, "120"}, {1021, "450"}},
       record_b::kFrameLength,
       {"当前控制器型号为：MPPT恒流一体机升压型\r\n", "开灯电压：5.50V\r\n",
        "第一路：一段: 开 120分钟  恒定电流值:450mA\r\n", "当前电池充电电流为："}},
      {"R M-7748",
       10,
       false,
       {{1011, "3.00"}},
       record_b::kFrameLength,
       {"当前控制器型号为：锂电升压RM-7748\r\n", "开灯电压：3.00V\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto sim = StartSim(c.type, "582906", c.lithium);
    const test::TempDir root("brantel-sim");
    {
      AppOptions options;
      options.data_root = root.path();
      options.ports = {sim->slave_path()};
      // Must match the code the simulator was started with, or the write would be refused.
      options.factory_code = "582906";
      AppState app(options);
      // The model is chosen before CurrentPage() is asked for, so the edits land on the page of
      // the case.
      app.current_model = c.model;
      for (const auto& [id, text] : c.edits) app.CurrentPage()->SetText(id, text);

      test::RecordingUi ui;
      ASSERT_EQ(test::WriteCurrentPage(app, ui, {}).result, CommandResult::kSuccess);
      EXPECT_EQ(ui.outcomes, std::vector<std::string>{"写入成功!"});
      EXPECT_TRUE(ui.page_errors.empty());

      // The controller now holds the page's block.
      EXPECT_EQ(sim->StoredBlock(), app.CurrentPage()->block());

      ASSERT_EQ(ReadParameters(app, ui, {}), CommandResult::kSuccess);
      EXPECT_EQ(app.link.reply_length, static_cast<int>(c.reply_length));
      ASSERT_EQ(ui.reports.size(), 1u);
      for (const std::string& line : c.lines) {
        EXPECT_NE(ui.reports[0].find(line), std::string::npos) << line << "\n" << ui.reports[0];
      }
    }
  }
}

TEST(ControllerSimTest, ReplyRecordKeepsSettingsAndVariesMeasurements) {
  const struct {
    int type;
    bool lithium;
    std::size_t length;
    // Counted from the start of the record, so kReplyRecordStart is added to index the frame.
    std::size_t panel;                  // record offset of the panel voltage
    std::vector<std::size_t> measured;  // record bytes that are no setting
  } cases[] = {
      {1, false, record_a::kFrameLength, record_a::kPanelVoltage, {32, 33, 34, 35, 36, 37, 43, 44}},
      {3,
       false,
       record_a::kFrameLength,
       record_a::kPanelVoltage,
       {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44}},
      {5,
       true,
       record_a::kFrameLength,
       record_a::kPanelVoltage,
       {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44}},
      {8,
       false,
       record_b::kFrameLength,
       record_b::kPanelVoltage,
       {49, 50, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const ParamBlock block = DefaultSimBlock(c.type, c.lithium);
    std::set<int> panel_values;
    for (std::uint32_t tick = 0; tick < 8; ++tick) {
      FrameBuffer frame;
      ASSERT_EQ(BuildSimReadReply(block, tick, frame), c.length);
      EXPECT_EQ(CheckFrame(frame.data(), c.length), std::optional<std::size_t>(c.length));
      EXPECT_EQ(frame[4], 0);
      const std::set<std::size_t> measured(c.measured.begin(), c.measured.end());
      // Stops at the end of the block or before the frame's last byte, whichever comes first,
      // since a record may be shorter than the block and the last byte is not part of it.
      for (std::size_t i = 0; i < kBlockSize && kReplyRecordStart + i < c.length - 1; ++i) {
        if (!measured.count(i)) {
          EXPECT_EQ(frame[kReplyRecordStart + i], block[i]) << "record byte " << i;
        }
      }
      const int panel = Get16(&frame[kReplyRecordStart + c.panel], ByteOrder::kLittle);
      EXPECT_GE(panel, 1700);
      EXPECT_LE(panel, 1950);
      // Gathered over the eight ticks; at least two different values must turn up, or the
      // measurements would be standing still.
      panel_values.insert(panel);
      // The report of every reply names the type and has no NO NTC line.
      const std::string report = BuildParamReport(frame);
      EXPECT_NE(report.find("当前控制器型号为："), std::string::npos);
      EXPECT_EQ(report.find("NO NTC"), std::string::npos);
    }
    EXPECT_GT(panel_values.size(), 1u) << "measurements never change";
  }
}

// All cases share one simulator, so a bad prefix that upset its frame search would also show in
// the cases after it.
TEST(ControllerSimTest, FindsFramesAfterGarbageAndBrokenFrames) {
  auto sim = StartSim(6, "582906");
  Bytes read = ReadRequest(Code("582906"));
  Bytes broken = read;
  // Flips a single bit and leaves the header and length alone, so only the checksum gives the
  // frame away.
  broken[20] ^= 0x40;  // wrong checksum now
  // The over-long case announces 0x7FFF bytes; a receiver that waited for them would swallow the
  // good frame behind it.
  const struct {
    const char* name;
    Bytes prefix;
  } cases[] = {
      {"noise", {0x00, 0x13, 0xFF, 0x00, 0x55}},
      {"lone header", {0xFF, 0x55}},
      {"over-long length", {0xFF, 0x55, 0x7F, 0xFF, 0x01}},
      {"frame with a wrong checksum", broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t frames_before = sim->ReceivedFrames().size();
    Bytes request = c.prefix;
    request.insert(request.end(), read.begin(), read.end());
    const Bytes reply = Exchange(*sim, request);
    ASSERT_EQ(reply.size(), record_a::kFrameLength);
    EXPECT_EQ(reply[kReplyRecordStart], 6);
    // Only the good frame was taken.
    const auto frames = sim->ReceivedFrames();
    ASSERT_EQ(frames.size(), frames_before + 1);
    EXPECT_EQ(frames.back(), read);
  }
}

TEST(ControllerSimTest, EchoAndSilentLines) {
  const Bytes read = ReadRequest(Code("582906"));
  {
    auto sim = StartSim(1, "582906", false, ControllerSimOptions::Mode::kEcho);
    EXPECT_EQ(Exchange(*sim, read), read);
  }
  {
    auto sim = StartSim(1, "582906", false, ControllerSimOptions::Mode::kSilent);
    // This exchange runs to its time limit by design, hence 300 ms instead of the default 2000.
    // The request is still recorded, which tells a silent controller from a dead line.
    EXPECT_TRUE(Exchange(*sim, read, 300).empty());
    EXPECT_EQ(sim->ReceivedFrames(), std::vector<Bytes>{read});
  }
}

// Pacing both ways: a reply comes no sooner than the request's and the
// reply's own bytes take on the line, plus an adapter's latency timer for a
// last partial packet. Only lower bounds are checked (a busy machine may be
// slower, never faster).
TEST(ControllerSimTest, PacesRequestsRepliesAndTheAdapterTimer) {
  using std::chrono::milliseconds;
  const FrameBuffer read = BuildReadFrame(Code(kDefaultStartCode), kNoNewCode);
  const Bytes request(read.begin(), read.begin() + kReadFrameLength);
  const struct {
    bool pace_requests;
    milliseconds latency;
    milliseconds at_least;
  } kCases[] = {
      // 35 request bytes and a reply of more than 62 bytes at 1 ms a byte.
      {false, milliseconds(0), milliseconds(62)},
      {true, milliseconds(0), milliseconds(35 + 62)},
      {true, milliseconds(40), milliseconds(35 + 62 + 40)},
  };
  for (const auto& c : kCases) {
    ControllerSimOptions options;
    options.byte_time = std::chrono::microseconds(1000);
    options.pace_requests = c.pace_requests;
    options.latency_timer = c.latency;
    ControllerSim sim(options);
    ASSERT_TRUE(sim.Start().ok);
    // The measured time also includes opening and closing the port. That can only lengthen it,
    // which lower bounds allow.
    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = Exchange(sim, request);
    const auto took = std::chrono::steady_clock::now() - start;
    // Without this, an exchange that timed out would return nothing after 2000 ms and still pass
    // the time check below.
    ASSERT_GT(reply.size(), kUsbPacketBytes);
    EXPECT_GE(took, c.at_least) << c.pace_requests << " " << c.latency.count();
  }
}

TEST(ControllerSimTest, StopsOnceFromAnyThread) {
  auto sim = StartSim(2, "582906");
  // Kept as a copy so that the path can be checked after the simulator has stopped.
  const std::string path = sim->slave_path();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_TRUE(sim->running());
  std::vector<std::thread> stoppers;
  // The threads capture sim by reference, so they are joined before anything else touches it.
  // Overlapping calls must all return, and so must the later one on a simulator already stopped.
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { sim->Stop(); });
  for (std::thread& t : stoppers) t.join();
  EXPECT_FALSE(sim->running());
  // The terminal is gone with the master side.
  EXPECT_FALSE(fs::exists(path));
  sim->Stop();
}

// Types 1 to 10 are accepted, with 0, 11 and -1 just outside. A code must be exactly six decimal
// digits: five, seven or a letter among them is refused.
TEST(ControllerSimTest, RefusesBadOptions) {
  const struct {
    int type;
    const char* code;
    bool ok;
  } cases[] = {
      {1, "582906", true},   {10, "000000", true}, {0, "582906", false},  {11, "582906", false},
      {-1, "582906", false}, {1, "58290", false},  {1, "5829067", false}, {1, "58290a", false},
  };
  for (const auto& c : cases) {
    ControllerSimOptions options;
    options.type_code = c.type;
    options.factory_code = c.code;
    // Validation and Start() must agree on every case, and a refused start leaves no terminal path
    // behind.
    EXPECT_EQ(ValidateSimOptions(options).ok, c.ok) << c.type << " " << c.code;
    ControllerSim sim(options);
    EXPECT_EQ(sim.Start().ok, c.ok);
    EXPECT_EQ(sim.slave_path().empty(), !c.ok);
  }
}

// Ties two separate sources of defaults together: changing a page's default without the
// simulator's block, or the reverse, fails here. For type 1 the lithium flag alone decides which
// page is compared.
TEST(ControllerSimTest, FreshControllerHoldsItsPageDefaults) {
  const struct {
    int type;
    bool lithium;
    const char* page_class;
  } cases[] = {
      {1, false, "UserDlg_QS_DanLu"},       {1, true, "UserDlg_LD_DanLu"},
      {6, true, "UserDlg_LD_ShengYa"},      {3, false, "UserDlg_LD_ShengYaShiDianHuBu"},
      {9, false, "UserDlg_LD_ShengYaDiYa"}, {8, false, "UserDlg_MPPT_ShengYaDiWen"},
  };
  const test::TempDir root("brantel-sim");
  {
    AppOptions options;
    options.data_root = root.path();
    // No port is opened here, so a path that does not exist will do.
    options.ports = {"/nonexistent"};
    options.factory_code = "582906";
    AppState app(options);  // fresh pages: defaults only
    for (const auto& c : cases) {
      EXPECT_EQ(DefaultSimBlock(c.type, c.lithium), app.PageByClass(c.page_class)->block())
          << c.page_class;
    }
  }
}

}  // namespace
}  // namespace brantel

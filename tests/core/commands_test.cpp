/*
 * Runs the write and read commands against scripted ports and checks what is sent, shown, reported
 * to the observer and saved. A test describes its ports as devices and gets an AppState from
 * MakeApp; the command writes a frame to ScriptedPort, whose device answers at once, and reads
 * that answer back from a queue. The tests then look at the port's records, at RecordingUi, at the
 * link state and at the data files. Applications made in one test share a data directory unless
 * given another, so files saved by one are loaded by the next.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/write_flow.h"
#include "core/recording_ui.h"
#include "core/write_support.h"
#include "link/factory_code.h"
#include "link/frame.h"
#include "pages/numeric_input.h"
#include "pages/page_definition.h"
#include "pages/param_store.h"
#include "report/param_report.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Shared by the two tests that set 1014 to 11.00 and 1015 to 11.09: a gap of 0.09, just below the
// 0.1 the message asks for.
constexpr const char* kCheckMessage = "蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上";

// A port whose devices are scripted: each answers a request with whatever its
// responder returns (nothing: silence). Records what the exchange does.
class ScriptedPort : public Port {
 public:
  // A device with opens false refuses Open. One that opens but has an empty respond takes the
  // request and stays silent.
  struct Device {
    bool opens = true;
    std::function<Bytes(const Bytes& request)> respond;
  };

  explicit ScriptedPort(std::vector<Device> devices) : devices_(std::move(devices)) {}

  // The range is tested before the device is looked up, so the short circuit keeps port 0 or a
  // number past the end from indexing devices_. Refused opens leave no entry in opened, and so a
  // scan over a missing port 1 and two openable ones records {2, 3}. A successful open empties the
  // queue, which stops an answer from an earlier port being read as this one's.
  Status Open(int port_number, int baud) override {
    if (port_number < 1 || port_number > PortCount() || !devices_[port_number - 1].opens) {
      return OpenRefused(DeviceName(port_number), StatusCode::kFailed, "scripted not to open");
    }
    opened.push_back(port_number);
    bauds.push_back(baud);
    open_ = port_number;
    pending_.clear();
    return Status::Ok();
  }
  void Close() override {
    open_ = 0;
    pending_.clear();
  }
  bool IsOpen() const override { return open_ != 0; }
  // Needs an open port, as open_ - 1 is the index of the device. The request is recorded whether
  // or not it is answered, and the whole reply is queued before the call returns; nothing else
  // adds to pending_. Returns count, so the caller sees a complete write.
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override {
    Bytes request(data, data + count);
    written.push_back(request);
    const Device& device = devices_[open_ - 1];
    if (device.respond) {
      const Bytes reply = device.respond(request);
      pending_.insert(pending_.end(), reply.begin(), reply.end());
    }
    return count;
  }
  // Names ports that refuse to open as well, which is why the progress lines can list them.
  std::string DeviceName(int port_number) const override {
    if (port_number < 1 || port_number > PortCount()) return "";
    return "/dev/scripted" + std::to_string(port_number);
  }
  int PortCount() const override { return static_cast<int>(devices_.size()); }
  int Waiting() override { return static_cast<int>(pending_.size()); }
  // Hands out the oldest bytes first and removes them, so each is delivered once. With 6 bytes
  // waiting and a limit of 4, two calls give 4 and then 2; an empty queue gives 0.
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override {
    const std::size_t n = std::min<std::size_t>(limit, pending_.size());
    std::copy_n(pending_.begin(), n, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }
  // No bytes can arrive while this waits, since replies are queued inside Write. It therefore asks
  // for a sleep of 5 ms at the longest, even for a max_ms of 50, and the caller has to keep its
  // own time to reach its timeout.
  void WaitForInput(std::uint32_t max_ms) override {
    if (pending_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(max_ms, 5)));
    }
  }

  std::vector<int> opened;
  std::vector<int> bauds;
  std::vector<Bytes> written;

 private:
  std::vector<Device> devices_;
  // Number of the open port counted from 1; 0 means closed.
  int open_ = 0;
  std::deque<std::uint8_t> pending_;
};

using test::RecordingUi;

// One payload byte gives a 6-byte frame; for status 0x00 it is FF 55 00 02 00 AA.
Bytes WriteReply(std::uint8_t status) { return test::MakeFrame({status}); }

Bytes ReadReply() {
  FrameBuffer frame;
  const std::size_t length = BuildSimReadReply(DefaultSimBlock(1, false), 0, frame);
  return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
}

// The reply is captured by copy, as the responder outlives the argument. The request is not looked
// at, so a read and a write get the same bytes.
ScriptedPort::Device Answers(Bytes reply) {
  return {true, [reply](const Bytes&) { return reply; }};
}
ScriptedPort::Device Echoes() {
  return {true, [](const Bytes& request) { return request; }};
}
ScriptedPort::Device Silent() { return {true, nullptr}; }
ScriptedPort::Device Missing() { return {false, nullptr}; }

// The write's own exchange, without the battery check's read first (that
// read is tested on its own below).
const WriteOptions kWriteOnly = {.check = WriteCheck::kNone};

class CommandsTest : public ::testing::Test {
 protected:
  // The application goes before its data directory.
  void TearDown() override { app_.reset(); }

  // A fresh application on `devices` with its data below the test's root
  // (or `data_root` when given).
  AppState& MakeApp(std::vector<ScriptedPort::Device> devices, fs::path data_root = {}) {
    AppOptions options;
    // Without a data_root, later calls within a test use the same directory again, so a new
    // application starts from the files the previous one saved.
    options.data_root = data_root.empty() ? root_ / "data" : data_root;
    options.factory_code = "582906";
    auto port = std::make_unique<ScriptedPort>(std::move(devices));
    // The application owns the port. The raw pointer is taken before ownership moves and stays
    // valid until app_ is replaced or reset, so the records of an earlier port must be read before
    // the next MakeApp.
    port_ = port.get();
    app_ = std::make_unique<AppState>(options, std::move(port));
    // A silent port is given up after this time, so a small value keeps the scans short.
    app_->link.reply_timeout_ms = 50;
    return *app_;
  }

  test::TempDir tmp_{"brantel-commands"};
  const fs::path root_ = tmp_.path();
  std::unique_ptr<AppState> app_;
  ScriptedPort* port_ = nullptr;
};

// Two pairs share a message: 0x01 with 0xE1, and 0x02 with 0xE2. Their neighbours 0xE0, 0xE3 and
// 0x03 get the general failure text, which shows that single values are matched and not ranges.
TEST(WriteStatusOfTest, MapsEveryStatus) {
  const struct {
    std::uint8_t status;
    const char* message;
  } cases[] = {
      {0x00, "写入成功!"},       {0x01, "硬件型号不匹配!"}, {0xE1, "硬件型号不匹配!"},
      {0x02, "厂方编码不匹配!"}, {0xE2, "厂方编码不匹配!"}, {0x03, "写入失败!"},
      {0x11, "写入失败!"},       {0x21, "写入失败!"},       {0xE0, "写入失败!"},
      {0xE3, "写入失败!"},       {0xFF, "写入失败!"},
  };
  for (const auto& c : cases) {
    const WriteStatus status = WriteStatusOf(c.status);
    EXPECT_EQ(status.message, c.message) << "status " << int{c.status};
    EXPECT_EQ(status.result, c.status == 0x00 ? CommandResult::kSuccess : CommandResult::kRefused);
  }
}

TEST_F(CommandsTest, WriteShowsTheStatusMessageAndRemembersThePort) {
  const struct {
    std::uint8_t status;
    CommandResult result;
    const char* message;
  } cases[] = {
      {0x00, CommandResult::kSuccess, "写入成功!"},
      {0x01, CommandResult::kRefused, "硬件型号不匹配!"},
      {0xE1, CommandResult::kRefused, "硬件型号不匹配!"},
      {0x02, CommandResult::kRefused, "厂方编码不匹配!"},
      {0xE2, CommandResult::kRefused, "厂方编码不匹配!"},
      {0x03, CommandResult::kRefused, "写入失败!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.status});
    // Port 1 does not open, port 2 is silent, port 3 answers.
    AppState& app = MakeApp({Missing(), Silent(), Answers(WriteReply(c.status))});
    app.current_model = "通用防水型单路";
    // A differing rate that the scan must not use: bauds below has kBaudRate for both opened
    // ports.
    app.link.baud = 1200;
    RecordingUi ui;
    EXPECT_EQ(test::WriteCurrentPage(app, ui, {}, kWriteOnly).result, c.result);
    EXPECT_EQ(ui.outcomes, std::vector<std::string>{c.message});
    EXPECT_TRUE(ui.page_errors.empty());
    // A refusal is still an answer, so the port is remembered for each status in the table.
    EXPECT_EQ(app.link.remembered_port, 3);
    EXPECT_EQ(app.link.reply_length, 6);
    EXPECT_EQ(port_->opened, (std::vector<int>{2, 3}));
    EXPECT_EQ(port_->bauds, (std::vector<int>{kBaudRate, kBaudRate}));
    EXPECT_EQ(ui.progress, (std::vector<std::string>{"1 /dev/scripted1", "2 /dev/scripted2",
                                                     "3 /dev/scripted3"}));
  }
}

TEST_F(CommandsTest, RefusedWriteOpensNothingAndSendsNothing) {
  // A regular file where a directory is expected makes every save fail.
  const fs::path blocked = root_ / "blocked";
  std::ofstream(blocked) << "x";

  // The rows stop the write for different reasons: the page's own check, the save, and the lookup
  // of the page. The first two leave one message, the last two none, and in each the port stays
  // closed.
  const struct {
    const char* name;
    std::string model;
    fs::path data_root;
    std::function<void(AppState&)> edit;
    CommandResult result;
    std::string page_error;  // "*": any non-empty text
  } cases[] = {
      {"failed check",
       "通用防水型单路",
       {},
       [](AppState& app) {
         app.CurrentPage()->SetText(1014, "11.00");
         app.CurrentPage()->SetText(1015, "11.09");
       },
       CommandResult::kPageRefused,
       kCheckMessage},
      {"file not saved", "通用防水型单路", blocked / "data", nullptr, CommandResult::kSaveFailed,
       "*"},
      {"no model selected", "", {}, nullptr, CommandResult::kNoPage, ""},
      {"unknown model", "不存在的型号", {}, nullptr, CommandResult::kNoPage, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& app = MakeApp({Answers(WriteReply(0x00))}, c.data_root);
    app.current_model = c.model;
    if (c.edit) c.edit(app);
    RecordingUi ui;
    // The default options are used here, so the battery check's read is held back as well: written
    // stays empty even of read frames.
    EXPECT_EQ(test::WriteCurrentPage(app, ui, {}).result, c.result);
    EXPECT_TRUE(port_->opened.empty());
    EXPECT_TRUE(port_->written.empty());
    EXPECT_TRUE(ui.outcomes.empty());
    if (c.page_error.empty()) {
      EXPECT_TRUE(ui.page_errors.empty());
    } else {
      ASSERT_EQ(ui.page_errors.size(), 1u);
      if (c.page_error != "*") EXPECT_EQ(ui.page_errors[0], c.page_error);
      EXPECT_FALSE(ui.page_errors[0].empty());
    }
  }
  // The failed check left the data file as it was: empty.
  EXPECT_EQ(fs::file_size(root_ / "data" / "scdata_user_qs_ch" / "1.data"), 0u);
}

TEST_F(CommandsTest, WriteFrameCarriesBothCodesOverBlockBytes23To28) {
  // A data file whose bytes 23..28 are not zero, so that the frame's code
  // bytes visibly replace them.
  {
    AppState& first = MakeApp({});
    ParamBlock block = first.PageByClass("UserDlg_QS_DanLu")->block();
    // Fills the bytes with A1 to A6. The block is then written straight to the data file, from
    // which the applications below load it.
    for (int i = 0; i < 6; ++i) block[23 + i] = static_cast<std::uint8_t>(0xA1 + i);
    ASSERT_TRUE(test::WriteFile(root_ / "data" / "scdata_user_qs_ch" / "1.data",
                                Bytes(block.begin(), block.end())));
  }
  const struct {
    const char* current;
    const char* next;  // "" = no new code
  } cases[] = {{"582906", ""}, {"000001", "999999"}, {"123456", "654321"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + "/" + c.next);
    AppState& app = MakeApp({Answers(WriteReply(0x00))});
    app.current_model = "通用防水型单路";
    app.current_code = *PackFactoryCode(c.current);
    app.new_code = *c.next ? *PackFactoryCode(c.next) : kNoNewCode;
    RecordingUi ui;
    ASSERT_EQ(test::WriteCurrentPage(app, ui, {}, kWriteOnly).result, CommandResult::kSuccess);
    ASSERT_EQ(port_->written.size(), 1u);
    const Bytes& frame = port_->written[0];
    ASSERT_EQ(frame.size(), kWriteFrameLength);
    const ParamBlock& block = app.CurrentPage()->block();

    // 00 4C is 76, and 4 more bytes give the 80 that CheckFrame returns at the end.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0xFF, 0x55, 0x00, 0x4C, 0x01}));
    // The block starts at frame byte 5, so block byte 23 lands at 5 + 23 = 28. The current code
    // takes frame bytes 28 to 30 and the new one 31 to 33, which together are block bytes 23 to
    // 28.
    EXPECT_EQ(Bytes(frame.begin() + 28, frame.begin() + 31),
              Bytes(app.current_code.begin(), app.current_code.end()));
    EXPECT_EQ(Bytes(frame.begin() + 31, frame.begin() + 34),
              Bytes(app.new_code.begin(), app.new_code.end()));
    // Everything else of the block goes out unchanged...
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      if (i >= 23 && i <= 28) continue;
      EXPECT_EQ(frame[5 + i], block[i]) << "block byte " << i;
    }
    // ...and the block keeps its own bytes 23..28.
    for (int i = 0; i < 6; ++i) {
      // Holds in later rounds too, although each write saves the page again: the codes must not
      // find their way into the page or its file.
      EXPECT_EQ(block[23 + i], 0xA1 + i);
      EXPECT_NE(frame[28 + i], block[23 + i]);
    }
    EXPECT_EQ(CheckFrame(frame.data(), frame.size()), std::optional<std::size_t>(80));
  }
}

TEST_F(CommandsTest, EntryWithChildrenWritesItsFirstTypesBlock) {
  // A series label leads to the page of one of its types, and a type's own label can lead to the
  // same page: 锂电恒流一体机(升压型) and KT-4810 both give UserDlg_LD_ShengYa.
  const struct {
    const char* label;
    const char* page_class;
  } cases[] = {
      {"铅酸胶体系列", "UserDlg_QS_DanLu"},
      {"锂电池系列", "UserDlg_LD_DanLu"},
      {"锂电恒流一体机(升压型)", "UserDlg_LD_ShengYa"},
      {"KT-4810", "UserDlg_LD_ShengYa"},
      {"R M-7741", "UserDlg_LD_ShengYaDiYa"},
      {"市电互补系列", "UserDlg_QS_ShiDianHuBu"},
      {"MPPT系列", "UserDlg_MPPT_ShengYa"},
      {"低温锂电池系列", "UserDlg_MPPT_ShengYaDiWen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AppState& app = MakeApp({Answers(WriteReply(0x00))});
    app.current_model = c.label;
    RecordingUi ui;
    ASSERT_EQ(test::WriteCurrentPage(app, ui, {}, kWriteOnly).result, CommandResult::kSuccess);
    ASSERT_EQ(port_->written.size(), 1u);
    const Bytes& frame = port_->written[0];
    const ParamBlock& expected = app.PageByClass(c.page_class)->block();
    EXPECT_EQ(frame[5], expected[0]);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      if (i >= 23 && i <= 28) continue;
      EXPECT_EQ(frame[5 + i], expected[i]) << "block byte " << i;
    }
  }
}

TEST_F(CommandsTest, WriteOnRememberedPortIgnoresFramesOfAnotherLength) {
  // Both devices return well-formed frames, but not the 6-byte answer a write expects. The command
  // then ends as kIgnored without a message, keeps the remembered port and opens nothing else,
  // unlike a read, which forgets the port when it hears only an echo.
  const struct {
    const char* name;
    ScriptedPort::Device device;
  } cases[] = {
      {"read-sized reply", Answers(ReadReply())},
      {"request echoed back", Echoes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& app = MakeApp({c.device});
    app.current_model = "通用防水型单路";
    app.link.remembered_port = 1;
    RecordingUi ui;
    EXPECT_EQ(test::WriteCurrentPage(app, ui, {}, kWriteOnly).result, CommandResult::kIgnored);
    EXPECT_TRUE(ui.outcomes.empty());
    EXPECT_EQ(app.link.remembered_port, 1);
    EXPECT_EQ(port_->opened, std::vector<int>{1});
  }
}

TEST_F(CommandsTest, ReadShowsAReportOnlyForAnAnswer) {
  const Bytes reply = ReadReply();
  FrameBuffer reply_buffer{};
  std::copy(reply.begin(), reply.end(), reply_buffer.begin());
  const std::string expected_report = BuildParamReport(reply_buffer);
  ASSERT_FALSE(expected_report.empty());

  const struct {
    const char* name;
    std::vector<ScriptedPort::Device> devices;
    // 0 means none is remembered, which makes the command scan. A remembered port that gives no
    // proper answer is forgotten again, hence the 0 afterwards.
    int remembered_before;
    CommandResult result;
    int remembered_after;
  } cases[] = {
      {"scan finds port 2", {Echoes(), Answers(reply)}, 0, CommandResult::kSuccess, 2},
      {"remembered port answers", {Answers(reply)}, 1, CommandResult::kSuccess, 1},
      {"scan hears only the echo", {Echoes()}, 0, CommandResult::kNoDevice, 0},
      {"remembered port echoes", {Echoes()}, 1, CommandResult::kNoDevice, 0},
      {"remembered port silent", {Silent()}, 1, CommandResult::kNoDevice, 0},
      {"remembered port gone", {Missing()}, 1, CommandResult::kNoDevice, 0},
      {"empty scan list", {}, 0, CommandResult::kNoDevice, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& app = MakeApp(c.devices);
    app.link.remembered_port = c.remembered_before;
    app.current_code = *PackFactoryCode("135790");
    app.new_code = *PackFactoryCode("246802");
    RecordingUi ui;
    EXPECT_EQ(ReadParameters(app, ui, {}), c.result);
    EXPECT_EQ(app.link.remembered_port, c.remembered_after);
    if (c.result == CommandResult::kSuccess) {
      EXPECT_EQ(ui.reports, std::vector<std::string>{expected_report});
      EXPECT_TRUE(ui.outcomes.empty());
    } else {
      EXPECT_TRUE(ui.reports.empty());
      EXPECT_EQ(ui.outcomes, std::vector<std::string>{"未连接上设备!"});
    }
    // Every port tried got the same read request with both codes.
    const FrameBuffer request = BuildReadFrame(app.current_code, app.new_code);
    for (const Bytes& sent : port_->written) {
      EXPECT_EQ(sent, Bytes(request.begin(), request.begin() + kReadFrameLength));
    }
  }
}

TEST_F(CommandsTest, NoDeviceIsReportedOnceAfterTheWholeScan) {
  AppState& app = MakeApp({Missing(), Silent(), Echoes()});
  // Type 7 is not shared between batteries, so the default options send no check read first and
  // the scan seen here is that of the write itself.
  app.current_model = "MPPT系列";
  RecordingUi ui;
  EXPECT_EQ(test::WriteCurrentPage(app, ui, {}).result, CommandResult::kNoDevice);
  EXPECT_EQ(ui.outcomes, std::vector<std::string>{"未连接上设备!"});
  // Port 3 only echoes, which does not count as a device during a scan, so nothing is remembered.
  EXPECT_EQ(port_->opened, (std::vector<int>{2, 3}));
  EXPECT_EQ(app.link.remembered_port, 0);
  // The values were stored before any port was tried.
  EXPECT_EQ(fs::file_size(root_ / "data" / "scdata_user_mppt_ch" / "7.data"), kBlockSize);
}

TEST_F(CommandsTest, PrepareWriteBuildsTheFrameWithoutTouchingThePort) {
  AppState& app = MakeApp({Answers(WriteReply(0x00))});
  app.current_model = "R M-7748";
  app.link.reply_length = 99;
  RecordingUi ui;
  const PreparedWrite prepared = PrepareWrite(app, nullptr, nullptr);
  const std::optional<WriteRequest>& request = prepared.request;
  ASSERT_TRUE(request.has_value());
  const FrameBuffer* frame = &request->frame;
  EXPECT_EQ(app.link.reply_length, 0);
  EXPECT_TRUE(port_->opened.empty());
  EXPECT_EQ(*frame, BuildWriteFrame(app.CurrentPage()->block(), app.current_code, app.new_code));

  EXPECT_EQ(RunWrite(app, ui, {}, *request, {}).result, CommandResult::kSuccess);
  // One written frame shows that the default options add no read for this page, and it must equal
  // the one prepared earlier.
  ASSERT_EQ(port_->written.size(), 1u);
  EXPECT_EQ(port_->written[0], Bytes(frame->begin(), frame->begin() + kWriteFrameLength));
}

// The window's split write: the page is checked without touching its data
// file; the save (with its fsync) comes with the sending, before the port.
TEST_F(CommandsTest, SplitWriteSavesOnlyWhenSending) {
  const fs::path data_file = root_ / "data" / "scdata_user_qs_ch" / "1.data";
  for (const bool storage_fails : {false, true}) {
    SCOPED_TRACE(storage_fails ? "storage fails" : "storage works");
    // Clears what the previous round left, as a saved file would keep the size from being 0 after
    // the preparation. Has to come before MakeApp, as the application puts its files there.
    fs::remove_all(root_ / "data");
    AppState& app = MakeApp({Answers(WriteReply(0x00))});
    app.current_model = "通用防水型单路";
    app.CurrentPage()->SetText(1011, "6.50");
    RecordingUi ui;
    const PreparedWrite prepared = PrepareWrite(app, nullptr, nullptr);
    const std::optional<WriteRequest>& write = prepared.request;
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->page->family, Family::kLeadAcid);
    EXPECT_EQ(write->block, app.CurrentPage()->block());
    EXPECT_EQ(write->frame, BuildWriteFrame(write->block, app.current_code, app.new_code));
    EXPECT_EQ(fs::file_size(data_file), 0u);
    if (storage_fails) {
      // The storage breaks between the check and the save.
      fs::remove(data_file);
      // A directory in place of the data file cannot be written as one, so the save fails while
      // the request prepared earlier is still intact.
      fs::create_directory(data_file);
    }

    const CommandResult sent = RunWrite(app, ui, {}, *write, kWriteOnly).result;
    if (storage_fails) {
      EXPECT_EQ(sent, CommandResult::kSaveFailed);
      ASSERT_EQ(ui.page_errors.size(), 1u);
      EXPECT_FALSE(ui.page_errors[0].empty());
      EXPECT_TRUE(port_->opened.empty());
      EXPECT_TRUE(port_->written.empty());
    } else {
      EXPECT_EQ(sent, CommandResult::kSuccess);
      EXPECT_TRUE(ui.page_errors.empty());
      EXPECT_EQ(ui.outcomes, std::vector<std::string>{"写入成功!"});
      EXPECT_EQ(test::ReadFile(data_file),
                Bytes(write->block.begin(), write->block.end()));
      ASSERT_EQ(port_->written.size(), 1u);
    }
  }
  // A failed check still ends before anything is saved or sent.
  fs::remove_all(root_ / "data");
  AppState& app = MakeApp({Answers(WriteReply(0x00))});
  app.current_model = "通用防水型单路";
  app.CurrentPage()->SetText(1014, "11.00");
  app.CurrentPage()->SetText(1015, "11.09");
  // PrepareWrite is given no ui, so the reason travels back in refusal for the caller to show.
  const PreparedWrite refused = PrepareWrite(app, nullptr, nullptr);
  EXPECT_FALSE(refused.request.has_value());
  EXPECT_EQ(refused.refusal.result, CommandResult::kPageRefused);
  EXPECT_EQ(refused.refusal.message, kCheckMessage);
}

// A reply whose type code has no report replaces the report with nothing, as
// a report always does, but ends as kUnknownType with the reason.
TEST_F(CommandsTest, ReadReplyWithoutReportSaysWhy) {
  // Zero and 11 lie just outside the known codes 1 to 10, and 255 is the largest byte.
  for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{11}, std::uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(type));
    Bytes reply = ReadReply();
    reply[5] = type;
    // Keeps the altered reply a valid frame, so that the type code is the one thing wrong with it.
    reply.back() = Checksum(reply.data(), reply.size() - 1);
    AppState& app = MakeApp({Answers(reply)});
    RecordingUi ui;
    EXPECT_EQ(ReadParameters(app, ui, {}), CommandResult::kUnknownType);
    EXPECT_EQ(ui.reports, std::vector<std::string>{""});
    EXPECT_EQ(ui.reasons, std::vector<std::string>{UnknownTypeMessage(type)});
    EXPECT_NE(ui.reasons[0].find("控制器型号代码 " + std::to_string(type) + " 无法识别"),
              std::string::npos);
    EXPECT_EQ(app.link.remembered_port, 1);  // it answered
  }
}

// A page whose data file could not be loaded is neither saved nor sent; the
// other pages still are.
TEST_F(CommandsTest, WriteRefusesAPageWhoseDataFileFailedToLoad) {
  const fs::path data = root_ / "data";
  fs::create_directories(data / "scdata_user_mppt_ch");
  test::WriteFile(data / "scdata_user_mppt_ch" / "CH-MPPT-USER-2018.7.txt", {});
  fs::create_directory(data / "scdata_user_mppt_ch" / "7.data");  // unreadable as a file
  AppState& app = MakeApp({Answers(WriteReply(0x00)), Answers(WriteReply(0x00))}, data);
  RecordingUi ui;
  app.current_model = "MPPT系列";
  // The failed load is answered as a failed save, with the path of the file in the message.
  EXPECT_EQ(test::WriteCurrentPage(app, ui, {}).result, CommandResult::kSaveFailed);
  ASSERT_EQ(ui.page_errors.size(), 1u);
  EXPECT_NE(ui.page_errors[0].find((data / "scdata_user_mppt_ch" / "7.data").string()),
            std::string::npos);
  EXPECT_TRUE(port_->written.empty());

  app.current_model = "KT-4810";
  // kWriteOnly is needed because type 6 is shared by two batteries, and the default options would
  // send a read first and change the count.
  EXPECT_EQ(test::WriteCurrentPage(app, ui, {}, kWriteOnly).result, CommandResult::kSuccess);
  EXPECT_EQ(port_->written.size(), 1u);
}

// Keeps every event a command tells its observer, in order.
class RecordingObserver : public CommandObserver {
 public:
  // Returns the count after adding, so tokens start at 1.
  std::int64_t AboutToSend(const CommandEvent& event) override {
    pending.push_back(event);
    return static_cast<std::int64_t>(pending.size());
  }
  void Trying(std::int64_t token, const std::string& device) override {
    tried.push_back(std::to_string(token) + " " + device);
  }
  void Done(std::int64_t, const CommandEvent& event) override { done.push_back(event); }
  std::vector<CommandEvent> pending, done;
  std::vector<std::string> tried;
};

// A box outside its range refuses the write with the message leaving the
// box shows, before anything is saved or sent, and the refusal is logged.
TEST_F(CommandsTest, AnOutOfRangeBoxRefusesTheWrite) {
  const fs::path data_file = root_ / "data" / "scdata_user_qs_ch" / "1.data";
  AppState& app = MakeApp({Answers(WriteReply(0x00))});
  RecordingObserver observer;
  const CommandSinks sinks{.observer = &observer};
  app.current_model = "通用防水型单路";
  PageState& page = *app.CurrentPage();
  const ControlDef& lamp_on = *FindControlDef(page.def(), 1011);
  // Typed but never left: no range message was shown yet.
  page.SetText(1011, "25");
  RecordingUi ui;
  EXPECT_EQ(test::WriteCurrentPage(app, ui, sinks).result, CommandResult::kPageRefused);
  // value() throws when there is no message, so a text taken as in range cannot slip through. The
  // literal below also pins the limits from the control's definition: 25 is above 20.00.
  const std::string message = RangeMessage(lamp_on.input, lamp_on.min, lamp_on.max, "25").value();
  EXPECT_EQ(ui.page_errors, std::vector<std::string>{message});
  EXPECT_EQ(message, "值范围必须在0.00-20.00之间");
  EXPECT_TRUE(port_->written.empty());
  EXPECT_EQ(fs::file_size(data_file), 0u);
  ASSERT_EQ(observer.done.size(), 1u);
  EXPECT_EQ(observer.done[0].command, "write");
  EXPECT_FALSE(observer.done[0].ok);
  EXPECT_EQ(observer.done[0].type_code, 1);
  EXPECT_EQ(observer.done[0].outcome, message + "；未发送");

  // Back in range, the same page is written.
  page.SetText(1011, "20");
  EXPECT_EQ(test::WriteCurrentPage(app, ui, sinks, kWriteOnly).result, CommandResult::kSuccess);
  EXPECT_EQ(port_->written.size(), 1u);
}

// The pending record of a write already names the type it is for.
TEST_F(CommandsTest, ThePendingWriteRecordCarriesTheType) {
  AppState& app = MakeApp({Missing(), Answers(WriteReply(0x00))});
  RecordingObserver observer;
  const CommandSinks sinks{.observer = &observer};
  app.current_model = "MPPT系列";
  RecordingUi ui;
  ASSERT_EQ(test::WriteCurrentPage(app, ui, sinks).result, CommandResult::kSuccess);
  // One record although two ports are tried: a scan belongs to one command. Both ports carry its
  // token 1, and the missing port is named too.
  ASSERT_EQ(observer.pending.size(), 1u);
  EXPECT_EQ(observer.pending[0].command, "write");
  EXPECT_EQ(observer.pending[0].type_code, 7);
  // Each port the scan tries is named to the pending record first.
  EXPECT_EQ(observer.tried, (std::vector<std::string>{"1 /dev/scripted1", "1 /dev/scripted2"}));
}

// A lead-acid type-1 controller: reads get its record, writes `status`.
ScriptedPort::Device LeadAcidTypeOne(std::uint8_t status = 0x00) {
  // Tells requests apart by length alone, as the two frames have different sizes.
  return {true, [status](const Bytes& request) {
            return request.size() == kReadFrameLength ? ReadReply() : WriteReply(status);
          }};
}

// A page whose type code two battery kinds share is checked against the
// controller after it is saved and before it is sent: the read sends no new
// code, a controller of the other battery gets nothing and the refusal is
// logged with both sides; other pages go out unchecked.
TEST_F(CommandsTest, ASharedTypeCodesPageIsCheckedAgainstTheBatteryBeforeSending) {
  const struct {
    const char* model;
    CommandResult result;
    // 2 when the check's read precedes the write, 1 when only one of them is sent: the read for
    // the wrong battery, the write for type 7.
    std::size_t requests;  // read and write frames sent
    bool checked;
  } cases[] = {
      {.model = "锂电通用防水型单路", .result = CommandResult::kWrongController, .requests = 1,
       .checked = true},
      {.model = "通用防水型单路", .result = CommandResult::kSuccess, .requests = 2,
       .checked = true},
      // Type 7 has one page: nothing to check.
      {.model = "MPPT系列", .result = CommandResult::kSuccess, .requests = 1, .checked = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    AppState& app = MakeApp({LeadAcidTypeOne()});
    RecordingObserver observer;
    const CommandSinks sinks{.observer = &observer};
    // Set so that the test can tell whether the read leaves it out and the write carries it.
    app.new_code = {0x01, 0x02, 0x03};
    app.current_model = c.model;
    RecordingUi ui;
    const std::optional<WriteRequest> request = PrepareWrite(app, nullptr, sinks.observer).request;
    ASSERT_TRUE(request);
    const WriteResult result = RunWrite(app, ui, sinks, *request, WriteOptions{});
    EXPECT_EQ(result.result, c.result);
    EXPECT_EQ(result.checked, c.checked);
    ASSERT_EQ(port_->written.size(), c.requests);
    // The page's file is saved as for any write, also when nothing is sent.
    const PageState& page = *app.CurrentPage();
    // The path needs the page's family as well as its type code, as 1.data alone would not tell
    // the two pages of type 1 apart.
    EXPECT_GT(fs::file_size(root_ / "data" / FamilyDirName(page.def().family) /
                            (std::to_string(page.def().type_code) + ".data")),
              0u);
    if (c.checked) {
      const Bytes& read = port_->written[0];
      ASSERT_EQ(read.size(), kReadFrameLength);
      // The three bytes are FF although app.new_code is set, so a check that ends in a refusal has
      // not handed over a new code.
      EXPECT_EQ(Bytes(read.begin() + kNewCodeAt, read.begin() + kCodesEnd),
                (Bytes{0xFF, 0xFF, 0xFF}));
    }
    if (c.result == CommandResult::kSuccess) {
      // The write itself carries the new code.
      const Bytes& write = port_->written.back();
      ASSERT_EQ(write.size(), kWriteFrameLength);
      EXPECT_EQ(Bytes(write.begin() + kNewCodeAt, write.begin() + kCodesEnd),
                (Bytes{0x01, 0x02, 0x03}));
      continue;
    }
    // Names the page that was asked for and the one that fits the controller.
    EXPECT_NE(result.reason.find("UserDlg_LD_DanLu"), std::string::npos) << result.reason;
    EXPECT_NE(result.reason.find("UserDlg_QS_DanLu"), std::string::npos) << result.reason;
    // The check's own read is not recorded; the refusal is.
    ASSERT_EQ(observer.done.size(), 1u);
    EXPECT_EQ(observer.done[0].command, "write");
    EXPECT_FALSE(observer.done[0].ok);
    EXPECT_EQ(observer.done[0].outcome, result.reason + "；未发送");
    EXPECT_TRUE(ui.outcomes.empty());  // nothing was sent, so no outcome of a send
  }
}

// No controller answers the check's read: nothing is sent, as when no
// controller answers a write.
TEST_F(CommandsTest, NoAnswerToTheBatteryCheckSendsNothing) {
  AppState& app = MakeApp({Silent()});
  app.current_model = "通用防水型单路";
  RecordingUi ui;
  const WriteResult result = test::WriteCurrentPage(app, ui, {});
  EXPECT_EQ(result.result, CommandResult::kNoDevice);
  // The single frame is the check's read, as its length shows; the write frame is never sent.
  // Unlike a wrong battery, the missing answer does produce an outcome message.
  ASSERT_EQ(port_->written.size(), 1u);
  EXPECT_EQ(port_->written[0].size(), kReadFrameLength);
  EXPECT_EQ(ui.outcomes, std::vector<std::string>{"未连接上设备!"});
}

}  // namespace
}  // namespace brantel

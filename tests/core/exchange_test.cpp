/*
 * Runs read and write commands against pseudo-terminals that play controllers, echoing adapters,
 * silent lines and broken devices, and checks which ports are tried and what is remembered. A test
 * sets up its peers, Run sends one command through ExchangeFrame and gathers in an Outcome what
 * the hooks saw. The link state lives on in the fixture between runs, so a second Run shows what
 * the first one left behind. Port numbers count from 1, while the simulated lines are indexed from
 * 0.
 */
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/frame.h"
#include "link/trace.h"
#include "pty_pair.h"
#include "test_support.h"

namespace brantel {
namespace {

using test::MakeFrame;
using testing::Bytes;
using testing::PtyPair;
using testing::PtyResponder;

// Each port that stays silent costs a whole time-out, so a short one keeps the scans quick.
constexpr std::uint32_t kShortTimeoutMs = 150;

// What sits behind one port of the scan list.
enum class Peer {
  kMissing,     // no such device
  kUnplugged,   // a device that vanished
  kSilent,      // opens, never answers
  kController,  // 6-byte reply to a write, 82-byte reply to a read
  kEcho,        // sends every byte back unchanged
  kBadSum,      // an 82-byte reply with a wrong checksum
  kFrame6,      // a good 6-byte frame to any request
  kFrame35,     // a good 35-byte frame to any request
  kFrame82,     // a good 82-byte frame to any request
  kPartial,     // the first 10 bytes of a reply, then silence
  kBadHeader,   // three bytes that are no header
};

// Depends on nothing but its arguments, so the tests also call it to get the bytes they expect.
// The request needs at least five bytes, as the fifth tells a write (0x01) from a read. An empty
// result means that the peer says nothing.
Bytes ReplyOf(Peer peer, const Bytes& request) {
  // A frame adds two header bytes, two length bytes and a checksum to its payload: 77 + 5 = 82
  // bytes. In the same way 1 byte makes a frame of 6 and 30 bytes one of 35.
  const Bytes read_reply = MakeFrame(Bytes(77, 0x3C));
  switch (peer) {
    case Peer::kController:
      return request[4] == 0x01 ? MakeFrame({0x00}) : read_reply;
    case Peer::kBadSum: {
      Bytes bad = read_reply;
      // Changes a payload byte from 0x3C to 0x3D and leaves the checksum as it was. Header and
      // length stay good, so nothing but the checksum can be at fault.
      bad[30] ^= 0x01;
      return bad;
    }
    case Peer::kFrame6:
      return MakeFrame({0x03});
    case Peer::kFrame35:
      return MakeFrame(Bytes(30, 0x44));
    case Peer::kFrame82:
      return read_reply;
    case Peer::kPartial:
      // Ten bytes take in the whole length field, so the receiver knows that 82 were announced.
      return Bytes(read_reply.begin(), read_reply.begin() + 10);
    case Peer::kBadHeader:
      return {0x12, 0x34, 0x56};
    default:
      return {};
  }
}

// One port of the scan list with its simulated device.
struct Line {
  Peer peer;
  std::string path;
  std::unique_ptr<PtyPair> pty;
  // Declared after the pty and so destroyed before it: the responder works on the master that the
  // pty owns.
  std::unique_ptr<PtyResponder> responder;
  // Shared with the responder's handler, and atomic because a test may read it while requests are
  // still being answered.
  std::shared_ptr<std::atomic<int>> requests = std::make_shared<std::atomic<int>>(0);

  void Unplug() {
    // The responder must stop first, as it uses the master closed next.
    if (responder) responder->Stop();
    if (pty) pty->CloseMaster();
  }
};

// Returns null when no pseudo-terminal can be opened. A missing peer gets a path without a device,
// and an unplugged one keeps the path of a pty whose master is already closed; neither has a
// responder.
std::unique_ptr<Line> MakeLine(Peer peer) {
  auto line = std::make_unique<Line>();
  line->peer = peer;
  if (peer == Peer::kMissing) {
    line->path = "/dev/brantel-missing-tty";
    return line;
  }
  line->pty = std::make_unique<PtyPair>();
  if (!line->pty->ok()) return nullptr;
  line->path = line->pty->device();
  if (peer == Peer::kUnplugged) {
    line->pty->CloseMaster();
    return line;
  }
  auto requests = line->requests;
  // The handler outlives this function, so it holds copies of the peer and of the counter's
  // pointer, not references to locals.
  line->responder = std::make_unique<PtyResponder>(
      line->pty->master(), [peer, requests](Bytes& pending) -> Bytes {
        // An echo goes out at once, without waiting for a whole frame. It does not count as a
        // request, so Requests stays 0 for such a port. The swap empties the buffer, or the same
        // bytes would be sent back again.
        if (peer == Peer::kEcho) {
          Bytes echo;
          echo.swap(pending);
          return echo;
        }
        // Frame-wise: wait for a whole request, then answer it.
        if (pending.size() < 4) return {};
        // Bytes 2 and 3 hold, high byte first, how many bytes follow the first four: 00 4E is 78,
        // which makes a frame of 82.
        const std::size_t total = ((std::size_t{pending[2]} << 8) | pending[3]) + 4;
        // Without a valid header the length means nothing, and waiting for it could hold up the
        // line, so all that has come in is dropped.
        if (pending[0] != 0xFF || pending[1] != 0x55) {
          pending.clear();
          return {};
        }
        if (pending.size() < total) return {};
        const Bytes request(pending.begin(), pending.begin() + total);
        // Removes just this request; bytes of a following one stay for the next call.
        pending.erase(pending.begin(), pending.begin() + total);
        // Counted before the reply is chosen, so a silent peer also shows that it was asked.
        ++*requests;
        return ReplyOf(peer, request);
      });
  return line;
}

// What a command saw of one exchange.
struct Outcome {
  std::vector<int> tried;
  std::vector<int> answer_lengths;
  int no_device = 0;
  // Starts true and is only ever and-ed, so a single answer handed over with the port closed
  // leaves it false. Without an answer it stays true and proves nothing.
  bool open_while_used = true;
};

enum class Command { kRead, kWrite };

class ExchangeTest : public ::testing::Test {
 protected:
  // The ports get their numbers from the order of the peers. Lines are appended, so a test that
  // runs several cases must clear lines_ first. A failed ASSERT leaves only this helper, not the
  // calling test.
  void SetUpLines(const std::vector<Peer>& peers) {
    std::vector<std::string> paths;
    for (Peer peer : peers) {
      lines_.push_back(MakeLine(peer));
      ASSERT_NE(lines_.back(), nullptr) << "openpty failed";
      paths.push_back(lines_.back()->path);
    }
    port_ = std::make_unique<SerialPort>(paths);
    // Overwrites the time-out in the link state. A test that resets link_ or wants another
    // time-out has to mind the order: reset before this call, set its own value after it.
    link_.reply_timeout_ms = kShortTimeoutMs;
  }

  Outcome Run(Command command) {
    Outcome outcome;
    ExchangeHooks hooks;
    hooks.trace = trace_;
    const bool read = command == Command::kRead;
    // A read takes any length but that of its own request, 35, which is what an echo would have; a
    // 6-byte frame therefore answers it. A write takes a 6-byte frame and nothing else.
    hooks.is_answer = [read](const FrameBuffer&, int length) {
      return read ? length != static_cast<int>(kReadFrameLength)
                  : length == static_cast<int>(kWriteReplyLength);
    };
    hooks.use_answer = [&](const FrameBuffer& reply, int length) {
      outcome.answer_lengths.push_back(length);
      outcome.open_while_used = outcome.open_while_used && port_->IsOpen();
      EXPECT_TRUE(CheckFrame(reply.data(), reply.size()));
    };
    // A valid frame that is no answer makes a read forget the remembered port, while a write keeps
    // it.
    hooks.forget_on_non_answer = read;
    hooks.report_no_device = [&] { ++outcome.no_device; };
    hooks.progress = [&](int number, const std::string& device) {
      outcome.tried.push_back(number);
      EXPECT_EQ(device, port_->DeviceName(number));
    };
    const FactoryCode code = {0x58, 0x29, 0x06};
    const FrameBuffer request =
        read ? BuildReadFrame(code, kNoNewCode) : BuildWriteFrame(ParamBlock{}, code, kNoNewCode);
    reply_.fill(0xEE);  // whatever the last command left
    ExchangeFrame(*port_, link_, request, read ? kReadFrameLength : kWriteFrameLength, hooks,
                  reply_);
    EXPECT_FALSE(port_->IsOpen()) << "the port must be closed after every command";
    return outcome;
  }

  int Requests(std::size_t index) const { return *lines_[index]->requests; }

  std::vector<std::unique_ptr<Line>> lines_;
  std::unique_ptr<SerialPort> port_ = std::make_unique<SerialPort>();
  LinkState link_;
  // Not owned. A test that points it at a local trace must set it back to null before that trace
  // goes away.
  FrameTrace* trace_ = nullptr;  // where Run traces, when set
  FrameBuffer reply_{};
};

TEST_F(ExchangeTest, ScanFindsTheControllerOnThePortThatAnswersFirst) {
  using P = Peer;
  struct Case {
    std::string name;
    std::vector<Peer> peers;
    Command command;
    std::vector<int> tried;
    std::vector<int> answers;
    int no_device;
    // 0 means that no port is remembered.
    int remembered;
  };
  const Case cases[] = {
      {"controller on the third port",
       {P::kSilent, P::kMissing, P::kController},
       Command::kRead,
       {1, 2, 3},
       {82},
       0,
       3},
      {"controllers on 3 and 5: only 3",
       {P::kMissing, P::kEcho, P::kController, P::kSilent, P::kController},
       Command::kWrite,
       {1, 2, 3},
       {6},
       0,
       3},
      {"no ports at all", {}, Command::kRead, {}, {}, 1, 0},
      {"only ports that do not open",
       {P::kMissing, P::kUnplugged, P::kMissing},
       Command::kWrite,
       {1, 2, 3},
       {},
       1,
       0},
      {"echo of a read is no answer", {P::kEcho, P::kEcho}, Command::kRead, {1, 2}, {}, 1, 0},
      {"echo of a write is no answer", {P::kEcho}, Command::kWrite, {1}, {}, 1, 0},
      {"bad checksum, then a controller",
       {P::kBadSum, P::kController},
       Command::kRead,
       {1, 2},
       {82},
       0,
       2},
      {"a 6-byte frame answers a read",
       {P::kFrame35, P::kFrame6},
       Command::kRead,
       {1, 2},
       {6},
       0,
       2},
      {"an 82-byte frame does not answer a write",
       {P::kFrame82, P::kFrame6},
       Command::kWrite,
       {1, 2},
       {6},
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with new devices and an empty link state, or a port remembered in the last
    // case would replace the scan.
    lines_.clear();
    link_ = LinkState{};
    SetUpLines(c.peers);
    const Outcome outcome = Run(c.command);
    EXPECT_EQ(outcome.tried, c.tried);
    EXPECT_EQ(outcome.answer_lengths, c.answers);
    EXPECT_EQ(outcome.no_device, c.no_device);
    EXPECT_EQ(link_.remembered_port, c.remembered);
    EXPECT_TRUE(outcome.open_while_used);
    if (!c.answers.empty()) EXPECT_EQ(link_.reply_length, c.answers.back());
    // The scans here run from port 1 upwards, so the count of tried ports is also the index of the
    // first one left alone: after {1, 2, 3} the check starts at port 4.
    for (std::size_t i = c.tried.size(); i < lines_.size(); ++i) {
      EXPECT_EQ(Requests(i), 0) << "port " << i + 1 << " was tried after an answer";
    }
  }
}

TEST_F(ExchangeTest, NoPortsLeavesAZeroedReply) {
  SetUpLines({});
  const Outcome outcome = Run(Command::kRead);
  EXPECT_EQ(outcome.no_device, 1);
  EXPECT_EQ(link_.reply_length, 0);
  // Run fills the buffer with 0xEE beforehand, so zeros can only come from the exchange itself.
  for (std::uint8_t byte : reply_) EXPECT_EQ(byte, 0);
}

TEST_F(ExchangeTest, SecondCommandGoesStraightToTheRememberedPort) {
  SetUpLines({Peer::kSilent, Peer::kMissing, Peer::kController});
  const Outcome first = Run(Command::kRead);
  ASSERT_EQ(link_.remembered_port, 3);
  EXPECT_EQ(first.answer_lengths, std::vector<int>{82});
  // Any fifth byte but 0x01 makes ReplyOf answer as to a read; the 2 serves for that.
  EXPECT_EQ(Bytes(reply_.begin(), reply_.begin() + 82),
            ReplyOf(Peer::kController, {0, 0, 0, 0, 2}));

  // The scan passed the silent first port once. The count must still be 1 after the second
  // command, which shows that the port was not asked again.
  EXPECT_EQ(Requests(0), 1);

  const Outcome second = Run(Command::kWrite);
  EXPECT_EQ(second.tried, std::vector<int>{3});
  EXPECT_EQ(second.answer_lengths, std::vector<int>{6});
  EXPECT_EQ(second.no_device, 0);
  EXPECT_EQ(link_.remembered_port, 3);
  EXPECT_EQ(Requests(2), 2);
  EXPECT_EQ(Requests(0), 1) << "the first port was tried again";
}

TEST_F(ExchangeTest, UnpluggedRememberedPortIsForgottenAndTheNextCommandScans) {
  SetUpLines({Peer::kSilent, Peer::kController});
  Run(Command::kRead);
  ASSERT_EQ(link_.remembered_port, 2);

  lines_[1]->Unplug();
  const Outcome second = Run(Command::kRead);
  // The command that finds the remembered port gone reports no device and does not scan; only the
  // next one starts again from port 1.
  EXPECT_EQ(second.tried, std::vector<int>{2});
  EXPECT_EQ(second.no_device, 1);
  EXPECT_TRUE(second.answer_lengths.empty());
  EXPECT_EQ(link_.remembered_port, 0);

  const Outcome third = Run(Command::kWrite);
  EXPECT_EQ(third.tried, (std::vector<int>{1, 2}));
  EXPECT_EQ(third.no_device, 1);
  EXPECT_EQ(link_.remembered_port, 0);
}

TEST_F(ExchangeTest, RememberedPortKeptOrForgottenByOutcome) {
  struct Case {
    std::string name;
    Peer peer;
    Command command;
    // May lie beyond the list: the case with 2 has a single port, and still counts as one try that
    // finds no device.
    int remembered_before;
    std::vector<int> answers;
    int no_device;
    int remembered_after;
  };
  const Case cases[] = {
      {"read answered", Peer::kController, Command::kRead, 1, {82}, 0, 1},
      {"write answered", Peer::kController, Command::kWrite, 1, {6}, 0, 1},
      {"read, silence", Peer::kSilent, Command::kRead, 1, {}, 1, 0},
      {"write, silence", Peer::kSilent, Command::kWrite, 1, {}, 1, 0},
      {"read, wrong checksum", Peer::kBadSum, Command::kRead, 1, {}, 1, 0},
      {"write, device gone", Peer::kUnplugged, Command::kWrite, 1, {}, 1, 0},
      {"read, number beyond the list", Peer::kController, Command::kRead, 2, {}, 1, 0},
      {"read, 35-byte echo: forgotten", Peer::kEcho, Command::kRead, 1, {}, 1, 0},
      {"read, other 35-byte frame: forgotten", Peer::kFrame35, Command::kRead, 1, {}, 1, 0},
      {"read, 6-byte frame is an answer", Peer::kFrame6, Command::kRead, 1, {6}, 0, 1},
      {"write, 80-byte echo: kept, nothing shown", Peer::kEcho, Command::kWrite, 1, {}, 0, 1},
      {"write, 82-byte frame: kept, nothing shown", Peer::kFrame82, Command::kWrite, 1, {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    link_ = LinkState{};
    SetUpLines({c.peer});
    // Comes after the reset and the set-up, so that the command starts as if an earlier one had
    // found this port.
    link_.remembered_port = c.remembered_before;
    const Outcome outcome = Run(c.command);
    EXPECT_EQ(outcome.tried, std::vector<int>{c.remembered_before}) << "no scan on a known port";
    EXPECT_EQ(outcome.answer_lengths, c.answers);
    EXPECT_EQ(outcome.no_device, c.no_device);
    EXPECT_EQ(link_.remembered_port, c.remembered_after);
  }
}

// Every port tried is recorded with the reason it gave no answer.
TEST_F(ExchangeTest, EveryPortTriedIsRecordedWithItsReason) {
  using P = Peer;
  // One peer for each way to fail, with the controller last because the scan ends at the first
  // answer.
  SetUpLines({P::kMissing, P::kUnplugged, P::kSilent, P::kEcho, P::kBadSum, P::kPartial,
              P::kBadHeader, P::kFrame35, P::kController});
  Run(Command::kRead);
  // The loop and the checks below index nine attempts, so a shorter list must stop the test here.
  ASSERT_EQ(link_.attempts.size(), 9u);
  const AttemptKind expected[] = {
      AttemptKind::kNoSuchDevice, AttemptKind::kNoSuchDevice, AttemptKind::kSilent,
      AttemptKind::kEcho,         AttemptKind::kBadChecksum,  AttemptKind::kIncomplete,
      AttemptKind::kBadHeader,    AttemptKind::kNotAnswer,    AttemptKind::kAnswer,
  };
  for (std::size_t i = 0; i < 9; ++i) {
    const PortAttempt& a = link_.attempts[i];
    SCOPED_TRACE(AttemptLine(a));
    EXPECT_EQ(a.port_number, static_cast<int>(i) + 1);
    EXPECT_EQ(a.device, lines_[i]->path);
    EXPECT_EQ(a.kind, expected[i]) << AttemptKey(a.kind);
  }
  // The numbers that let the user judge the reply.
  const PortAttempt& bad_sum = link_.attempts[4];
  const Bytes good = ReplyOf(Peer::kController, {0, 0, 0, 0, 2});
  EXPECT_EQ(bad_sum.found_sum, good[81]);
  // Raising byte 30 by one lowers the fitting checksum by one. The cast keeps the result to a
  // byte, so that 0 would turn into 255 and not -1.
  EXPECT_EQ(bad_sum.expected_sum, static_cast<std::uint8_t>(good[81] - 1));  // byte 30 ^= 1
  EXPECT_NE(AttemptReason(bad_sum).find("应为"), std::string::npos);
  EXPECT_EQ(link_.attempts[5].received, 10u);
  EXPECT_EQ(link_.attempts[5].announced, 82u);
  EXPECT_NE(AttemptReason(link_.attempts[5]).find("收到 10 字节，帧长应为 82 字节"),
            std::string::npos);
  // The 150 ms appear as 0.1 seconds.
  EXPECT_EQ(AttemptReason(link_.attempts[2]), "0.1 秒内无应答");  // the short test time-out
  EXPECT_EQ(AttemptReason(link_.attempts[0]), "设备不存在");

  // A new exchange starts a new record.
  Run(Command::kRead);
  // The first run remembered port 9, so this one tries that port alone. The old attempts are gone
  // by now, and references into them such as bad_sum must no longer be used.
  ASSERT_EQ(link_.attempts.size(), 1u);
  EXPECT_EQ(link_.attempts[0].kind, AttemptKind::kAnswer);
}

// A device that vanishes while its reply is awaited (the pty's master closed
// after the request came, as when an adapter is pulled) is named as
// disconnected at once, and the scan goes on to the next port.
TEST_F(ExchangeTest, DeviceGoneMidExchangeIsDisconnectedNotALineError) {
  SetUpLines({Peer::kSilent, Peer::kController});
  // Set after SetUpLines, which would put the short time-out back. It has to be long enough to
  // tell a disconnection noticed at once from a wait that ran out.
  link_.reply_timeout_ms = 3000;
  std::thread pull([this] {
    // Waits for the request to arrive, so that the device vanishes while its reply is awaited and
    // not before. It gives up after 300 x 10 ms, so the thread ends in any case.
    for (int i = 0; i < 300 && Requests(0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lines_[0]->Unplug();
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Run(Command::kRead);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT: leaving the test with the thread still joinable would end the
  // whole program.
  pull.join();
  // Shows that the unplugging followed a request and not the end of the waiting loop.
  ASSERT_EQ(Requests(0), 1);
  EXPECT_EQ(outcome.tried, (std::vector<int>{1, 2}));
  ASSERT_EQ(link_.attempts.size(), 2u);
  const PortAttempt& gone = link_.attempts[0];
  EXPECT_EQ(gone.kind, AttemptKind::kDisconnected) << AttemptKey(gone.kind);
  EXPECT_STREQ(AttemptKey(gone.kind), "disconnected");
  EXPECT_EQ(AttemptReason(gone), "设备已断开");
  EXPECT_EQ(link_.attempts[1].kind, AttemptKind::kAnswer);
  // Well under the 3000 ms time-out, with room for the second port's answer.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000)) << "waited for the reply time-out";
}

// The attempt names the adapter as it was before the port was opened, and
// the one line for the user carries it.
TEST(AttemptLineTest, NamesTheAdapterReadBeforeOpening) {
  PortAttempt attempt;
  attempt.port_number = 3;
  attempt.device = "/dev/ttyUSB0";
  attempt.kind = AttemptKind::kDisconnected;
  EXPECT_EQ(AttemptLine(attempt), "COM3 /dev/ttyUSB0: 设备已断开");
  // The brackets appear only when there is an adapter to name; the line above had none.
  attempt.adapter = "0403:6001 FTDI FT232R USB UART";
  EXPECT_EQ(AttemptLine(attempt), "COM3 /dev/ttyUSB0 [0403:6001 FTDI FT232R USB UART]: 设备已断开");
}

// A run without a remembered port tries the device that answered in an
// earlier run first, then the others in their usual order.
TEST_F(ExchangeTest, PreferredDeviceIsTriedFirst) {
  struct Case {
    std::string name;
    std::vector<Peer> peers;
    int preferred;  // index + 1 into the peers; 0: a device not in the list
    // A preferred port that fails is not tried a second time in its usual place: with 3 preferred
    // and silent, the order is 3, 1, 2.
    std::vector<int> tried;
    int remembered;
  };
  using P = Peer;
  const Case cases[] = {
      {"preferred answers", {P::kSilent, P::kEcho, P::kController}, 3, {3}, 3},
      {"preferred moved away: usual order", {P::kMissing, P::kController, P::kSilent}, 3,
       {3, 1, 2}, 2},
      {"preferred not in the list", {P::kMissing, P::kController}, 0, {1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    link_ = LinkState{};
    SetUpLines(c.peers);
    // Looked up after SetUpLines, because a pty's path is known only once it has been opened.
    link_.preferred_device =
        c.preferred == 0 ? "/dev/brantel-elsewhere" : lines_[c.preferred - 1]->path;
    const Outcome outcome = Run(Command::kRead);
    EXPECT_EQ(outcome.tried, c.tried);
    EXPECT_EQ(link_.remembered_port, c.remembered);
  }
  // A remembered port still goes first, whatever is preferred.
  lines_.clear();
  link_ = LinkState{};
  SetUpLines({P::kController, P::kController});
  link_.preferred_device = lines_[1]->path;
  link_.remembered_port = 1;
  // Both ports hold a controller, so the one that is tried first is also the only one tried.
  EXPECT_EQ(Run(Command::kRead).tried, std::vector<int>{1});
}

TEST_F(ExchangeTest, TraceShowsEveryFrameAndOutcome) {
  SetUpLines({Peer::kMissing, Peer::kEcho, Peer::kController});
  std::vector<std::string> lines;
  std::uint64_t now = 1000;
  // A made-up clock that moves 5 ms at each reading, so the time stamps are exact. The first
  // reading, 1005, serves as zero, and the next, 1010, is shown as 5 ms.
  FrameTrace trace([&](const std::string& line) { lines.push_back(line); },
                   [&] { return now += 5; });
  trace_ = &trace;
  Run(Command::kRead);
  // The trace is a local, so the fixture must not keep pointing at it.
  trace_ = nullptr;

  const FrameBuffer request = BuildReadFrame({0x58, 0x29, 0x06}, kNoNewCode);
  std::string request_hex;
  for (std::size_t i = 0; i < kReadFrameLength; ++i) {
    // Two hex digits and the closing zero byte fit in here.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", request[i]);
    request_hex += (i ? " " : "") + std::string(pair);
  }
  const std::string& echo = lines_[1]->path;
  const std::string& controller = lines_[2]->path;
  // One heading, one line for the missing port, and three each for the echo and the controller:
  // sent, received, outcome.
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "== read");
  EXPECT_EQ(lines[1], "     5 ms  " + lines_[0]->path + "  -- no-such-device: 设备不存在");
  EXPECT_EQ(lines[2], "    10 ms  " + echo + "  TX 35: " + request_hex);
  EXPECT_EQ(lines[3], "    15 ms  " + echo + "  RX 35: " + request_hex);
  // A search from the end that may only match at position 0 tests for a prefix, so the wording of
  // the reason is left open.
  EXPECT_EQ(lines[4].rfind("    20 ms  " + echo + "  -- echo: ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "    25 ms  " + controller + "  TX 35: " + request_hex);
  EXPECT_EQ(lines[6].rfind("    30 ms  " + controller + "  RX 82: FF 55 00 4E 3C 3C", 0), 0u)
      << lines[6];
  EXPECT_EQ(lines[7], "    35 ms  " + controller + "  -- answer: 控制器应答");
}

}  // namespace
}  // namespace brantel

/*
 * Checks how a frame is received and how a serial port behaves, without hardware. Reception first
 * runs against a simulated line, whose time moves only when the receiver waits or polls too often,
 * so end times can be compared to the millisecond. Other tests open the slave side of a
 * pseudo-terminal through SerialPort while the test plays the peer on the master side, with
 * real-time limits that leave room for a slow machine. EndOf and LengthOf turn a result into the
 * values the case tables expect.
 */
#include "link/serial_port.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/frame.h"
#include "link/port_list.h"
#include "link/wake_signal.h"
#include "port_support.h"
#include "pty_pair.h"
#include "test_support.h"

namespace brantel {
namespace {

using test::BytesWaiting;
using test::IsOk;
using test::MakeFrame;
using test::ReadWaiting;
using testing::Bytes;
using testing::Chunk;
using testing::PtyPair;
using testing::ScriptedWriter;

// The range is half-open and only `to` is cut to the size: Slice(reply, 60, 82) gives the last 22
// bytes. `from` must not lie beyond the end.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + from, bytes.begin() + std::min(to, bytes.size()));
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The two bytes after FF 55 are the length L, high byte first, counting everything behind them: L
// = 2 makes a frame of 4 + 2 = 6 bytes. The last byte brings the sum to a multiple of 256: FF + 55
// + 02 + AA = 0x200.
const Bytes kWriteReply = {0xFF, 0x55, 0x00, 0x02, 0x00, 0xAA};

// How a reception ended: a frame, a failure, or silence.
enum class End { kFrame, kError, kTimeout };

// Time-outs are kept apart from other failures, because bad bytes must end a reception at once
// while silence must run to the limit.
End EndOf(const Result<std::size_t>& received) {
  if (received) return End::kFrame;
  return received.status().code == StatusCode::kTimeout ? End::kTimeout : End::kError;
}

std::size_t LengthOf(const Result<std::size_t>& received) { return received ? *received : 0; }

Bytes ReadReply() {
  Bytes content(77);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13);
  return MakeFrame(content);  // 82 bytes
}

// ---- ReceiveFrame on a simulated clock ------------------------------------

// A line on a simulated millisecond clock: chunks arrive at given times after
// the start; waiting for input moves the clock to the next arrival or by the
// wait's bound. Busy polling (asking again and again without waiting or
// reading) is noted, and the clock nudged so that the test still ends.
class SimulatedLine : public ByteSource {
 public:
  // Times count from the start, not from the previous arrival, and must not decrease, since
  // Deliver stops at the first arrival not yet due.
  struct Arrival {
    std::uint64_t at_ms;
    Bytes bytes;
  };
  SimulatedLine(std::uint32_t start_tick, std::vector<Arrival> arrivals)
      : start_tick_(start_tick), arrivals_(std::move(arrivals)) {}

  // The cast keeps the low 32 bits, so the tick wraps: a start of 0xFFFFFF00 reads 0 after 256 ms.
  // The returned function holds `this`, so the line must outlive it.
  TickSource Ticks() {
    return [this] { return static_cast<std::uint32_t>(start_tick_ + now_); };
  }
  std::uint64_t now() const { return now_; }
  bool spun() const { return spun_; }

  int Waiting() override {
    // Counts polls since the last read or wait. From the 1001st on, each poll moves the clock by 1
    // ms, so a receiver that never waits still reaches its time-out.
    if (++idle_polls_ > 1000) {
      spun_ = true;
      ++now_;
    }
    Deliver();
    return static_cast<int>(queue_.size());
  }
  // Hands over only what an earlier Waiting has queued, as it does not call Deliver itself. With
  // 10 bytes queued and a limit of 4, 6 stay for the next read.
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override {
    idle_polls_ = 0;
    const std::size_t n = std::min<std::size_t>(limit, queue_.size());
    std::copy_n(queue_.begin(), n, buffer);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }
  void WaitForInput(std::uint32_t max_ms) override {
    idle_polls_ = 0;
    // Jumps to the next arrival or the end of the wait, whichever is first: at 150, with a bound
    // of 200 and a chunk due at 300, the clock goes to 300.
    std::uint64_t until = now_ + max_ms;
    if (next_ < arrivals_.size()) until = std::min(until, arrivals_[next_].at_ms);
    // An undelivered arrival may already be due, so the maximum keeps the clock from running
    // backwards.
    now_ = std::max(now_, until);
  }

 private:
  // Chunks that fall due together are joined in order. One due exactly now counts as arrived,
  // which the case at exactly the time-out relies on.
  void Deliver() {
    while (next_ < arrivals_.size() && arrivals_[next_].at_ms <= now_) {
      queue_.insert(queue_.end(), arrivals_[next_].bytes.begin(), arrivals_[next_].bytes.end());
      ++next_;
    }
  }

  std::uint32_t start_tick_;
  std::vector<Arrival> arrivals_;
  std::size_t next_ = 0;
  Bytes queue_;
  std::uint64_t now_ = 0;
  int idle_polls_ = 0;
  bool spun_ = false;
};

TEST(ReceiveFrameClockTest, TimesOutOnSilenceOnlyAndSurvivesTheCounterWrap) {
  const Bytes reply = ReadReply();
  struct Case {
    std::string name;
    std::uint32_t start_tick;
    std::uint32_t timeout_ms;
    std::vector<SimulatedLine::Arrival> arrivals;
    End result;
    std::size_t length;
    std::uint64_t end_ms;  // simulated time at which the result comes
  };
  // Several start ticks put the wrap inside the reception: 0xFFFFFF00 wraps after 256 ms, between
  // the chunks at 150 and 300. Time runs out only when more than the time-out has passed since the
  // last bytes: with 200 ms and a last chunk at 100, the result is due at 301. So a first chunk at
  // 200 is accepted and one at 201 is not. 0x7FFFFFFF crosses the sign bit after 1 ms, which would
  // upset a signed comparison.
  const Case cases[] = {
      {"chunks across the wrap",
       0xFFFFFF00u,
       200,
       {{150, Slice(reply, 0, 20)}, {300, Slice(reply, 20, 50)}, {450, Slice(reply, 50, 82)}},
       End::kFrame,
       82,
       450},
      {"first chunk exactly at the time-out",
       0xFFFFFFF0u,
       200,
       {{200, kWriteReply}},
       End::kFrame,
       6,
       200},
      {"first chunk just after the time-out",
       0xFFFFFFF0u,
       200,
       {{201, kWriteReply}},
       End::kTimeout,
       0,
       201},
      {"silence after a partial frame across the wrap",
       0xFFFFFF80u,
       200,
       {{100, Slice(reply, 0, 40)}},
       End::kTimeout,
       0,
       301},
      {"whole reception far longer than the time-out",
       0x7FFFFFFFu,
       100,
       {{90, Slice(reply, 0, 10)},
        {180, Slice(reply, 10, 30)},
        {270, Slice(reply, 30, 60)},
        {360, Slice(reply, 60, 82)}},
       End::kFrame,
       82,
       360},
      {"counter at its largest value at the start", 0xFFFFFFFFu, 50, {}, End::kTimeout, 0, 51},
      {"bad header after the wrap",
       0xFFFFFFFEu,
       200,
       {{10, {0xFF}}, {20, {0x54, 0x00}}},
       End::kError,
       0,
       20},
  };
  for (const Case& c : cases) {
    SimulatedLine line(c.start_tick, c.arrivals);
    FrameBuffer buffer{};
    const Result<std::size_t> received =
        ReceiveFrame(line, buffer.data(), buffer.size(), c.timeout_ms, line.Ticks());
    EXPECT_EQ(EndOf(received), c.result) << c.name;
    EXPECT_EQ(LengthOf(received), c.length) << c.name;
    // The exact end time also shows that each chunk restarts the time-out: one frame completes at
    // 360 under a limit of 100.
    EXPECT_EQ(line.now(), c.end_ms) << c.name;
    EXPECT_FALSE(line.spun()) << c.name << ": polled without waiting";
  }
}

// ---- ReceiveFrame on a pseudo-terminal ------------------------------------

TEST(ReceiveFrameTest, JudgesRepliesFromAScriptedPeer) {
  constexpr std::uint32_t kTimeout = 300;
  const Bytes reply = ReadReply();
  Bytes bad_sum = reply;
  // One flipped content bit leaves header and length intact but shifts the sum by 64, so only the
  // checksum can reject this frame.
  bad_sum[50] ^= 0x40;
  const Bytes oversize = Concat({0xFF, 0x55, 0x01, 0x00}, Bytes(150, 0x11));
  const Bytes small_frame = MakeFrame({1, 2, 3, 4, 5});  // 10 bytes

  struct Case {
    std::string name;
    std::vector<Chunk> chunks;
    std::uint32_t capacity;
    End result;
    std::size_t length;
    int min_ms;  // the result may not come earlier ...
    int max_ms;  // ... nor later than this
  };
  // A chunk's delay counts from the chunk before it: three gaps of 200 ms make 600 in all, twice
  // the time-out, yet no single gap reaches 300. The header is judged once three bytes are there,
  // so 00 FF alone ends in silence, not an error. L = 0x61 is 97, a frame of 101 bytes and one
  // over the capacity; it must be refused from the length alone, as nothing follows.
  const Case cases[] = {
      {"write reply in one chunk", {{0, kWriteReply}}, 100, End::kFrame, 6, 0, 250},
      {"read reply in chunks with gaps below the time-out",
       {{0, Slice(reply, 0, 20)},
        {200, Slice(reply, 20, 40)},
        {200, Slice(reply, 40, 60)},
        {200, Slice(reply, 60, 82)}},
       100,
       End::kFrame,
       82,
       550,
       900},
      {"header split over chunks",
       {{0, {0xFF}}, {100, {0x55, 0x00}}, {100, {0x02, 0x00, 0xAA}}},
       100,
       End::kFrame,
       6,
       150,
       500},
      {"extra bytes after the frame",
       {{0, Concat(kWriteReply, {1, 2, 3, 4, 5})}},
       100,
       End::kFrame,
       6,
       0,
       250},
      {"silence after a partial frame",
       {{0, Slice(reply, 0, 10)}},
       100,
       End::kTimeout,
       0,
       300,
       700},
      {"nothing at all", {}, 100, End::kTimeout, 0, 300, 700},
      {"two bytes are not judged yet", {{0, {0x00, 0xFF}}}, 100, End::kTimeout, 0, 300, 700},
      {"stray byte before FF 55, judged at the third byte",
       {{0, {0x00, 0xFF}}, {150, {0x55}}, {0, Slice(kWriteReply, 2, 6)}},
       100,
       End::kError,
       0,
       100,
       400},
      {"wrong checksum", {{0, bad_sum}}, 100, End::kError, 0, 0, 250},
      {"L = 0", {{0, {0xFF, 0x55, 0x00, 0x00}}}, 100, End::kError, 0, 0, 250},
      {"length beyond the buffer", {{0, oversize}}, 100, End::kError, 0, 0, 250},
      {"length beyond the buffer is judged at once",
       {{0, {0xFF, 0x55, 0x00, 0x61}}},
       100,
       End::kError,
       0,
       0,
       250},
      {"frame filling a small buffer, more bytes behind it",
       {{0, Concat(small_frame, Bytes(40, 0x77))}},
       10,
       End::kFrame,
       10,
       0,
       250},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    SerialPort port({pty.device()});
    ASSERT_TRUE(IsOk(port.Open(1, 38400)));
    // Bytes past `capacity` are a guard: nothing may be stored there.
    std::vector<std::uint8_t> buffer(c.capacity + 64, 0xCC);
    End result;
    std::size_t length;
    long long elapsed_ms;
    {
      // The time is taken before the peer's destructor runs at the end of this block, so ending
      // the writer does not count toward elapsed_ms.
      ScriptedWriter peer(pty.master(), c.chunks);
      const auto start = std::chrono::steady_clock::now();
      const Result<std::size_t> received = ReceiveFrame(port, buffer.data(), c.capacity, kTimeout);
      result = EndOf(received);
      length = LengthOf(received);
      elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_GE(elapsed_ms, c.min_ms) << c.name;
    EXPECT_LE(elapsed_ms, c.max_ms) << c.name;
    EXPECT_TRUE(std::all_of(buffer.begin() + c.capacity, buffer.end(),
                            [](std::uint8_t b) { return b == 0xCC; }))
        << c.name << ": stored beyond the buffer";
  }
}

TEST(ReceiveFrameTest, UnpluggedDeviceEndsWithErrorAtOnce) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  // Hangs up about 100 ms into the reception. No ASSERT may stand between here and the join: an
  // early return would destroy a joinable thread, which ends the program.
  std::thread unplug([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.CloseMaster();
  });
  FrameBuffer buffer{};
  const auto start = std::chrono::steady_clock::now();
  const Result<std::size_t> received = test::ReceiveReply(port, buffer, 2000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  unplug.join();
  EXPECT_EQ(EndOf(received), End::kError);
  // The limit lies well between the hang-up at about 100 ms and the time-out at 2000, so it tells
  // the two endings apart.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000)) << "waited for the time-out instead";
  EXPECT_TRUE(port.Disconnected()) << "a hung-up device is gone, not merely failing";
}

TEST(SerialPortTest, OnlyAVanishedDeviceCountsAsDisconnected) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  FrameBuffer buffer{};
  // Silence is a time-out, not a lost device.
  EXPECT_EQ(EndOf(test::ReceiveReply(port, buffer, 50)), End::kTimeout);
  EXPECT_FALSE(port.Disconnected());
  // Once the device is gone, every part of the exchange says so.
  pty.CloseMaster();
  const std::uint8_t request[] = {0xFF, 0x55, 0x00, 0x01, 0x02};
  port.Write(request, sizeof request);
  EXPECT_TRUE(port.Disconnected());
  EXPECT_EQ(port.Waiting(), -1);
  EXPECT_TRUE(port.Disconnected());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

// ---- SerialPort ------------------------------------------------------------

TEST(SerialPortTest, ClosedPortDoesNothing) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(port.IsOpen());
  port.Close();
  EXPECT_EQ(port.Write(data, sizeof data), 0u);
  // -1 means failure; 0 would mean an open port with no input waiting.
  EXPECT_EQ(port.Waiting(), -1);
  EXPECT_EQ(port.ReadSome(data, sizeof data), -1);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(pty.Receive(1, 100), Bytes()) << "a closed port sent something";
}

TEST(SerialPortTest, NumbersWithoutADeviceFailAtOnce) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  const std::string missing = "/dev/brantel-no-such-tty";
  struct Case {
    int port_number;
    std::string error_prefix;
  };
  // The list has two entries, so 0, -1, 3 and 257 have no device and the message gives the number.
  // Number 2 is listed but its path does not exist, so the message begins with the path.
  const Case cases[] = {
      {0, "port 0"}, {-1, "port -1"}, {3, "port 3"}, {257, "port 257"}, {2, missing + ": "},
  };
  for (const Case& c : cases) {
    SerialPort port({pty.device(), missing});
    const auto start = std::chrono::steady_clock::now();
    const Status opened = port.Open(c.port_number, 38400);
    EXPECT_FALSE(opened) << c.port_number;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(port.IsOpen());
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(opened.message.rfind(c.error_prefix, 0), 0u) << opened.message;
    EXPECT_EQ(opened.code, StatusCode::kMissing) << opened.message;
  }
}

TEST(SerialPortTest, PortNumbersMapOntoTheScanList) {
  std::vector<std::string> list;
  for (int i = 0; i < 300; ++i) list.push_back("/dev/x" + std::to_string(i));
  SerialPort port(list);
  // Port n is entry n - 1, and numbers end at 256. The 44 entries beyond are out of reach: 257
  // gives an empty name though the list holds /dev/x256.
  EXPECT_EQ(port.PortCount(), 256);
  EXPECT_EQ(port.DeviceName(1), "/dev/x0");
  EXPECT_EQ(port.DeviceName(256), "/dev/x255");
  EXPECT_EQ(port.DeviceName(257), "");
  EXPECT_EQ(port.DeviceName(0), "");
  SerialPort two({"/dev/a", "/dev/b"});
  EXPECT_EQ(two.PortCount(), 2);
  EXPECT_EQ(two.DeviceName(2), "/dev/b");
  EXPECT_EQ(two.DeviceName(3), "");
}

// Terminal settings belong to the device, not to a descriptor, so the pair's own slave descriptor
// shows what SerialPort has set.
speed_t SlaveSpeed(const PtyPair& pty) {
  termios tio{};
  tcgetattr(pty.slave(), &tio);
  return cfgetospeed(&tio);
}

TEST(SerialPortTest, OpenOnAnOpenPortChangesNothing) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  EXPECT_EQ(SlaveSpeed(pty), B38400);
  EXPECT_TRUE(IsOk(port.Open(1, 9600)));
  EXPECT_EQ(SlaveSpeed(pty), B38400) << "the earlier baud rate must stay";
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortTest, SetsRaw8N1AndRestoresTheOldSettingsOnClose) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
  // Starts from settings a raw port must change: line editing, echo, signals and output processing
  // on, with 7 data bits, parity and two stop bits asked for.
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_oflag |= OPOST;
  // The data bits form a field of several bits, so CSIZE is cleared first; on Linux CS8 | CS7 is
  // still CS8.
  cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
  cfsetospeed(&cooked, B9600);
  cfsetispeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
  // tcsetattr succeeds if any part of the change took effect. Reading back gives the values the
  // terminal really holds, which are what Close has to restore.
  ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);

  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  termios open{};
  ASSERT_EQ(tcgetattr(pty.slave(), &open), 0);
  EXPECT_EQ(cfgetospeed(&open), B38400);
  EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(open.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  // With VMIN and VTIME both 0, a read returns at once with whatever is there; waiting is left to
  // WaitForInput.
  EXPECT_EQ(open.c_cc[VMIN], 0);
  EXPECT_EQ(open.c_cc[VTIME], 0);

  port.Close();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
}

TEST(SerialPortTest, RefusesADeviceLockedByAnotherUser) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort first({pty.device()});
  SerialPort second({pty.device()});
  ASSERT_TRUE(IsOk(first.Open(1, 38400)));
  int exclusive = 0;
  // TIOCGEXCL reads the flag that makes later opens of the tty fail for ordinary users. The pair's
  // descriptor was open before, so it can still ask.
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1) << "the tty is not taken exclusively";
  const Status refused = second.Open(1, 38400);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message.rfind(pty.device() + ": ", 0), 0u) << refused.message;
  first.Close();
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the exclusive flag outlived the port";
  EXPECT_TRUE(IsOk(second.Open(1, 38400))) << "closing must free the device";
  second.Close();

  // Another program holding the same kind of lock.
  const int other = open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file description, so it conflicts even within one process and
  // can play another program. Both ports must be closed before the open above, which the exclusive
  // flag would otherwise block.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const Status locked = first.Open(1, 38400);
  EXPECT_FALSE(locked);
  EXPECT_EQ(locked.code, StatusCode::kBusy) << locked.message;
  close(other);
  EXPECT_TRUE(IsOk(first.Open(1, 38400)));
}

TEST(SerialPortTest, WriteDiscardsBytesThatArrivedBefore) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  ASSERT_TRUE(pty.Send({0xFF, 0x55, 0x00, 0x02, 0x00}));  // tail of an old reply
  for (int i = 0; i < 100 && BytesWaiting(port) < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Makes sure the old bytes are in the input queue before the write; otherwise the checks below
  // would say nothing about discarding.
  ASSERT_EQ(BytesWaiting(port), 5u);

  const Bytes request = {0xFF, 0x55, 0x00, 0x1F, 0x02, 0x00, 0x12};
  EXPECT_EQ(port.Write(request.data(), static_cast<std::uint32_t>(request.size())), request.size());
  EXPECT_EQ(BytesWaiting(port), 0u);
  std::uint8_t buffer[16];
  EXPECT_EQ(ReadWaiting(port, buffer, sizeof buffer), 0u);
  // Only input is discarded: the request itself must reach the peer whole.
  EXPECT_EQ(pty.Receive(request.size(), 1000), request);
}

TEST(SerialPortTest, ReadReturnsAtOnceWithWhatHasArrived) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  std::uint8_t buffer[16] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadWaiting(port, buffer, sizeof buffer), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  ASSERT_TRUE(pty.Send({10, 20, 30, 40, 50}));
  for (int i = 0; i < 100 && BytesWaiting(port) < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A limit below what is waiting takes the oldest bytes and leaves the rest: 2 of 5 now, then 3.
  EXPECT_EQ(ReadWaiting(port, buffer, 2), 2u);
  EXPECT_EQ(Bytes(buffer, buffer + 2), Bytes({10, 20}));
  EXPECT_EQ(ReadWaiting(port, buffer, sizeof buffer), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes({30, 40, 50}));
  EXPECT_EQ(ReadWaiting(port, buffer, sizeof buffer), 0u);
}

// A raised wake signal ends a wait at once, in the same poll as the input;
// cleared, the wait runs to its time-out or to the next byte again.
TEST(SerialPortTest, WakeSignalEndsAWaitForInput) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  WakeSignal wake;
  ASSERT_TRUE(wake.ok()) << wake.error();
  SerialPort port({pty.device()});
  ASSERT_TRUE(port.SetWakeSignal(&wake));
  ASSERT_TRUE(IsOk(port.Open(1, 38400)));
  using Clock = std::chrono::steady_clock;

  std::thread raiser([&wake] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Raise();
  });
  auto start = Clock::now();
  port.WaitForInput(60000);
  // The limit is far above the 100 ms until the raise and far below the 60 s wait, so a slow
  // machine passes but a missed signal does not.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  raiser.join();
  EXPECT_TRUE(wake.raised());
  // Still raised: every later wait returns at once.
  start = Clock::now();
  port.WaitForInput(60000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

  wake.Clear();
  EXPECT_FALSE(wake.raised());
  start = Clock::now();
  port.WaitForInput(150);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
  ASSERT_TRUE(pty.Send({1}));
  start = Clock::now();
  port.WaitForInput(60000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // The wait must not consume the byte that ended it.
  EXPECT_EQ(BytesWaiting(port), 1u);
  EXPECT_TRUE(port.SetWakeSignal(nullptr));
}

}  // namespace
}  // namespace brantel

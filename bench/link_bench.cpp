// Link figures on a pseudo-terminal pair:
//  (a) CPU time used while the receiver waits out a silent line for 2000 ms;
//  (b) round-trip latency of a read exchange (35-byte request, 82-byte reply)
//      against a responder thread that answers at once.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/pty_pair.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/serial_port.h"

namespace {

using brantel::testing::Bytes;
using brantel::testing::PtyPair;
using brantel::testing::PtyResponder;
using Clock = std::chrono::steady_clock;

// Sums user and system time over the whole process, so the difference between two calls also
// counts other threads that ran in between. For example, 1 s and 500000 us of one kind add 1500
// ms.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The length field, 0x004E = 78, counts the 77 payload bytes and the checksum but not the four
// header bytes: 4 + 77 + 1 = 82. The checksum is appended last because it is taken over the 81
// bytes before it.
Bytes ReadReply() {
  Bytes frame = {0xFF, 0x55, 0x00, 78};
  for (int i = 0; i < 77; ++i) frame.push_back(static_cast<std::uint8_t>(i));
  frame.push_back(brantel::Checksum(frame.data(), frame.size()));
  return frame;  // 82 bytes
}

// Answers every complete 35-byte request with the 82-byte reply.
PtyResponder::Handler Responder() {
  // The reply is built once, when the handler is made, so that work stays out of the timed rounds.
  return [reply = ReadReply()](Bytes& pending) -> Bytes {
    // A request may arrive in pieces: the partial bytes stay in `pending`, and the empty result
    // means no reply yet.
    if (pending.size() < brantel::kReadFrameLength) return {};
    // Removes one request's bytes only, so whatever came after them is kept for a later call.
    pending.erase(pending.begin(), pending.begin() + brantel::kReadFrameLength);
    return reply;
  };
}

// Takes the samples by value, so sorting leaves the caller's order alone. There must be at least
// one, as `size() - 1` would wrap on an empty vector.
void PrintPercentiles(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  // The rank is cut down to a whole index, without interpolation: with 200 samples, 0.5 * 199 =
  // 99.5 picks index 99 and 0.95 * 199 = 189.05 picks index 189.
  const auto at = [&us](double q) { return us[static_cast<std::size_t>(q * (us.size() - 1))]; };
  std::printf("%s: %zu rounds, median %.0f us, p95 %.0f us, max %.0f us\n", what, us.size(),
              at(0.5), at(0.95), us.back());
}

int SilentWait() {
  PtyPair pty;
  if (!pty.ok()) {
    std::fprintf(stderr, "%s\n", pty.error().c_str());
    return 1;
  }
  brantel::SerialPort port({pty.device()});
  if (const brantel::Status opened = port.Open(1, brantel::kBaudRate); !opened) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  brantel::FrameBuffer buffer{};
  // CPU time is read outside the wall clock's start and stop, so its span encloses the whole wait.
  const double cpu_before = CpuMs();
  const auto start = Clock::now();
  // No responder is attached to this pair, so the call is expected to end by its timeout.
  const brantel::Result<std::size_t> received = brantel::ReceiveFrame(
      port, buffer.data(), brantel::kFrameBufferSize, brantel::kReplyTimeoutMs);
  const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double cpu_ms = CpuMs() - cpu_before;
  std::printf("silent wait: %s after %.1f ms wall, %.2f ms CPU (%.3f %% of wall)\n",
              received ? "a frame" : received.message().c_str(), wall_ms, cpu_ms,
              100.0 * cpu_ms / wall_ms);
  return 0;
}

int RoundTrips() {
  constexpr int kRounds = 200;
  PtyPair pty;
  if (!pty.ok()) {
    std::fprintf(stderr, "%s\n", pty.error().c_str());
    return 1;
  }
  // Declared after `pty`, so it is destroyed first, while the pair it was given still exists.
  PtyResponder responder(pty.master(), Responder());
  brantel::SerialPort port({pty.device()});
  const brantel::FrameBuffer request =
      brantel::BuildReadFrame({0x58, 0x29, 0x06}, brantel::kNoNewCode);

  // The whole exchange on the remembered port: open, write, receive, close.
  brantel::LinkState link;
  link.remembered_port = 1;
  brantel::ExchangeHooks hooks;
  int answers = 0;
  hooks.is_answer = brantel::IsReadAnswer;
  // The exchange's own result is not looked at below, so this count is what shows whether rounds
  // were answered.
  hooks.use_answer = [&answers](const brantel::FrameBuffer&, int) { ++answers; };
  hooks.forget_on_non_answer = true;
  brantel::FrameBuffer reply{};
  std::vector<double> exchange_us;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    brantel::ExchangeFrame(port, link, request, brantel::kReadFrameLength, hooks, reply);
    exchange_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Unanswered rounds stay in the samples, so the warning tells that the percentiles include them.
  if (answers != kRounds) std::printf("warning: %d of %d exchanges answered\n", answers, kRounds);
  PrintPercentiles("read exchange (open, write, receive, close)", exchange_us);

  // Request and reply alone on a port that stays open.
  if (!port.Open(1, brantel::kBaudRate)) return 1;
  std::vector<double> io_us;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    port.Write(request.data(), brantel::kReadFrameLength);
    const brantel::Result<std::size_t> received = brantel::ReceiveFrame(
        port, reply.data(), brantel::kFrameBufferSize, brantel::kReplyTimeoutMs);
    io_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // Checked after the sample is taken, so printing does not add to that round's time. A bad
    // round is reported but still counted, and the exit code stays 0.
    if (!received || *received != 82) {
      std::printf("round %d: %s\n", i, received ? "wrong length" : received.message().c_str());
    }
  }
  port.Close();
  PrintPercentiles("write + receive on an open port", io_us);
  return 0;
}

}  // namespace

int main() {
  // Runs before RoundTrips starts its responder, whose CPU use would otherwise be counted in the
  // silent wait's process-wide figure.
  if (SilentWait() != 0) return 1;
  return RoundTrips();
}

#include "link/exchange.h"

#include <algorithm>
#include <cstring>

#include "link/port_list.h"

namespace brantel {
namespace {

enum class Attempt {
  kNotOpened,  // the port did not open; nothing to close
  kNoFrame,    // error, bad frame or silence
  kNoAnswer,   // a good frame the command does not take as its answer
  kAnswer,
};

void Trace(FrameTrace* trace, const PortAttempt& record) {
  if (trace != nullptr) trace->Outcome(record);
}

// Sends the request on the open port and receives one reply into `reply`,
// filling `record` (whose port and device are set) with the outcome.
Attempt SendAndReceive(Port& port, LinkState& link, FrameTrace* trace,
                       const FrameBuffer& request, std::size_t request_length,
                       const std::function<bool(const FrameBuffer&, int)>& is_answer,
                       FrameBuffer& reply, PortAttempt& record) {
  const std::uint32_t sent = port.Write(request.data(), static_cast<std::uint32_t>(request_length));
  if (trace != nullptr) trace->Frame(record.device, TraceDirection::kSent, request.data(), sent);
  ReceiveDetail detail;
  const Result<std::size_t> received =
      ReceiveFrame(port, reply.data(), static_cast<std::uint32_t>(reply.size()),
                   link.reply_timeout_ms, MonotonicTicks(), &detail);
  record.received = detail.received;
  record.announced = detail.announced;
  record.expected_sum = detail.expected_sum;
  record.found_sum = detail.found_sum;
  if (trace != nullptr && detail.received > 0) {
    trace->Frame(record.device, TraceDirection::kReceived, reply.data(), detail.received);
  }
  if (!received) {
    record.kind = AttemptKindOf(detail);
    if (record.kind == AttemptKind::kLineError && port.Disconnected()) {
      record.kind = AttemptKind::kDisconnected;
    }
    return Attempt::kNoFrame;
  }
  const int length = static_cast<int>(*received);
  link.reply_length = length;
  record.received = static_cast<std::uint32_t>(length);
  // Without a test of its own, a command takes every good frame.
  const bool answer = !is_answer || is_answer(reply, length);
  if (answer) {
    record.kind = AttemptKind::kAnswer;
  } else if (static_cast<std::size_t>(length) == request_length &&
             std::memcmp(reply.data(), request.data(), request_length) == 0) {
    record.kind = AttemptKind::kEcho;
  } else {
    record.kind = AttemptKind::kNotAnswer;
  }
  return answer ? Attempt::kAnswer : Attempt::kNoAnswer;
}

// Opens port `port_number`, sends the request and receives one reply into
// `reply`. Leaves the port open unless it did not open. `record` says what
// happened, for the user.
Attempt TryPort(Port& port, LinkState& link, FrameTrace* trace, int port_number,
                const FrameBuffer& request, std::size_t request_length,
                const std::function<bool(const FrameBuffer&, int)>& is_answer,
                FrameBuffer& reply, PortAttempt& record) {
  record = PortAttempt{};
  record.port_number = port_number;
  record.device = port.DeviceName(port_number);
  // Read before opening: once the adapter is pulled, the system forgets it.
  record.adapter = port.Adapter(port_number);
  record.reply_timeout_ms = link.reply_timeout_ms;
  // Nothing from a port tried earlier may linger in the reply.
  reply.fill(0);
  link.reply_length = 0;
  if (!OpenForAttempt(port, port_number, link.baud, record)) {
    Trace(trace, record);
    return Attempt::kNotOpened;
  }
  const Attempt attempt =
      SendAndReceive(port, link, trace, request, request_length, is_answer, reply, record);
  Trace(trace, record);
  return attempt;
}

void ReportNoDevice(const ExchangeHooks& hooks) {
  if (hooks.report_no_device) hooks.report_no_device();
}

void UseAnswer(const ExchangeHooks& hooks, const FrameBuffer& reply, int length) {
  if (hooks.use_answer) hooks.use_answer(reply, length);
}

}  // namespace

Status OpenForAttempt(Port& port, int port_number, int baud, PortAttempt& record) {
  Status opened = port.Open(port_number, baud);
  if (opened) return opened;
  switch (opened.code) {
    case StatusCode::kMissing:
      record.kind = AttemptKind::kNoSuchDevice;
      break;
    case StatusCode::kDenied:
      record.kind = AttemptKind::kPermissionDenied;
      break;
    case StatusCode::kBusy: {
      record.kind = AttemptKind::kBusy;
      const DeviceHolder holder = port.Holder(port_number);
      record.holder_pid = holder.pid;
      record.holder_name = holder.name;
      break;
    }
    default:
      record.kind = AttemptKind::kOpenFailed;
      break;
  }
  record.detail = opened.reason;
  return opened;
}

PortAttempt ExchangeOnOpenPort(Port& port, LinkState& link, int port_number,
                               const FrameBuffer& request, std::size_t request_length,
                               const std::function<bool(const FrameBuffer&, int)>& is_answer,
                               FrameBuffer& reply, FrameTrace* trace) {
  PortAttempt record;
  record.port_number = port_number;
  record.device = port.DeviceName(port_number);
  record.reply_timeout_ms = link.reply_timeout_ms;
  reply.fill(0);
  link.reply_length = 0;
  SendAndReceive(port, link, trace, request, std::min(request_length, request.size()), is_answer,
                 reply, record);
  Trace(trace, record);
  return record;
}

std::vector<int> ScanOrder(const Port& port, const std::string& preferred_device) {
  const int count = std::min(port.PortCount(), kMaxPorts);
  std::vector<int> order;
  int first = 0;
  if (!preferred_device.empty()) {
    for (int n = 1; n <= count && first == 0; ++n) {
      if (port.DeviceName(n) == preferred_device) first = n;
    }
  }
  if (first != 0) order.push_back(first);
  for (int n = 1; n <= count; ++n) {
    if (n != first) order.push_back(n);
  }
  return order;
}

PortAttempt ProbePort(Port& port, LinkState& link, int port_number, const FrameBuffer& request,
                      std::size_t request_length,
                      const std::function<bool(const FrameBuffer&, int)>& is_answer,
                      FrameBuffer& reply, FrameTrace* trace) {
  PortAttempt record;
  request_length = std::min(request_length, request.size());
  if (TryPort(port, link, trace, port_number, request, request_length, is_answer, reply, record) !=
      Attempt::kNotOpened) {
    port.Close();
  }
  return record;
}

void ExchangeFrame(Port& port, LinkState& link, const FrameBuffer& request,
                   std::size_t request_length, const ExchangeHooks& hooks, FrameBuffer& reply) {
  reply.fill(0);
  link.reply_length = 0;
  link.attempts.clear();
  request_length = std::min(request_length, request.size());
  if (hooks.trace != nullptr) {
    hooks.trace->Begin(request_length > kCommandAt && request[kCommandAt] == kWriteCommand ? "write" : "read");
  }

  auto try_port = [&](int port_number) {
    if (hooks.progress) hooks.progress(port_number, port.DeviceName(port_number));
    link.attempts.emplace_back();
    return TryPort(port, link, hooks.trace, port_number, request, request_length, hooks.is_answer,
                   reply, link.attempts.back());
  };

  if (link.remembered_port != 0) {
    const int port_number = link.remembered_port;
    switch (try_port(port_number)) {
      case Attempt::kNotOpened:
        link.remembered_port = 0;
        ReportNoDevice(hooks);
        return;
      case Attempt::kNoFrame:
        link.remembered_port = 0;
        ReportNoDevice(hooks);
        break;
      case Attempt::kAnswer:
        UseAnswer(hooks, reply, link.reply_length);
        break;
      case Attempt::kNoAnswer:
        // The read command cannot use another frame and gives the port up;
        // the write command keeps it and shows nothing.
        if (hooks.forget_on_non_answer) {
          link.remembered_port = 0;
          ReportNoDevice(hooks);
        }
        break;
    }
    port.Close();
    return;
  }

  // Scan from the port that answered in an earlier run, then upward from
  // port 1; the first port that answers is remembered.
  for (const int port_number : ScanOrder(port, link.preferred_device)) {
    const Attempt attempt = try_port(port_number);
    if (attempt == Attempt::kNotOpened) continue;
    if (attempt == Attempt::kAnswer) {
      UseAnswer(hooks, reply, link.reply_length);
      link.remembered_port = port_number;
      port.Close();
      return;
    }
    port.Close();
  }
  ReportNoDevice(hooks);
}

}  // namespace brantel

#include "link/exchange.h"

#include <algorithm>

#include "link/port_list.h"

namespace brantel {
namespace {

enum class Attempt {
  kNotOpened,  // the port did not open; nothing to close
  kNoFrame,    // error, bad frame or silence
  kNoAnswer,   // a good frame the command does not take as its answer
  kAnswer,
};

// Opens port `port_number`, sends the request and receives one reply into
// `reply`. Leaves the port open unless it did not open.
Attempt TryPort(Port& port, LinkState& link, int port_number, const FrameBuffer& request,
                std::size_t request_length, const ExchangeHooks& hooks, FrameBuffer& reply) {
  if (hooks.progress) hooks.progress(port_number, port.DeviceName(port_number));
  // Nothing from a port tried earlier may linger in the reply.
  reply.fill(0);
  link.reply_length = 0;
  if (!port.Open(port_number, link.baud)) return Attempt::kNotOpened;
  port.Write(request.data(), static_cast<std::uint32_t>(request_length));
  int length = 0;
  if (ReceiveFrame(port, reply.data(), static_cast<std::uint32_t>(reply.size()),
                   link.reply_timeout_ms, &length) != kFrameOk) {
    return Attempt::kNoFrame;
  }
  link.reply_length = length;
  // Without a test of its own, a command takes every good frame.
  const bool answer = !hooks.is_answer || hooks.is_answer(reply, length);
  return answer ? Attempt::kAnswer : Attempt::kNoAnswer;
}

void ReportNoDevice(const ExchangeHooks& hooks) {
  if (hooks.report_no_device) hooks.report_no_device();
}

void UseAnswer(const ExchangeHooks& hooks, const FrameBuffer& reply, int length) {
  if (hooks.use_answer) hooks.use_answer(reply, length);
}

}  // namespace

void ExchangeFrame(Port& port, LinkState& link, const FrameBuffer& request,
                   std::size_t request_length, const ExchangeHooks& hooks, FrameBuffer& reply) {
  reply.fill(0);
  link.reply_length = 0;
  request_length = std::min(request_length, request.size());

  if (link.remembered_port != 0) {
    const int port_number = link.remembered_port;
    switch (TryPort(port, link, port_number, request, request_length, hooks, reply)) {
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

  // Scan upward from port 1; the first port that answers is remembered.
  const int count = std::min(port.PortCount(), kMaxPorts);
  for (int port_number = 1; port_number <= count; ++port_number) {
    const Attempt attempt = TryPort(port, link, port_number, request, request_length, hooks, reply);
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

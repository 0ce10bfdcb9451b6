// One request/reply exchange with port discovery: the remembered port, or a
// scan from port 1 upward until a controller answers.
#ifndef BRANTEL_LINK_EXCHANGE_H_
#define BRANTEL_LINK_EXCHANGE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "link/attempt.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "link/trace.h"

namespace brantel {

struct LinkState {
  int remembered_port = 0;  // 0 = none
  int baud = kBaudRate;
  int reply_length = 0;
  std::uint32_t reply_timeout_ms = kReplyTimeoutMs;  // tests shorten it
  // The device that answered in an earlier run: a scan tries its port
  // number first, then the others in their usual order.
  std::string preferred_device;
  // Every port the last exchange tried, in order, with its outcome.
  std::vector<PortAttempt> attempts;
};

// What a command supplies to the exchange.
struct ExchangeHooks {
  // A good reply frame is an answer when this says so.
  std::function<bool(const FrameBuffer& reply, int length)> is_answer;
  // Uses an answer (while the port is still open).
  std::function<void(const FrameBuffer& reply, int length)> use_answer;
  // A good frame that is no answer, on the remembered port: forget the port
  // and report no device (read), or do nothing and keep it (write).
  bool forget_on_non_answer = false;
  std::function<void()> report_no_device;
  // Told which port is about to be tried (may be empty).
  std::function<void(int port_number, const std::string& device)> progress;
  // Where this exchange's frames and outcomes are traced (not owned; may be null).
  FrameTrace* trace = nullptr;
};

// `reply` is zeroed first and receives the reply frame. `link.attempts`
// holds every port tried afterwards.
void ExchangeFrame(Port& port, LinkState& link, const FrameBuffer& request,
                   std::size_t request_length, const ExchangeHooks& hooks,
                   FrameBuffer& reply);

// One attempt on one port, whatever the remembered port: open, send, receive,
// judge with `is_answer` (none: every good frame), close. Traced like an
// exchange, without restarting the trace's clock.
PortAttempt ProbePort(Port& port, LinkState& link, int port_number, const FrameBuffer& request,
                      std::size_t request_length,
                      const std::function<bool(const FrameBuffer&, int)>& is_answer,
                      FrameBuffer& reply, FrameTrace* trace = nullptr);

// Opens `port_number` for an attempt. When it does not open, `record` says
// why: its kind, the system's reason and, for a device another program
// holds, that program.
Status OpenForAttempt(Port& port, int port_number, int baud, PortAttempt& record);

// The same on a port the caller holds open (it stays open): send, receive,
// judge. For polling one port again and again without reopening it.
PortAttempt ExchangeOnOpenPort(Port& port, LinkState& link, int port_number,
                               const FrameBuffer& request, std::size_t request_length,
                               const std::function<bool(const FrameBuffer&, int)>& is_answer,
                               FrameBuffer& reply, FrameTrace* trace = nullptr);

// The port numbers a scan tries, in order: the preferred device's first.
std::vector<int> ScanOrder(const Port& port, const std::string& preferred_device);

}  // namespace brantel

#endif  // BRANTEL_LINK_EXCHANGE_H_

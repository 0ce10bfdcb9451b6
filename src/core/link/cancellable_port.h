// A port wrapper that lets its owner cut a running command short (the
// window does so when it closes during a command).
#ifndef BRANTEL_LINK_CANCELLABLE_PORT_H_
#define BRANTEL_LINK_CANCELLABLE_PORT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "link/wake_signal.h"

namespace brantel {

// Passes everything to the real port until Cancel(); from then on no port
// opens and an open port reports a failed status query, so a running
// exchange ends at once instead of waiting for its reply time-out. Cancel
// raises a wake signal the real port waits on together with its input, so a
// waiting command costs no wake-ups; a port that cannot wait on it is
// waited for in short slices instead.
class CancellablePort : public Port {
 public:
  explicit CancellablePort(std::unique_ptr<Port> inner);
  ~CancellablePort() override;

  void Cancel();
  void Resume();
  bool cancelled() const { return cancelled_; }
  Port& inner() { return *inner_; }

  Status Open(int port_number, int baud) override;
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  int Waiting() override;
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override;
  void WaitForInput(std::uint32_t max_ms) override;
  std::string DeviceName(int port_number) const override { return inner_->DeviceName(port_number); }
  int PortCount() const override { return inner_->PortCount(); }
  std::string Adapter(int port_number) const override { return inner_->Adapter(port_number); }
  DeviceHolder Holder(int port_number) const override { return inner_->Holder(port_number); }
  // A cancelled exchange ends on a failed status query; that is no lost device.
  bool Disconnected() const override { return !cancelled_ && inner_->Disconnected(); }

 private:
  WakeSignal wake_;  // declared before inner_, which refers to it until destroyed
  std::unique_ptr<Port> inner_;
  bool inner_wakes_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace brantel

#endif  // BRANTEL_LINK_CANCELLABLE_PORT_H_

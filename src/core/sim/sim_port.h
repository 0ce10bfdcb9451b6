// A port with a simulated controller behind it and no OS device: requests
// written to it go straight to the simulator engine, and its replies come
// back paced like a serial line (by default 38400 baud, 10 bits a byte), so
// the window's --demo and tests run the real exchange code on any system.
// It has one port, number 1, named "demo".
#ifndef BRANTEL_SIM_SIM_PORT_H_
#define BRANTEL_SIM_SIM_PORT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "sim/sim_engine.h"

namespace brantel {

// The device name the in-process port shows in the status line and trace.
inline constexpr const char* kSimPortDevice = "demo";

class SimPort : public Port {
 public:
  using Clock = SimEngine::Clock;

  // `options.byte_time` paces the line in both directions (zero: replies
  // arrive at once). Check them with ValidateSimOptions first.
  explicit SimPort(ControllerSimOptions options);
  // Another port to the controller behind `engine`, paced at `byte_time`.
  SimPort(std::shared_ptr<SimEngine> engine, std::chrono::microseconds byte_time);

  // A second line to this port's controller, with its own replies: what a
  // second user of the same device (the monitor beside the main window)
  // opens. Both lines see one set of settings and one factory code.
  std::unique_ptr<SimPort> SecondLine() const;

  Status Open(int port_number, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  // Drops any reply not yet read, then hands the bytes to the controller;
  // its reply starts once the request has crossed the line.
  std::uint32_t Write(const std::uint8_t* data, std::uint32_t count) override;
  // The reply bytes that have crossed the line by now.
  int Waiting() override;
  int ReadSome(std::uint8_t* buffer, std::uint32_t limit) override;
  // Sleeps until the next reply byte is due or `max_ms` has passed.
  void WaitForInput(std::uint32_t max_ms) override;
  std::string DeviceName(int port_number) const override;
  int PortCount() const override { return 1; }

  SimEngine& engine() { return *engine_; }
  const SimEngine& engine() const { return *engine_; }

 private:
  struct Byte {
    std::uint8_t value;
    Clock::time_point due;  // when the byte has crossed the line
  };
  std::size_t DueLocked(Clock::time_point now) const;

  const std::shared_ptr<SimEngine> engine_;  // never null
  const std::chrono::microseconds byte_time_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a write or a close
  bool open_ = false;
  std::deque<Byte> reply_;
};

}  // namespace brantel

#endif  // BRANTEL_SIM_SIM_PORT_H_

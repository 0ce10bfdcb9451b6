// A simulated charge controller on a pseudo-terminal (POSIX), for the
// simulator program and tests. It owns the master side of a pty and serves
// requests on the slave side from a thread of its own through the engine of
// sim_engine.h.
#ifndef BRANTEL_SIM_CONTROLLER_SIM_H_
#define BRANTEL_SIM_CONTROLLER_SIM_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_engine.h"

namespace brantel {

class ControllerSim {
 public:
  explicit ControllerSim(ControllerSimOptions options);
  ~ControllerSim();  // stops the thread and closes the pty
  ControllerSim(const ControllerSim&) = delete;
  ControllerSim& operator=(const ControllerSim&) = delete;

  // Validates the options, creates the pty (raw mode) and starts serving.
  Status Start();
  // Ends serving and closes the pty; safe from any thread, more than once.
  void Stop();
  bool running() const { return running_; }

  // Device path of the slave side ("/dev/pts/N"); empty before Start.
  const std::string& slave_path() const { return slave_path_; }

  // Every well-formed frame received so far, in order (tests, inspection).
  std::vector<std::vector<std::uint8_t>> ReceivedFrames() const;
  // The settings the controller holds now: its defaults, or the block of the
  // last accepted write with bytes 23..28 zero (they carried the codes).
  // And the factory code it holds now.
  ParamBlock StoredBlock() const;
  FactoryCode CurrentCode() const;

 private:
  void Serve();
  void OnTerminalEvents();
  // Whether any descriptor but our own holds the terminal open.
  bool OthersHoldTerminal() const;
  void SendPaced(const std::uint8_t* data, std::size_t count);
  void Log(const std::string& line) const;
  void CloseAll();

  ControllerSimOptions options_;
  std::string slave_path_;
  int master_fd_ = -1;
  int slave_hold_fd_ = -1;  // keeps the line open between clients (no hang-up)
  int wake_fd_[2] = {-1, -1};
  // Close events of the terminal, to see when the last client is gone (also
  // one killed with SIGKILL, whose descriptors the kernel closes).
  int watch_fd_ = -1;

  std::mutex stop_mutex_;  // serialises Start and Stop
  bool started_ = false;
  bool stopped_ = false;

  SimEngine engine_;
  // When the request now arriving began (its first byte), for pace_requests.
  std::chrono::steady_clock::time_point frame_start_{};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace brantel

#endif  // BRANTEL_SIM_CONTROLLER_SIM_H_

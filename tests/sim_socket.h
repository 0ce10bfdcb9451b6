// A port that controllers are plugged into and pulled out of, for tests and
// benchmarks of the batch station: a fixed path (a symbolic link) that points
// at a fresh simulated controller while one is plugged in, and does not exist
// in between, like an adapter whose controller was unplugged.
#ifndef BRANTEL_TESTS_SIM_SOCKET_H_
#define BRANTEL_TESTS_SIM_SOCKET_H_

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "link/frame.h"
#include "sim/controller_sim.h"

namespace brantel::test {

class SimSocket {
 public:
  SimSocket(std::filesystem::path link, ControllerSimOptions options)
      : link_(std::move(link)), options_(std::move(options)) {}
  ~SimSocket() { Unplug(); }
  SimSocket(const SimSocket&) = delete;
  SimSocket& operator=(const SimSocket&) = delete;

  const std::filesystem::path& path() const { return link_; }

  // Plugs a fresh controller in; false when it could not start.
  bool Plug() {
    Unplug();
    sim_ = std::make_unique<ControllerSim>(options_);
    if (!sim_->Start()) return false;
    std::error_code ec;
    std::filesystem::create_symlink(sim_->slave_path(), link_, ec);
    return !ec;
  }
  // Plugs a fresh controller of another kind in at the same place.
  bool Plug(ControllerSimOptions options) {
    Unplug();
    options_ = std::move(options);
    return Plug();
  }
  // Pulls the controller out; returns the frames it received.
  std::vector<std::vector<std::uint8_t>> Unplug() {
    std::error_code ec;
    std::filesystem::remove(link_, ec);
    if (!sim_) return {};
    std::vector<std::vector<std::uint8_t>> frames = sim_->ReceivedFrames();
    sim_->Stop();
    sim_.reset();
    return frames;
  }
  ControllerSim* sim() { return sim_.get(); }

 private:
  std::filesystem::path link_;
  ControllerSimOptions options_;
  std::unique_ptr<ControllerSim> sim_;
};

// Write requests among `frames` (command byte 0x01 after the header).
inline int CountWrites(const std::vector<std::vector<std::uint8_t>>& frames) {
  int writes = 0;
  for (const auto& frame : frames) {
    if (frame.size() == kWriteFrameLength && frame[4] == 0x01) ++writes;
  }
  return writes;
}

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_SIM_SOCKET_H_

// A simulated controller for the window tests, reached the way a user's
// system reaches one: over a pseudo-terminal and the real serial layer on
// POSIX, through the in-process port on Windows (wine has no terminal to
// offer a Windows program). The tests use one interface for both.
#ifndef BRANTEL_TESTS_GUI_TEST_CONTROLLER_H_
#define BRANTEL_TESTS_GUI_TEST_CONTROLLER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "base/status.h"
#include "sim/sim_engine.h"
#ifdef _WIN32
#include "sim/sim_port.h"
#else
#include "sim/controller_sim.h"
#endif

namespace brantel::testing {

class TestController {
 public:
  explicit TestController(ControllerSimOptions options)
#ifdef _WIN32
      : byte_time_(options.byte_time),
        engine_(std::make_shared<SimEngine>(std::move(options))) {
  }
#else
      : sim_(std::move(options)) {
  }
#endif

  // Validates the options and makes the controller reachable.
  Status Start() {
#ifdef _WIN32
    return ValidateSimOptions(engine_->options());
#else
    return sim_.Start();
#endif
  }

  // The scan list that reaches the controller (its one device).
  std::vector<std::string> ports() const {
#ifdef _WIN32
    return {kSimPortDevice};
#else
    return {sim_.slave_path()};
#endif
  }
  std::string device() const { return ports().front(); }

  // Makes the ports of an application state over ports(): none (the serial
  // port over that scan list) on POSIX, the in-process port on Windows.
  PortFactory port_factory() const {
#ifdef _WIN32
    return [engine = engine_, byte_time = byte_time_](ScanListSource) -> std::unique_ptr<Port> {
      return std::make_unique<SimPort>(engine, byte_time);
    };
#else
    return {};
#endif
  }
  // The same for a second user of the device (the monitor).
  DevicePortFactory device_port_factory() const {
#ifdef _WIN32
    return [engine = engine_, byte_time = byte_time_](const std::string&) -> std::unique_ptr<Port> {
      return std::make_unique<SimPort>(engine, byte_time);
    };
#else
    return {};
#endif
  }

  std::vector<std::vector<std::uint8_t>> ReceivedFrames() const {
#ifdef _WIN32
    return engine_->ReceivedFrames();
#else
    return sim_.ReceivedFrames();
#endif
  }
  ParamBlock StoredBlock() const {
#ifdef _WIN32
    return engine_->StoredBlock();
#else
    return sim_.StoredBlock();
#endif
  }
  FactoryCode CurrentCode() const {
#ifdef _WIN32
    return engine_->CurrentCode();
#else
    return sim_.CurrentCode();
#endif
  }

 private:
#ifdef _WIN32
  std::chrono::microseconds byte_time_;
  std::shared_ptr<SimEngine> engine_;
#else
  ControllerSim sim_;
#endif
};

}  // namespace brantel::testing

#endif  // BRANTEL_TESTS_GUI_TEST_CONTROLLER_H_

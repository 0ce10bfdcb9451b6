// Which controller last answered a read on each device. It stands in front
// of another observer (the commissioning log) and hands every event on, so a
// window can tell whether the page it shows fits the controller on a port
// without reading it again.
#ifndef BRANTEL_APP_CONTROLLER_SIGHTINGS_H_
#define BRANTEL_APP_CONTROLLER_SIGHTINGS_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_observer.h"
#include "controller/controller_record.h"

namespace brantel {

class ControllerSightings : public CommandObserver {
 public:
  explicit ControllerSightings(CommandObserver* next = nullptr) : next_(next) {}

  CommandObserver* next() const { return next_; }
  void set_next(CommandObserver* next) { next_ = next; }

  std::int64_t AboutToSend(const CommandEvent& event) override;
  void Trying(std::int64_t token, const std::string& device) override;
  // A read that got an answer (read, detect, verify, a copy's read) records
  // the answering controller for its device; an answer of an unknown type
  // forgets what was there.
  void Done(std::int64_t token, const CommandEvent& event) override;

  // The controller that last answered a read on `device`, if any.
  std::optional<DetectedController> LastRead(const std::string& device) const;
  // Counts recorded answers; a change tells that a command read a controller.
  std::uint64_t serial() const;

 private:
  CommandObserver* next_;
  mutable std::mutex mutex_;  // Done runs on the command's thread
  std::map<std::string, DetectedController> seen_;
  std::uint64_t serial_ = 0;
};

}  // namespace brantel

#endif  // BRANTEL_APP_CONTROLLER_SIGHTINGS_H_

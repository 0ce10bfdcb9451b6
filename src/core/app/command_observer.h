// What a device command tells an observer (the commissioning log) around each
// request: once just before the request goes out, and once when the command
// has its outcome. Kept free of any storage so the commands build without it.
#ifndef BRANTEL_APP_COMMAND_OBSERVER_H_
#define BRANTEL_APP_COMMAND_OBSERVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "link/trace.h"

namespace brantel {

struct CommandEvent {
  // Filled before the request is sent.
  std::string command;     // "write", "read", "verify", "detect"
  std::string model;       // tree label ("" when the command has none)
  std::string page_class;  // page class name ("" for read/detect)
  int type_code = 0;       // the type the request is for (0 for a read)
  std::vector<std::uint8_t> request;
  // Filled when the command is done.
  std::string device;          // device path that answered, or was last tried
  std::vector<std::uint8_t> reply;
  std::string outcome;         // the message the user saw
  bool ok = false;             // success as the command counts it
  std::string verify;          // "", "pass" or "mismatch"
  std::vector<std::string> differences;  // one line per differing setting
};

// AboutToSend's token when the record could not be written because another
// program held the log for too long: a write must not go out unrecorded.
inline constexpr std::int64_t kRecordBlocked = -2;

class CommandObserver {
 public:
  virtual ~CommandObserver() = default;
  // Just before the request goes out. The returned token comes back in Done;
  // kRecordBlocked when the log was held by another program.
  virtual std::int64_t AboutToSend(const CommandEvent& event) = 0;
  // The request is about to go out on `device` (each port a scan tries), so
  // a command killed on the way still says where it was going.
  virtual void Trying(std::int64_t token, const std::string& device) = 0;
  // The command has its outcome (also when no controller answered).
  virtual void Done(std::int64_t token, const CommandEvent& event) = 0;
};

// Where one command reports besides its CommandUi: the commissioning log
// (through its observer) and the frame trace. A front end hands each command
// its own; nothing stays attached to the session between commands. Either may
// be null.
struct CommandSinks {
  CommandObserver* observer = nullptr;
  FrameTrace* trace = nullptr;
};

// Tells `observer` (may be null) about one command: AboutToSend on
// construction, Done with the filled event on Finish (once).
class ObservedCommand {
 public:
  ObservedCommand(CommandObserver* observer, CommandEvent event);
  ~ObservedCommand() { Finish(); }
  ObservedCommand(const ObservedCommand&) = delete;
  ObservedCommand& operator=(const ObservedCommand&) = delete;
  CommandEvent& event() { return event_; }
  // The request goes out on `device` next: kept in the event and told to
  // the observer.
  void Trying(const std::string& device);
  // The record could not be made because another program held the log.
  bool blocked() const { return token_ == kRecordBlocked; }
  void Finish();

 private:
  CommandObserver* observer_;
  CommandEvent event_;
  std::int64_t token_ = 0;
  bool finished_ = false;
};

// Firmware version carried by a read reply (record A or B by its type code),
// or -1 when the reply holds no record.
int FirmwareVersion(const std::vector<std::uint8_t>& reply);

// Upper-case hex pairs without separators.
std::string HexString(const std::vector<std::uint8_t>& bytes);

}  // namespace brantel

#endif  // BRANTEL_APP_COMMAND_OBSERVER_H_

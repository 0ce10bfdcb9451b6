// The device commands, without a window. Outcomes reach the user through
// CommandUi: the window shows them in its auto-closing message box, the
// command-line tool prints them.
#ifndef BRANTEL_APP_COMMANDS_H_
#define BRANTEL_APP_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_observer.h"
#include "i18n/tr.h"
#include "link/exchange.h"
#include "link/frame.h"

namespace brantel {

inline constexpr const char* kMsgWriteOk = N_("写入成功!");
inline constexpr const char* kMsgModelMismatch = N_("硬件型号不匹配!");
inline constexpr const char* kMsgCodeMismatch = N_("厂方编码不匹配!");
inline constexpr const char* kMsgWriteFailed = N_("写入失败!");
inline constexpr const char* kMsgNoDevice = N_("未连接上设备!");

class CommandUi {
 public:
  virtual ~CommandUi() = default;
  // A device outcome (auto-closing message, 2 s). Returns when it has closed.
  virtual void ShowOutcome(const std::string& text) = 0;
  // A refused page (failed check, or a data file that could not be saved):
  // a plain message box with one OK button.
  virtual void ShowPageError(const std::string& text) = 0;
  // The read command's report, replacing the whole report (UTF-8, "\r\n").
  virtual void ShowReport(const std::string& text) = 0;
  // Which port is being tried.
  virtual void ShowProgress(int port_number, const std::string& device) = 0;
  // Why a command that got an answer did not do what was asked (a reply the
  // report cannot describe); shown beside the outcome, never instead of it.
  virtual void ShowReason(const std::string& text) = 0;
  // A side note that does not change the outcome (e.g. the answering port
  // could not be kept for the next run).
  virtual void ShowNote(const std::string& text) = 0;
};

// How a command ended, for exit codes and tests.
enum class CommandResult {
  kSuccess,        // write status 0x00, or a report shown
  kPageRefused,    // a check failed; nothing sent
  kSaveFailed,     // the data file could not be saved; nothing sent
  kNoPage,         // current_model names no entry; nothing sent
  kNoDevice,
  kRefused,        // the controller answered with a status other than 0x00
  kIgnored,        // good frame of another length on the remembered port (write)
  kUnknownType,    // a read reply whose type code has no report
  kNotRecorded,    // the log was held by another program; nothing sent
  kWrongController,  // the controller read first does not fit the page; nothing sent
};

// Why a read reply with this type code gives no report.
std::string UnknownTypeMessage(std::uint8_t type_code);

// What a write reply's status byte means: how the write ended and its
// message ("写入成功!", "硬件型号不匹配!", ...).
struct WriteStatus {
  CommandResult result = CommandResult::kRefused;
  std::string message;
};
WriteStatus WriteStatusOf(std::uint8_t status);

// The progress line of a port being tried, e.g. "正在尝试 COM3 (/dev/ttyUSB2)…".
std::string ProgressText(int port_number, const std::string& device);

// Every command starts at the line speed of the controllers and forgets the
// length of the previous reply.
void ResetLink(LinkState& link);

// The log record of a request about to go out as `command` ("read",
// "write", "detect", "verify"): the request's `length` bytes.
CommandEvent RequestEvent(const char* command, const FrameBuffer& request, std::size_t length);

// What one request brought back.
struct Answer {
  bool answered = false;   // a good frame the request's answer test takes
  bool no_device = false;  // no controller answered (told as "未连接上设备!")
  FrameBuffer reply{};     // the answer from byte 0, the rest zero
  int length = 0;
};

// Where a request goes and who hears of it. `observed` (may be null) is
// told each device tried, keeps the answer's bytes and, when no controller
// answered, "未连接上设备!" as its outcome; `ui` (may be null) shows each
// port tried and that outcome.
// With `app`, the port that answered is kept for its next run afterwards
// (a failure to keep it is a note to `ui`).
struct RequestRoute {
  Port& port;
  LinkState& link;
  ObservedCommand* observed = nullptr;
  CommandUi* ui = nullptr;
  AppState* app = nullptr;
};
// The app's own scan list, shown through `ui`.
RequestRoute ScanRoute(AppState& app, CommandUi& ui, ObservedCommand& observed);

// Sends `request` through the exchange (the remembered port, or a scan)
// and keeps the answer. `hooks` gives the answer test, what else to do with
// an answer while the port is open (may be empty), whether a good frame that
// is no answer on the remembered port forgets it (then: no device; else the
// frame is ignored, neither answered nor no device) and the trace; the rest
// is filled here.
Answer SendRequest(const RequestRoute& route, const FrameBuffer& request, std::size_t length,
                   ExchangeHooks hooks);

// Why a page whose data file failed to load is not written.
std::string LoadFailedMessage(const PageState& page);

// The write lives in app/write_flow.h.
// Each command reports to its own `sinks` (the log and the trace; either may be null).
CommandResult ReadParameters(AppState& app, CommandUi& ui, const CommandSinks& sinks);
// Adds to the log record of a read once its answer is in (the verify result).
using ReadAnnotation = std::function<void(const FrameBuffer& reply, CommandEvent& event)>;
// The read exchange without a report: on kSuccess `reply` holds the answer
// (from byte 0, the rest zero). No device is shown as ReadParameters shows it.
// `logged_as` names the command in the commissioning log ("detect", "verify").
CommandResult ReadReply(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                        FrameBuffer* reply, const char* logged_as = "read",
                        const ReadAnnotation& annotate = {});

// A read made only to look at the controller (before a write, to copy a
// pole): its request carries no new factory code (FF FF FF), since a
// controller that adopted one here would refuse the write made with the
// current code. Recorded as `logged_as`, or not at all when null.
CommandResult LookingRead(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                          FrameBuffer* reply, const char* logged_as);

}  // namespace brantel

#endif  // BRANTEL_APP_COMMANDS_H_

// The one path of a write, shared by the command line, the window and the
// batch station.
//
// Phase one (PrepareWrite) runs on the caller's thread: it checks the page
// (its data file loaded, every box in range, the page's own checks) and
// builds the request, or says why not; the caller shows a refusal. It
// shows nothing, saves nothing and opens no port: the window, the command
// line (a write and its dry run) and the batch plan all go through it.
//
// Phase two (RunWrite on the app's scan list, RunWriteOnLine on one fixed
// port) may run on a worker: it reads the controller first when a check
// needs it (before anything is saved), saves the page's data file (not in
// the batch), sends the request, reads back when asked, and tells the
// observer (the commissioning log) about each request.
#ifndef BRANTEL_APP_WRITE_FLOW_H_
#define BRANTEL_APP_WRITE_FLOW_H_

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_observer.h"
#include "app/commands.h"
#include "base/status.h"
#include "controller/controller_record.h"
#include "controller/verify.h"
#include "link/frame.h"
#include "link/param_block.h"

namespace brantel {

// What phase one built: the checked block of one page and its request.
// Only PrepareWrite makes one.
struct WriteRequest {
  std::string model;       // the tree label the write is logged under
  std::string page_class;  // the page's class name, as logged
  const PageDef* page = nullptr;  // the page the block was made on
  ParamBlock block{};     // block[0] is the type code
  FrameBuffer frame{};     // the write request
  FactoryCode current_code{};  // for the reads the write makes
};

// What phase one works on: a page, the tree label its write is logged
// under and the factory codes of the request.
struct WriteSource {
  PageState& page;
  std::string model;
  FactoryCode current_code{};
  FactoryCode new_code = kNoNewCode;
  // Whether phase two saves the page's data file first. A page whose file
  // could not be read is then refused: its values are not the user's, and
  // saving them would overwrite what the file holds. The batch saves nothing.
  bool saved = true;
};

// Why phase one refused a page: how the command ends and what the user is
// told (empty only for kNoPage, where no page was chosen to speak of).
struct WriteRefusal {
  CommandResult result = CommandResult::kPageRefused;
  std::string message;
};

// Phase one's answer: the request, or the refusal the caller shows.
struct PreparedWrite {
  std::optional<WriteRequest> request;
  WriteRefusal refusal;  // when there is no request
};

// Whether phase two reads the controller before saving and sending.
enum class WriteCheck {
  kNone,  // the controller is known already (detected just before)
  // Pages whose type code two battery kinds share (1, 5, 6): after saving,
  // the controller is read and must be of the page's battery; else nothing
  // is sent. Other pages are sent unchecked.
  kSharedTypes,
  // The controller must be of the page's type (and, for the types two
  // battery kinds share, of its battery); else nothing is saved or sent.
  kPageFits,
};

// Where the page being written came from; it decides what the controller is
// checked for first.
enum class PageSource {
  kChosen,    // picked by the user (the tree, or a model named on the command line)
  kProfile,   // a profile, which names its page: the controller must fit it
  kDetected,  // the page of the controller read just before
};
WriteCheck CheckFor(PageSource source);

struct WriteOptions {
  bool save = true;  // save the page's data file before sending
  WriteCheck check = WriteCheck::kSharedTypes;
  bool verify = false;  // read back after status 0x00 and compare
};

// How a write ended.
struct WriteResult {
  CommandResult result = CommandResult::kSuccess;
  // Why the write was refused before sending (a controller that does not fit
  // the page), or why it did not pass; empty on success.
  std::string reason;
  // The message of the write's answer ("写入成功!", "未连接上设备!", ...);
  // empty when nothing was sent.
  std::string outcome;
  // The check's read: whether it was made and what answered.
  bool checked = false;
  std::optional<DetectedController> controller;
  FrameBuffer check_reply{};
  // The read-back after status 0x00 (when verify was asked).
  bool read_back = false;
  FrameBuffer read_back_reply{};
  VerifyResult verify;
  std::vector<std::string> differences;  // one line per difference, as logged
  bool verify_asked = false;
  // Sent, answered 0x00, and (when asked) read back without difference.
  bool ok() const {
    return result == CommandResult::kSuccess &&
           (!verify_asked || (read_back && verify.ok() && differences.empty()));
  }
};

// Whether `page` is the page of the detected controller (type code, and for
// types 1, 5 and 6 the battery).
bool ControllerFits(const DetectedController& controller, const PageDef& page);

// Whether the controller that sent the read `reply` takes `request`: it is
// of the request's page; else why not, with both types.
Status CheckController(const WriteRequest& request, const FrameBuffer& reply);

// Both types, for a refusal: what is connected and what the page is for.
std::string TypeMismatchText(const std::optional<DetectedController>& controller,
                             const PageDef& page);

// What a user is told when the controller read first does not fit `page`:
// "硬件型号不匹配!" and, on the next line, both sides and that nothing was sent.
std::string WrongControllerText(const std::optional<DetectedController>& controller,
                                const PageDef& page);

// The out-of-range message of the first box on `page` whose text is outside
// its range (the message shown on leaving that box); nothing when all fit.
std::optional<std::string> FirstRangeProblem(const PageState& page);

// Phase one: the page's data file loaded (when it is to be saved), every
// box in range (the message leaving the box shows), the page's own checks;
// then the request. A refused box or file is recorded through `observer`
// (may be null) as a write that was not sent. Nothing is shown, saved or
// sent: the caller shows the refusal.
PreparedWrite PrepareWrite(const WriteSource& source, CommandObserver* observer);

// The same for `page` of `app` (the current page when null; kNoPage when
// there is none), under the app's model and codes, as the window and the
// command line write.
PreparedWrite PrepareWrite(AppState& app, PageState* page, CommandObserver* observer);

// Phase two on the app's port (the scan list, the remembered port first).
WriteResult RunWrite(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                     const WriteRequest& request, const WriteOptions& options);

// One fixed port, as the batch station drives it: nothing is shown, the
// data file is not saved and no port is remembered.
struct WriteLine {
  Port& port;
  LinkState& link;
  CommandObserver* observer = nullptr;
};
WriteResult RunWriteOnLine(WriteLine& line, const WriteRequest& request,
                           const WriteOptions& options);

// How the read-back of a verified write came out; nothing when no read-back
// was asked or the write itself failed. VerifyOutcomeText words it.
std::optional<VerifyOutcome> VerifyOutcomeOf(const WriteResult& result);

}  // namespace brantel

#endif  // BRANTEL_APP_WRITE_FLOW_H_

// The one path of a write, shared by the command line, the window and the
// batch station.
//
// Phase one (PrepareWrite) runs on the caller's thread: it checks the page
// (its data file loaded, every box in range, the page's own checks) and
// builds the request. It saves nothing and opens no port.
//
// Phase two (RunWrite on the app's scan list, RunWriteOnLine on one fixed
// port) may run on a worker: it reads the controller first when a check
// needs it (before anything is saved), saves the page's data file (not in
// the batch), sends the request, reads back when asked, and tells the
// observer (the commissioning log) about each request.
#ifndef BRANTEL_APP_WRITE_FLOW_H_
#define BRANTEL_APP_WRITE_FLOW_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "controller/controller_record.h"
#include "controller/verify.h"
#include "link/frame.h"
#include "link/param_block.h"

namespace brantel {

// What phase one built: the checked block of one page and its request.
struct WriteRequest {
  std::string model;       // the tree label the write is logged under
  std::string page_class;  // the page's class name, as logged
  const PageDef* page = nullptr;  // may be null for a block made elsewhere
  ParamBlock block{};     // block[0] is the type code
  FrameBuffer frame{};     // the write request
  FactoryCode current_code{};  // for the reads the write makes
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

// Phase one for `page` (the current page when null). Refusals are shown
// through `ui` (ShowPageError) and set `result`; nothing is saved or sent.
std::optional<WriteRequest> PrepareWrite(AppState& app, PageState* page, CommandUi& ui,
                                         const CommandSinks& sinks, CommandResult* result);

// Phase two on the app's port (the scan list, the remembered port first).
WriteResult RunWrite(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                     const WriteRequest& request, const WriteOptions& options);

// Both phases for the current page, as a one-shot command.
WriteResult WriteCurrentPage(AppState& app, CommandUi& ui, const CommandSinks& sinks,
                             const WriteOptions& options = {});

// One fixed port, as the batch station drives it: nothing is shown, the
// data file is not saved and no port is remembered.
struct WriteLine {
  Port& port;
  LinkState& link;
  CommandObserver* observer = nullptr;
  // Why a read reply does not take the request ("" when it does); the page
  // check when empty.
  std::function<std::string(const FrameBuffer& reply, int length)> check;
  // Differences between the written block and the read-back reply; the
  // page's comparison when empty.
  std::function<std::vector<std::string>(const ParamBlock& written, const FrameBuffer& reply,
                                         int length)>
      compare;
};
WriteResult RunWriteOnLine(WriteLine& line, const WriteRequest& request,
                           const WriteOptions& options);

// The window's message for a verified write that did not pass: the
// differing settings one per line, or why nothing could be compared.
// Empty when it passed or the write itself failed.
std::string VerifyFailureText(const WriteResult& result);

}  // namespace brantel

#endif  // BRANTEL_APP_WRITE_FLOW_H_

// Knowing what is connected before a write, and checking a write by reading
// it back: detect the controller, refuse a page that does not fit it before
// anything is sent, and compare every carried setting after status 0x00.
#ifndef BRANTEL_APP_CHECKED_WRITE_H_
#define BRANTEL_APP_CHECKED_WRITE_H_

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "controller/controller_record.h"
#include "controller/verify.h"

namespace brantel {

struct DetectOutcome {
  CommandResult result = CommandResult::kNoDevice;  // kSuccess when a controller answered
  // The controller, when it answered with a type code 1..10; nothing for a
  // reply of an unknown type (result still kSuccess).
  std::optional<DetectedController> controller;
  FrameBuffer reply{};  // the read reply as received
};

// Reads the connected controller and works out its type and page.
DetectOutcome DetectConnected(AppState& app, CommandUi& ui);

// Whether `page` is the page of the detected controller (type code, and for
// types 1, 5 and 6 the battery).
bool ControllerFits(const DetectedController& controller, const PageDef& page);

// Both types, for a refusal: what is connected and what the page is for.
std::string TypeMismatchText(const std::optional<DetectedController>& controller,
                             const PageDef& page);

struct VerifiedWrite {
  CommandResult result = CommandResult::kSuccess;  // the write's own result
  bool read_back = false;  // the controller answered the read after status 0x00
  VerifyResult verify;     // meaningful when read_back
  bool ok() const { return result == CommandResult::kSuccess && read_back && verify.ok(); }
};

// WriteParameters, then on status 0x00 a read of the same controller and a
// comparison of the written block with its reply.
VerifiedWrite WriteAndVerify(AppState& app, CommandUi& ui);
// The same after PrepareWrite: sends `frame` (built from the current page's
// block), then reads back and compares. The window prepares on its own
// thread and runs this on the command's worker.
VerifiedWrite SendWriteAndVerify(AppState& app, CommandUi& ui, const FrameBuffer& frame);
// The same for a write the window checked on its own thread: the worker
// saves the data file, sends, then reads back.
VerifiedWrite SaveSendAndVerify(AppState& app, CommandUi& ui, const PreparedWrite& write);

// The window's message for a verified write that did not pass: the
// differing settings one per line, or why nothing could be compared.
// Empty when it passed.
std::string VerifyFailureText(const VerifiedWrite& result);

}  // namespace brantel

#endif  // BRANTEL_APP_CHECKED_WRITE_H_

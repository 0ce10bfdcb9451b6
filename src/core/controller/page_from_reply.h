// Copying a working pole: the settings a controller holds, taken from its
// read reply into the page of its type. Only the page's shown values change;
// nothing is saved until the page is written.
#ifndef BRANTEL_CONTROLLER_PAGE_FROM_REPLY_H_
#define BRANTEL_CONTROLLER_PAGE_FROM_REPLY_H_

#include <string>
#include <vector>

#include "controller/controller_record.h"
#include "link/frame.h"
#include "pages/page_definition.h"
#include "pages/page_state.h"

namespace brantel {

// The controls of `def` that hold a setting (a block field or a tick rule)
// which the record of the page's type does not carry, in page order.
std::vector<const ControlDef*> SettingsNotCarried(const PageDef& def);

// Shows in `page` every setting the reply's record carries. The settings the
// record does not carry keep what the page shows: its edits when they pass
// the page's checks, else the block the page holds. The data file is left
// alone. Returns the settings that kept the page's values (as
// SettingsNotCarried). `page` must show the page class of the reply's
// controller (DetectController(reply)->page); anything else is the caller's
// error (std::invalid_argument).
std::vector<const ControlDef*> ShowReplyInPage(PageState& page, const FrameBuffer& reply);

// The kept settings for the user: each control's label without its colon
// (translated), or its name when it has no label; joined by "、".
std::string KeptSettingsText(const std::vector<const ControlDef*>& kept);

}  // namespace brantel

#endif  // BRANTEL_CONTROLLER_PAGE_FROM_REPLY_H_

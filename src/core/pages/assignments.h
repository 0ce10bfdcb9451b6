// Setting page controls by key and value, exactly as typing into the page
// would: the character filter and range of an edit box, the click rules of
// check boxes, drop-down items by number or text. The command line, settings
// profiles and the window's profile loading all go through these functions.
#ifndef BRANTEL_PAGES_ASSIGNMENTS_H_
#define BRANTEL_PAGES_ASSIGNMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/page_definition.h"
#include "pages/page_state.h"

namespace brantel {

// One checked value, ready to apply.
struct Assignment {
  const ControlDef* control = nullptr;
  std::string value;
  int index = -1;       // combo boxes: the item; -1 with an empty value in an editable combo
  bool ticked = false;  // check boxes
};

// Why a key or value was refused.
struct AssignmentError {
  enum class Kind {
    kUnknownKey,  // the page has no control of that id or name
    kLabel,       // the control is a text label
    kBadCheck,    // a check box value other than 1 or 0
    kNoItem,      // a drop-down has no such item
    kRefused,     // an edit box filters a character out or the number is out of range
  } kind = Kind::kUnknownKey;
  std::string key;    // as given
  std::string value;  // as given
  // Edit boxes: the page's range message ("值范围必须在0.00-20.00之间");
  // drop-downs: the list of items ("0=纯光控 1=光控+时控 …"); else empty.
  std::string range;
  // The whole explanation for the user, one or more lines without a final
  // line break.
  std::string message;
};

// The control of a page by its id ("1011") or stable name ("lamp_on_voltage").
const ControlDef* FindControl(const PageDef& def, std::string_view key);

// The value as `show` prints it and assignments take it back: an edit box's
// text, "1"/"0" for a check box, a drop-down's item number ("" for none).
std::string ShownValue(const ControlDef& control, const ControlState& state);
// The same, with a drop-down's item text instead of its number (what a
// reader sees on the page; assignments take it back too).
std::string DisplayedValue(const ControlDef& control, const ControlState& state);

// The range message of an edit box, also for a value that lies in range but
// holds a character the box filters out.
std::string RangeText(const ControlDef& control, std::string_view text);

// Checks one value against the page without changing it.
std::optional<Assignment> ParseAssignment(const PageDef& def, std::string_view key,
                                          std::string_view value, AssignmentError* error);

// Applies checked values: check boxes first, in the order given, with the
// same effects as clicking them (only when their state changes); then the
// other values in order, so later values override earlier ones and the
// effects of the clicks.
void ApplyAssignments(PageState& page, const std::vector<Assignment>& assignments);

// Checks every (key, value) pair first; on the first refusal returns it and
// leaves the page untouched, otherwise applies them all.
std::optional<AssignmentError> ApplyKeyValues(
    PageState& page, const std::vector<std::pair<std::string, std::string>>& values);

// Splits "KEY=VALUE" at the first '='; nothing when there is no '=' or no key.
std::optional<std::pair<std::string, std::string>> SplitKeyValue(const std::string& arg);

}  // namespace brantel

#endif  // BRANTEL_PAGES_ASSIGNMENTS_H_

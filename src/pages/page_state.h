// The toolkit-free state and behaviour of one parameter page: per control its
// text, ticked state, selection, enabled and visible flags, and the page's
// LoadParams / CollectParams / UpdateModeControls / check-box handlers run
// from its PageDef. The Qt page view and the command-line tool both drive a
// page through this class.
#ifndef BRANTEL_PAGES_PAGE_STATE_H_
#define BRANTEL_PAGES_PAGE_STATE_H_

#include <map>
#include <string>

#include "app/status.h"
#include "pages/page_definition.h"
#include "pages/param_block.h"
#include "pages/param_store.h"

namespace brantel {

struct ControlState {
  std::string text;    // edit boxes; the editable field of a power box
  bool checked = false;
  int selected = -1;   // combo boxes; -1 = no selection
  bool enabled = true;
  bool visible = true;
};

struct CollectResult {
  enum class Outcome {
    kSaved,        // every check passed and the block was saved
    kCheckFailed,  // `message` is the failed check's text; nothing saved
    kSaveFailed,   // checks passed but the data file could not be written;
                   // `message` says why. Nothing may be sent.
  } outcome = Outcome::kSaved;
  std::string message;
  bool ok() const { return outcome == Outcome::kSaved; }
};

class PageState {
 public:
  PageState(const PageDef& def, ParamStore& store);

  const PageDef& def() const { return *def_; }
  const ParamBlock& block() const { return block_; }
  ParamBlock& block() { return block_; }

  // The state of control `id`; ids that the page does not have are an error
  // of the caller (throws std::out_of_range).
  const ControlState& control(int id) const;
  bool Has(int id) const;

  // Marker check, defaults, data file, controls, mode switching. A store
  // failure is returned; the page then shows what the block holds.
  Status LoadParams();
  // Controls -> block, checks, save.
  CollectResult CollectParams();
  void UpdateModeControls();

  // User actions, with the same effects as in the window.
  void SetText(int id, std::string text);  // editable combo: clears its selection
  void Select(int id, int index);          // mode combo: runs UpdateModeControls
  void Click(int id);                      // check box: toggles, then its click rule

 private:
  ControlState& mut(int id);
  void FillControls();

  const PageDef* def_;
  ParamStore* store_;
  ParamBlock block_{};
  std::map<int, ControlState> controls_;
};

}  // namespace brantel

#endif  // BRANTEL_PAGES_PAGE_STATE_H_

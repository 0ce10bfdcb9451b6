// The toolkit-free state and behaviour of one parameter page: per control its
// text, ticked state, selection, enabled and visible flags, and the page's
// LoadParams / CollectParams / UpdateModeControls / check-box handlers run
// from its PageDef. The Qt page view and the command-line tool both drive a
// page through this class.
#ifndef BRANTEL_PAGES_PAGE_STATE_H_
#define BRANTEL_PAGES_PAGE_STATE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "pages/page_definition.h"
#include "link/param_block.h"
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

// The value conversions between control texts and block values.
// Voltage: the leading decimal number x 100.0, truncated toward zero; the low
// 16 bits of the result (as if wrapped modulo 2^64, so huge entries never
// overflow; infinity and NaN store 0).
std::uint16_t VoltageFromText(std::string_view text);
// Whole number: the leading decimal integer, low 16 bits.
std::uint16_t WholeFromText(std::string_view text);
// "%.2f" of raw / 100.0.
std::string VoltageText(std::uint16_t raw);

// What control `control_id` holds in `block` as its field stores it (one
// byte, or 16 bits in the field's byte order); nothing when the page keeps
// no field for that control.
std::optional<std::uint16_t> StoredValue(const PageDef& def, const ParamBlock& block,
                                         int control_id);

// Mistakes in a definition that the engine would otherwise pass over:
// block offsets beyond the 74 bytes, rules that name controls the page does
// not have, fields on controls of the wrong kind. Empty when consistent.
std::vector<std::string> DefinitionProblems(const PageDef& def);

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
  // failure is returned; the page then shows what the block holds. Byte 0
  // always ends as the page's own type code, whatever the data file held.
  Status LoadParams();
  // Shows `block` as LoadParams shows a block read from the data file (tick
  // rules, controls, mode switching) without touching the store; byte 0
  // becomes the page's own type code. Used to show what a controller holds.
  void ShowBlock(const ParamBlock& block);
  // The outcome of the last LoadParams. A page whose data file could not be
  // read must not be saved over: the file may hold the user's values.
  const Status& load_status() const { return load_status_; }
  // Controls -> block, checks, save.
  CollectResult CollectParams();
  // The same; with `save` false the block is filled and checked but the data
  // file is left alone (a dry run), and a pass reports kSaved.
  CollectResult CollectParams(bool save);
  void UpdateModeControls();

  // User actions, with the same effects as in the window.
  void SetText(int id, std::string text);  // editable combo: clears its selection
  void Select(int id, int index);          // mode combo: runs UpdateModeControls
  void Click(int id);                      // check box: toggles, then its click rule

 private:
  ControlState& mut(int id);
  void FillControls();
  void ShowLoadedBlock();

  const PageDef* def_;
  ParamStore* store_;
  ParamBlock block_{};
  Status load_status_;
  std::map<int, ControlState> controls_;
};

}  // namespace brantel

#endif  // BRANTEL_PAGES_PAGE_STATE_H_

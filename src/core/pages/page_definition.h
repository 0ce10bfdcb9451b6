// Declarative description of one product type's parameter page: its
// controls with their texts and ranges, how they lay out, which block bytes
// they fill, the defaults, the check-box and work-mode rules and the
// cross-field checks. One generic engine (page_state.h) runs every page from
// such a description; the window and the command-line tool only mirror it.
#ifndef BRANTEL_PAGES_PAGE_DEFINITION_H_
#define BRANTEL_PAGES_PAGE_DEFINITION_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "i18n/tr.h"
#include "link/param_block.h"

namespace brantel {

enum class ControlKind {
  kEdit,           // numeric edit box (NumericEdit)
  kModeCombo,      // drop-down list without an editable field (work mode)
  kEditableCombo,  // drop-down with an editable field (power level boxes)
  kCheck,          // check box that toggles itself
  kLabel,          // static text that has an id (row labels, group texts)
};

// Whether a control of this kind is a drop-down list (its value is the
// selected item's number).
inline bool IsCombo(ControlKind kind) {
  return kind == ControlKind::kModeCombo || kind == ControlKind::kEditableCombo;
}

// Numeric input kinds of an edit box; the numbers are the box's kind codes.
enum class InputKind { kNone = 0, kWhole = 1, kDecimal = 2 };

struct ControlDef {
  int id = 0;
  ControlKind kind = ControlKind::kEdit;
  std::string name;   // stable ASCII name for scripts, e.g. "lamp_on_voltage"
  std::string label;  // static text in front of the control ("开灯电压："), may be empty
  std::string text;   // the control's own text: a check box's text, a label's text
  std::string hint;   // static text after the control ("v  (建议开灯电压：5v)")
  std::string unit;   // ASCII unit for listings: "V", "min", "mA", "%", "Ah", ""
  InputKind input = InputKind::kNone;
  double min = 0;
  double max = 0;
  std::vector<std::string> items;  // combo box items, index = stored value
  bool read_only = false;
  bool initially_hidden = false;
};

// One cell of a layout row: a control (id != 0) or a plain static text.
struct Cell {
  int id = 0;
  std::string text;
  int span = 1;  // grid columns the cell covers (channel heads span two)
};

// A group box with its title and its rows, top to bottom; each row lists its
// cells left to right. Edit boxes in the basic group carry their label and
// hint in their ControlDef; the table of time segments spells every text out
// as cells (column heads, row labels).
struct GroupDef {
  std::string title;
  std::vector<std::vector<Cell>> rows;
  // true: a table whose cells line up in columns (the time segments: head
  // rows of texts, then one row per segment starting with its row label);
  // false: each row is a line of cells, each control drawn as its label,
  // the control and its hint.
  bool grid = false;
};

// How a control's value becomes block bytes and back.
enum class Codec {
  kVoltage,  // decimal text x 100.0 truncated toward zero; shown "%.2f" of v/100
  kWhole,    // decimal integer text; shown "%d"
  kIndex,    // combo selection index; no selection stores 255
};

struct FieldDef {
  int control_id = 0;
  std::uint8_t offset = 0;
  std::uint8_t width = 2;  // 1 or 2 bytes; a 1-byte field stores the low 8 bits
  ByteOrder order = ByteOrder::kLittle;
  Codec codec = Codec::kWhole;
};

// dest (16-bit LE) = src (16-bit LE) + delta, low 16 bits. Used for the
// over-charge voltage minus 20 and its copies.
struct DerivedDef {
  std::uint8_t dest = 0;
  std::uint8_t src = 0;
  int delta = 0;
};

// A byte set from check boxes: the first ticked box of `cases` gives its
// value, none ticked gives `otherwise`.
struct OptionDef {
  std::uint8_t offset = 0;
  struct Case {
    int check_id;
    std::uint8_t value;
  };
  std::vector<Case> cases;
  std::uint8_t otherwise = 0;
};

// One step of CollectParams, run in the listed order.
struct CollectStep {
  enum class Kind { kField, kDerived, kOption } kind = Kind::kField;
  FieldDef field;
  DerivedDef derived;
  OptionDef option;
};

// One default written by LoadParams after the reset, in the listed order.
// 16-bit defaults are stored low byte first.
struct DefaultDef {
  std::uint8_t offset = 0;
  std::uint8_t width = 1;
  std::uint16_t value = 0;
};

// After the data file is read: tick `check_id` when byte `offset` equals
// `value`, and show `show_ids`. Rules are applied in order; a box that no rule
// ticks stays unticked.
struct TickRule {
  int check_id = 0;
  std::uint8_t offset = 0;
  std::uint8_t value = 0;
  std::vector<int> show_ids;
};

// What a click on a check box does after the box has toggled itself.
struct ClickRule {
  int check_id = 0;
  std::vector<int> untick;            // always unticked (without running their rules)
  std::vector<int> hide_always;       // always hidden
  std::vector<int> show_when_ticked;
  std::vector<int> hide_when_ticked;
  int set_text_id = 0;                // when ticked: this edit box gets set_text
  std::string set_text;
  std::vector<int> hide_when_unticked;
};

// Work-mode switching: with one of `timed_indexes` selected the `switched`
// controls are enabled, otherwise (or with no selection) disabled. The row
// label reads kMorningRowText when `morning_index` is selected, else
// `row_text`.
struct ModeRule {
  int mode_combo_id = 1013;
  std::vector<int> timed_indexes;
  int morning_index = 4;
  std::vector<int> switched;
  int row_label_id = 0;
  std::string row_text;
};

// The row label of the last segment in the morning-light mode.
inline constexpr const char* kMorningRowText = N_("晨亮段：");

// A cross-field check on stored 16-bit LE values (units of 0.01 V). It
// applies always, or only when byte `when_offset` equals `when_value`.
struct CheckDef {
  bool conditional = false;
  std::uint8_t when_offset = 0;
  std::uint8_t when_value = 0;
  std::uint8_t lhs = 0;
  enum class Op { kLess, kGreater } op = Op::kLess;
  std::uint8_t rhs = 0;
  int rhs_plus = 0;  // fails when lhs OP (rhs + rhs_plus), in int arithmetic
  std::string message;
};

struct PageDef {
  std::string class_name;  // "UserDlg_QS_DanLu"
  int template_id = 0;     // 132
  std::uint8_t type_code = 0;
  Family family = Family::kLeadAcid;
  int width_du = 308;      // template size in dialog units
  int height_du = 277;

  std::vector<ControlDef> controls;  // every control with an id, top to bottom
  std::vector<GroupDef> groups;      // layout, top to bottom

  std::vector<DefaultDef> defaults;      // LoadParams step 2, in order
  std::vector<TickRule> tick_rules;      // LoadParams step 4
  // CollectParams step 1, in order. LoadParams fills the controls from the
  // kField steps (the order of filling does not matter).
  std::vector<CollectStep> collect;
  std::vector<CheckDef> checks;          // CollectParams step 2, in order
  ModeRule mode;
  std::vector<ClickRule> click_rules;

  // Where each control id stands in `controls`; filled by IndexControls.
  std::unordered_map<int, std::size_t> control_at;
};

// Builds `def.control_at` (once the controls are all in).
void IndexControls(PageDef& def);
// The control with this id, or nullptr.
const ControlDef* FindControlDef(const PageDef& def, int id);

// The thirteen pages in the order the main window creates them:
// UserDlg_QS_DanLu, UserDlg_QS_ShuangLu, UserDlg_QS_ShiDianHuBu,
// UserDlg_QS_JiangYa, UserDlg_QS_ShengYa, UserDlg_LD_DanLu, UserDlg_LD_JiangYa,
// UserDlg_LD_ShengYa, UserDlg_LD_ShengYaShiDianHuBu, UserDlg_LD_ShengYaDiYa,
// UserDlg_LD_ShengYaRM, UserDlg_MPPT_ShengYa, UserDlg_MPPT_ShengYaDiWen.
const std::vector<PageDef>& AllPageDefs();
// nullptr when no page has that class name.
const PageDef* FindPageDef(const std::string& class_name);

// Shared item lists.
const std::vector<std::string>& FiveModeItems();   // 纯光控 … 晨亮模式
const std::vector<std::string>& ThreeModeItems();  // 光控+时控, 晨亮模式, 调试模式
const std::vector<std::string>& PowerItems();      // 关灯 … 完全开灯

}  // namespace brantel

#endif  // BRANTEL_PAGES_PAGE_DEFINITION_H_

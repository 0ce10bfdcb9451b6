/*
 * Runs one parameter page from its definition table, turning a raw block into control states and
 * control states back into the block. LoadParams and ShowBlock reset the controls, fill block_ and
 * pass it to ShowLoadedBlock; CollectParams goes the other way, then checks the result and may
 * save it. SetText, Select and Click change the control states in between, and the block does not
 * follow until the next CollectParams. Load before collecting, because bytes that no collect step
 * covers keep what the block already held. Offsets outside the block and ids the page lacks are
 * skipped while a page runs, and DefinitionProblems is what reports them.
 */
#include "pages/page_state.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "i18n/tr.h"
#include "pages/numeric_input.h"

namespace brantel {

namespace {

// Stored for a combo box without a selection. On loading it reads back as no selection in any list
// of fewer than 256 items, because FillControls rejects an index past the end.
constexpr std::uint8_t kNoSelection = 255;

// The last byte counts too: in a 74-byte block a 16-bit value fits at offset 72 but not at 73,
// since 73 + 2 = 75.
bool InBlock(std::size_t offset, std::size_t width) {
  return width >= 1 && offset + width <= kBlockSize;
}

// Block access that ignores offsets beyond the block (a definition mistake,
// reported by DefinitionProblems) instead of running past its end.
std::uint16_t ReadValue(const ParamBlock& block, std::size_t offset, std::size_t width,
                        ByteOrder order) {
  if (!InBlock(offset, width)) return 0;
  // A single byte has no byte order, so `order` matters for 16-bit values alone.
  if (width == 1) return block[offset];
  return Get16(&block[offset], order);
}

void WriteValue(ParamBlock& block, std::size_t offset, std::size_t width, ByteOrder order,
                std::uint16_t value) {
  if (!InBlock(offset, width)) return;
  if (width == 1) {
    block[offset] = static_cast<std::uint8_t>(value & 0xFF);
  } else {
    Put16(&block[offset], value, order);
  }
}

std::uint16_t Read16Le(const ParamBlock& block, std::size_t offset) {
  return ReadValue(block, offset, 2, ByteOrder::kLittle);
}

// A selection of -1 and empty text are the starting point for everything but labels, whose text
// comes from the definition and not from the block.
ControlState InitialState(const ControlDef& def) {
  ControlState state;
  state.visible = !def.initially_hidden;
  state.enabled = true;
  state.selected = -1;
  if (def.kind == ControlKind::kLabel) state.text = def.text;
  return state;
}

}  // namespace

// "12.5" gives 1250 and "700" gives 70000 - 65536 = 4464. Truncation also exposes binary rounding:
// 0.29 * 100.0 is slightly below 29 in a double, so "0.29" stores 28.
std::uint16_t VoltageFromText(std::string_view text) {
  const double scaled = std::trunc(ParseLeadingDouble(text) * 100.0);
  if (!std::isfinite(scaled)) return 0;
  // fmod is exact, so this is the low 16 bits of the truncated number
  // whatever its size; casting a double beyond the integer range would be
  // undefined behaviour.
  double low = std::fmod(scaled, 65536.0);
  // fmod keeps the sign of its first argument, so "-1" arrives here as -100 and becomes 65436, the
  // same bits as a 16-bit -100. Without this step the cast of a negative double would be
  // undefined.
  if (low < 0) low += 65536.0;
  return static_cast<std::uint16_t>(low);
}

// Going through an unsigned type makes the wrap well defined: "65537" stores 1 and "-1" stores
// 65535.
std::uint16_t WholeFromText(std::string_view text) {
  return static_cast<std::uint16_t>(static_cast<unsigned long long>(ParseLeadingInteger(text)) &
                                    0xFFFFu);
}

std::string VoltageText(std::uint16_t raw) { return FormatFixed(raw / 100.0, 2); }

std::optional<std::uint16_t> StoredValue(const PageDef& def, const ParamBlock& block,
                                         int control_id) {
  // The first field step for the control decides. If its range lies outside the block the answer
  // is nothing, even if a later step names the same control.
  for (const CollectStep& step : def.collect) {
    if (step.kind != CollectStep::Kind::kField || step.field.control_id != control_id) continue;
    const FieldDef& f = step.field;
    if (!InBlock(f.offset, f.width)) return std::nullopt;
    return ReadValue(block, f.offset, f.width, f.order);
  }
  return std::nullopt;
}

std::vector<std::string> DefinitionProblems(const PageDef& def) {
  std::vector<std::string> problems;
  std::map<int, ControlKind> kinds;
  for (const ControlDef& c : def.controls) {
    // emplace keeps the first entry, so the later tests judge a duplicated id by the kind it was
    // first given.
    if (!kinds.emplace(c.id, c.kind).second) {
      problems.push_back("control " + std::to_string(c.id) + " defined twice");
    }
  }
  auto need = [&](int id, const std::string& where) {
    if (kinds.count(id) == 0) {
      problems.push_back(where + " names control " + std::to_string(id) +
                         " which the page does not have");
      return false;
    }
    return true;
  };
  auto need_kind = [&](int id, ControlKind kind, const std::string& where) {
    // need() runs first so that kinds[id] is reached only for an id that exists; operator[] would
    // otherwise insert it and make later lookups succeed.
    if (need(id, where) && kinds[id] != kind) {
      problems.push_back(where + ": control " + std::to_string(id) + " has the wrong kind");
    }
  };
  auto need_range = [&](std::size_t offset, std::size_t width, const std::string& where) {
    if (!InBlock(offset, width)) {
      problems.push_back(where + ": bytes " + std::to_string(offset) + ".." +
                         std::to_string(offset + width - 1) + " lie beyond the block");
    }
  };
  // Byte 0 is the type code and bytes 23..28 carry the factory codes in the
  // write frame; CollectParams writes neither.
  auto need_writable = [&](std::size_t offset, std::size_t width, const std::string& where) {
    // Tests each byte the value covers, not just its offset: a 16-bit field at 22 spills into 23
    // and is reported. One report per value is enough, hence the return.
    for (std::size_t b = offset; b < offset + width; ++b) {
      if (b == 0 || (b >= kFactoryCodeOffset && b < kFactoryCodeOffset + 6)) {
        problems.push_back(where + ": writes byte " + std::to_string(b) +
                           ", which no page may write");
        return;
      }
    }
  };

  for (const DefaultDef& d : def.defaults) {
    if (d.width != 1 && d.width != 2) problems.push_back("default: width must be 1 or 2");
    need_range(d.offset, d.width, "default");
  }
  for (const TickRule& r : def.tick_rules) {
    need_kind(r.check_id, ControlKind::kCheck, "tick rule");
    need_range(r.offset, 1, "tick rule");
    for (int id : r.show_ids) need(id, "tick rule");
  }
  for (const CollectStep& s : def.collect) {
    switch (s.kind) {
      case CollectStep::Kind::kField: {
        const FieldDef& f = s.field;
        const std::string where = "field of " + std::to_string(f.control_id);
        if (f.width != 1 && f.width != 2) problems.push_back(where + ": width must be 1 or 2");
        need_range(f.offset, f.width, where);
        need_writable(f.offset, f.width, where);
        if (need(f.control_id, where)) {
          const ControlKind kind = kinds[f.control_id];
          const bool index = f.codec == Codec::kIndex;
          // The index codec and combo boxes must go together, so a mismatch either way is a
          // problem. Check boxes and labels are named separately because with a text codec they
          // would pass that comparison.
          if (index != IsCombo(kind) || kind == ControlKind::kCheck ||
              kind == ControlKind::kLabel) {
            problems.push_back(where + ": codec does not suit the control's kind");
          }
        }
        break;
      }
      case CollectStep::Kind::kDerived:
        need_range(s.derived.dest, 2, "derived value");
        need_writable(s.derived.dest, 2, "derived value");
        // The source is merely read, so it needs a valid range but may lie in the bytes a page may
        // not write.
        need_range(s.derived.src, 2, "derived value");
        break;
      case CollectStep::Kind::kOption:
        need_range(s.option.offset, 1, "option byte");
        need_writable(s.option.offset, 1, "option byte");
        for (const OptionDef::Case& c : s.option.cases) {
          need_kind(c.check_id, ControlKind::kCheck, "option byte");
        }
        break;
    }
  }
  for (const CheckDef& c : def.checks) {
    need_range(c.lhs, 2, "check");
    need_range(c.rhs, 2, "check");
    if (c.conditional) need_range(c.when_offset, 1, "check condition");
    if (c.message.empty()) problems.push_back("check without a message");
  }
  // A mode combo id that the page lacks means the page has no mode switching. UpdateModeControls
  // returns early on the same condition, so the rest of the rule is not examined.
  if (kinds.count(def.mode.mode_combo_id) != 0) {
    need_kind(def.mode.mode_combo_id, ControlKind::kModeCombo, "mode rule");
    for (int id : def.mode.switched) need(id, "mode rule");
    if (def.mode.row_label_id != 0) {
      need_kind(def.mode.row_label_id, ControlKind::kLabel, "mode rule row label");
    }
  }
  for (const ClickRule& r : def.click_rules) {
    const std::string where = "click rule of " + std::to_string(r.check_id);
    need_kind(r.check_id, ControlKind::kCheck, where);
    for (int id : r.untick) need_kind(id, ControlKind::kCheck, where);
    for (const auto* ids :
         {&r.hide_always, &r.show_when_ticked, &r.hide_when_ticked, &r.hide_when_unticked}) {
      for (int id : *ids) need(id, where);
    }
    if (r.set_text_id != 0) need(r.set_text_id, where);
  }
  return problems;
}

// Keeps pointers to both arguments, so the definition and the store must outlive this object.
// Nothing is read here: the block is all zero until LoadParams or ShowBlock runs.
PageState::PageState(const PageDef& def, ParamStore& store) : def_(&def), store_(&store) {
  // Controls are found through the definition's index; a definition made
  // without IndexControls would silently find none.
  if (def.control_at.size() != def.controls.size()) {
    throw std::logic_error("PageState: page definition " + def.class_name + " is not indexed");
  }
  for (const ControlDef& c : def.controls) controls_[c.id] = InitialState(c);
}

const ControlState& PageState::control(int id) const {
  const auto it = controls_.find(id);
  if (it == controls_.end()) {
    throw std::out_of_range(def_->class_name + " has no control " + std::to_string(id));
  }
  return it->second;
}

bool PageState::Has(int id) const { return controls_.count(id) != 0; }

ControlState& PageState::mut(int id) {
  // The cast is sound because this method is not const, so controls_ is not const either. It
  // shares the lookup and the out_of_range exception of control().
  return const_cast<ControlState&>(static_cast<const PageState*>(this)->control(id));
}

Status PageState::LoadParams() {
  // Controls start from the template's state, so a second load shows exactly
  // what the first would have.
  for (const ControlDef& c : def_->controls) controls_[c.id] = InitialState(c);

  // Comes before the read because it creates the family directory the data file lives in. A
  // failure does not end the load: the remaining steps still run and the first error is the one
  // returned.
  Status first = store_->EnsureFamily(def_->family);

  // Zeros and defaults go in before the file is read, so a missing or short file leaves them
  // standing in the bytes it does not supply.
  block_.fill(0);
  for (const DefaultDef& d : def_->defaults) {
    // Defaults are laid down low byte first whatever the order of the field that reads them. A
    // default of 0x0102 is stored as 02 01, which a field of the opposite order shows as 0x0201.
    WriteValue(block_, d.offset, d.width, ByteOrder::kLittle, d.value);
  }
  // ReadBlock picks the data file by byte 0, so the code must be in place before the call.
  block_[0] = def_->type_code;

  Status read = store_->ReadBlock(def_->family, block_);
  if (first.ok && !read.ok) first = std::move(read);
  // A file whose byte 0 names another type would otherwise send the next save
  // into that type's file; the page's own code always wins.
  block_[0] = def_->type_code;
  ShowLoadedBlock();
  // CollectParams does not consult this status; a caller about to save has to look at
  // load_status() itself. ShowBlock leaves it unchanged.
  load_status_ = first;
  return first;
}

void PageState::ShowBlock(const ParamBlock& block) {
  for (const ControlDef& c : def_->controls) controls_[c.id] = InitialState(c);
  block_ = block;
  block_[0] = def_->type_code;
  ShowLoadedBlock();
}

// Tick rules here only tick and show, never untick or hide, so both callers reset the controls
// first. Click rules are not run.
void PageState::ShowLoadedBlock() {
  for (const TickRule& r : def_->tick_rules) {
    if (!InBlock(r.offset, 1) || block_[r.offset] != r.value || !Has(r.check_id)) continue;
    mut(r.check_id).checked = true;
    for (int id : r.show_ids) {
      if (Has(id)) mut(id).visible = true;
    }
  }
  // The order matters: UpdateModeControls reads the selection that FillControls has just set.
  FillControls();
  UpdateModeControls();
}

void PageState::FillControls() {
  for (const CollectStep& step : def_->collect) {
    // Derived values have no control of their own, and option bytes reach their check boxes
    // through the tick rules.
    if (step.kind != CollectStep::Kind::kField) continue;
    const FieldDef& f = step.field;
    if (!Has(f.control_id) || !InBlock(f.offset, f.width)) continue;
    const std::uint16_t value = ReadValue(block_, f.offset, f.width, f.order);
    ControlState& c = mut(f.control_id);
    switch (f.codec) {
      case Codec::kVoltage:
        c.text = VoltageText(value);
        break;
      case Codec::kWhole:
        c.text = std::to_string(value);
        break;
      case Codec::kIndex: {
        const ControlDef* cd = FindControlDef(*def_, f.control_id);
        // An index past the end of the list, such as a stored 255 in a list of five items, shows
        // as no selection with empty text.
        if (cd != nullptr && value < cd->items.size()) {
          c.selected = value;
          c.text = cd->items[value];
        } else {
          c.selected = -1;
          c.text.clear();
        }
        break;
      }
    }
  }
}

CollectResult PageState::CollectParams() { return CollectParams(true); }

CollectResult PageState::CollectParams(bool save) {
  // Steps run in the order listed, so a derived value sees what earlier steps wrote and a later
  // step may overwrite an earlier one. Hidden and disabled controls are collected like the others.
  // The block is changed in place and stays changed when a check or the save fails.
  for (const CollectStep& step : def_->collect) {
    switch (step.kind) {
      case CollectStep::Kind::kField: {
        const FieldDef& f = step.field;
        if (!Has(f.control_id)) break;
        const ControlState& c = control(f.control_id);
        std::uint16_t value = 0;
        switch (f.codec) {
          case Codec::kVoltage:
            value = VoltageFromText(c.text);
            break;
          case Codec::kWhole:
            value = WholeFromText(c.text);
            break;
          case Codec::kIndex:
            value = c.selected < 0 ? kNoSelection : static_cast<std::uint16_t>(c.selected & 0xFF);
            break;
        }
        WriteValue(block_, f.offset, f.width, f.order, value);
        break;
      }
      case CollectStep::Kind::kDerived: {
        const DerivedDef& d = step.derived;
        if (!InBlock(d.src, 2)) break;
        // The sum is taken as int and then cut to 16 bits: 1200 with a delta of 50 stores 1250,
        // while 5 with a delta of -10 gives -5 and stores 65531.
        const int sum = static_cast<int>(Read16Le(block_, d.src)) + d.delta;
        WriteValue(block_, d.dest, 2, ByteOrder::kLittle,
                   static_cast<std::uint16_t>(static_cast<unsigned>(sum) & 0xFFFFu));
        break;
      }
      case CollectStep::Kind::kOption: {
        const OptionDef& o = step.option;
        std::uint8_t value = o.otherwise;
        // The first ticked case in list order wins, even if several boxes are ticked. A box the
        // page lacks counts as unticked.
        for (const OptionDef::Case& c : o.cases) {
          if (Has(c.check_id) && control(c.check_id).checked) {
            value = c.value;
            break;
          }
        }
        WriteValue(block_, o.offset, 1, ByteOrder::kLittle, value);
        break;
      }
    }
  }

  // Checks read the finished block rather than the controls, so they see values after truncation
  // and wrapping, derived ones included. The first failure ends the run before anything is written
  // to the file.
  for (const CheckDef& check : def_->checks) {
    if (check.conditional &&
        (!InBlock(check.when_offset, 1) || block_[check.when_offset] != check.when_value)) {
      continue;
    }
    const int lhs = Read16Le(block_, check.lhs);
    // Computed as int so that the added margin cannot wrap: 65530 plus 10 compares as 65540, not
    // as 4.
    const int rhs = static_cast<int>(Read16Le(block_, check.rhs)) + check.rhs_plus;
    // Equality passes for both operators. With kLess, a right side of 1150 and a margin of 50, a
    // left side of 1200 passes and 1199 fails.
    const bool fails = check.op == CheckDef::Op::kLess ? lhs < rhs : lhs > rhs;
    if (fails) return {CollectResult::Outcome::kCheckFailed, Tr(check.message)};
  }

  if (save) {
    Status written = store_->WriteBlock(def_->family, block_);
    if (!written.ok) return {CollectResult::Outcome::kSaveFailed, written.message};
  }
  return {CollectResult::Outcome::kSaved, {}};
}

void PageState::UpdateModeControls() {
  const ModeRule& mode = def_->mode;
  if (!Has(mode.mode_combo_id)) return;
  const int selected = control(mode.mode_combo_id).selected;
  bool timed = false;
  // The test for selected >= 0 keeps "no selection" from matching a -1 in the list, so without a
  // selection the switched controls are disabled.
  for (int index : mode.timed_indexes) timed = timed || (selected >= 0 && index == selected);
  for (int id : mode.switched) {
    if (Has(id)) mut(id).enabled = timed;
  }
  if (mode.row_label_id != 0 && Has(mode.row_label_id)) {
    // The same guard applies here: a morning_index of -1 does not match an empty selection, and
    // the label then takes the rule's ordinary row text.
    mut(mode.row_label_id).text =
        selected >= 0 && selected == mode.morning_index ? kMorningRowText : mode.row_text;
  }
}

void PageState::SetText(int id, std::string text) {
  ControlState& c = mut(id);
  const ControlDef* cd = FindControlDef(*def_, id);
  if (cd != nullptr && cd->kind == ControlKind::kModeCombo) {
    // A drop-down list has no field to type into: its text is always that of
    // its selection, so a text picks the item that reads exactly so, or none.
    int index = -1;
    // The scan does not stop at a match, so among items with identical text the last one is
    // selected.
    for (std::size_t i = 0; i < cd->items.size(); ++i) {
      if (cd->items[i] == text) index = static_cast<int>(i);
    }
    // Going through Select keeps text and selection in step and reruns the mode switching when
    // this is the page's mode combo.
    Select(id, index);
    return;
  }
  c.text = std::move(text);
  // Typing into the field of a drop-down clears its selection.
  if (cd != nullptr && cd->kind == ControlKind::kEditableCombo) c.selected = -1;
}

void PageState::Select(int id, int index) {
  ControlState& c = mut(id);
  const ControlDef* cd = FindControlDef(*def_, id);
  if (cd == nullptr || !IsCombo(cd->kind)) {
    throw std::invalid_argument(def_->class_name + ": control " + std::to_string(id) +
                                " is no combo box");
  }
  // Like a combo box told to select an index it does not have: no selection.
  if (index >= 0 && static_cast<std::size_t>(index) < cd->items.size()) {
    c.selected = index;
    c.text = cd->items[static_cast<std::size_t>(index)];
  } else {
    c.selected = -1;
    c.text.clear();
  }
  // Runs after the new selection is stored, since UpdateModeControls reads it from the control. An
  // index that cleared the selection also gets here and disables the timed controls.
  if (id == def_->mode.mode_combo_id) UpdateModeControls();
}

void PageState::Click(int id) {
  // This reference stays valid through the calls to mut() below, which look entries up and never
  // insert or erase.
  ControlState& box = mut(id);
  const ControlDef* cd = FindControlDef(*def_, id);
  if (cd == nullptr || cd->kind != ControlKind::kCheck) {
    throw std::invalid_argument(def_->class_name + ": control " + std::to_string(id) +
                                " is no check box");
  }
  box.checked = !box.checked;
  for (const ClickRule& rule : def_->click_rules) {
    if (rule.check_id != id) continue;
    // Unticking another box runs none of that box's own rules.
    for (int other : rule.untick) {
      if (Has(other)) mut(other).checked = false;
    }
    // The order of these lists settles conflicts. A control in both hide_always and
    // show_when_ticked ends up visible when the box is ticked and hidden when it is not;
    // hide_when_ticked comes last and overrides show_when_ticked.
    for (int other : rule.hide_always) {
      if (Has(other)) mut(other).visible = false;
    }
    if (box.checked) {
      for (int other : rule.show_when_ticked) {
        if (Has(other)) mut(other).visible = true;
      }
      if (rule.set_text_id != 0 && Has(rule.set_text_id)) {
        mut(rule.set_text_id).text = rule.set_text;
      }
      for (int other : rule.hide_when_ticked) {
        if (Has(other)) mut(other).visible = false;
      }
    } else {
      for (int other : rule.hide_when_unticked) {
        if (Has(other)) mut(other).visible = false;
      }
    }
    // Only the first rule for a box takes effect, so everything a click should do belongs in one
    // rule.
    break;
  }
}

}  // namespace brantel

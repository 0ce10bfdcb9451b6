/*
 * Turns key and value texts into changes on a page's controls. ApplyKeyValues runs each pair
 * through ParseAssignment, which finds the control and checks the value by its kind, and only then
 * hands the whole list to ApplyAssignments, so a refused pair leaves the page as it was. An
 * Assignment points into the PageDef it was parsed against, so that definition must outlive it.
 */
#include "pages/assignments.h"

#include <cstddef>

#include "i18n/tr.h"
#include "pages/numeric_input.h"

namespace brantel {

namespace {

// One character of a UTF-8 text: its code point and its bytes. A broken
// sequence gives U+FFFD for its first byte, which no numeric box accepts.
struct Utf8Char {
  char32_t code;
  std::string bytes;
};

std::vector<Utf8Char> SplitUtf8(std::string_view text) {
  std::vector<Utf8Char> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80             ? 0
                              : (lead & 0xE0) == 0xC0 ? 1
                              : (lead & 0xF0) == 0xE0 ? 2
                              : (lead & 0xF8) == 0xF0 ? 3
                                                      : 4;  // not a lead byte
    // These defaults stand for a broken or cut-off sequence: one byte is consumed and decoding
    // resumes at the next, so the loop moves on whatever the input.
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (extra == 0) {
      code = lead;
    } else if (extra <= 3 && i + extra < text.size()) {
      // The shift keeps just the lead byte's payload bits: for 0xE4, extra is 2, the mask is 0x0F
      // and cp starts at 4. Each continuation byte then adds six bits.
      char32_t cp = lead & (0x3F >> extra);
      bool ok = true;
      for (std::size_t k = 1; k <= extra && ok; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
      }
      if (ok) {
        code = cp;
        length = extra + 1;
      }
    }
    chars.push_back({code, std::string(text.substr(i, length))});
    i += length;
  }
  return chars;
}

// Whether every character of `text`, typed one after the other into an empty
// box, gets through the box's filter.
bool TypesThrough(InputKind kind, std::string_view text) {
  // Holds the characters accepted so far, since the filter judges each new one against the text
  // before it. An empty text passes without being asked about.
  std::string typed;
  for (const Utf8Char& ch : SplitUtf8(text)) {
    if (!AcceptsChar(kind, typed, ch.code)) return false;
    typed += ch.bytes;
  }
  return true;
}

// Gives the choices for a refusal message as index=text pairs, such as "0=Off 1=On"; the indexes
// are the ones ParseAssignment accepts as values.
std::string ItemList(const ControlDef& c) {
  std::string list;
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    if (i > 0) list += ' ';
    list += std::to_string(i) + "=" + Tr(c.items[i]);
  }
  return list;
}

}  // namespace

// A key matches either the name or the decimal id, and the first match in definition order wins.
// The result points into def.controls.
const ControlDef* FindControl(const PageDef& def, std::string_view key) {
  for (const ControlDef& c : def.controls) {
    if (c.name == key || std::to_string(c.id) == key) return &c;
  }
  return nullptr;
}

// Combos give their index, not their text, and an empty string when nothing is selected.
std::string ShownValue(const ControlDef& c, const ControlState& s) {
  if (c.kind == ControlKind::kCheck) return s.checked ? "1" : "0";
  if (IsCombo(c.kind)) return s.selected < 0 ? "" : std::to_string(s.selected);
  return s.text;
}

std::string DisplayedValue(const ControlDef& c, const ControlState& s) {
  if (IsCombo(c.kind)) {
    // The upper bound matters as well: an index beyond the item list shows as empty rather than
    // reading past its end.
    return s.selected >= 0 && static_cast<std::size_t>(s.selected) < c.items.size()
               ? c.items[static_cast<std::size_t>(s.selected)]
               : std::string();
  }
  return ShownValue(c, s);
}

// When the text itself breaks no range, as when only the character filter refused it, the message
// is drawn out with a value one above the maximum: 251 for a maximum of 250.
std::string RangeText(const ControlDef& c, std::string_view text) {
  if (std::optional<std::string> message = RangeMessage(c.input, c.min, c.max, text)) {
    return *message;
  }
  return RangeMessage(c.input, c.min, c.max, FormatFixed(c.max + 1, 0)).value_or("");
}

std::optional<Assignment> ParseAssignment(const PageDef& def, std::string_view key,
                                          std::string_view value, AssignmentError* error) {
  AssignmentError refusal;
  refusal.key = std::string(key);
  refusal.value = std::string(value);
  // Moves the refusal out, so the key, value and range must be filled in before the call. A null
  // error pointer just drops the details.
  auto refuse = [&](AssignmentError::Kind kind, std::string message) -> std::optional<Assignment> {
    refusal.kind = kind;
    refusal.message = std::move(message);
    if (error != nullptr) *error = std::move(refusal);
    return std::nullopt;
  };

  Assignment a{FindControl(def, key), std::string(value)};
  if (a.control == nullptr) {
    return refuse(AssignmentError::Kind::kUnknownKey,
                  Format(Tr("页面 %s 没有控件 %s（'brantel-cli fields MODEL' 列出所有控件）"),
                         {def.class_name, std::string(key)}));
  }
  const ControlDef& c = *a.control;
  const std::string who = Format(Tr("控件 %s (%s)"), {std::to_string(c.id), c.name});
  switch (c.kind) {
    case ControlKind::kLabel:
      return refuse(AssignmentError::Kind::kLabel, Format(Tr("%s 是文字标签，不能设置"), {who}));
    case ControlKind::kCheck:
      if (a.value != "1" && a.value != "0") {
        return refuse(AssignmentError::Kind::kBadCheck,
                      Format(Tr("%s 是复选框，值须为 1 或 0"), {who}));
      }
      a.ticked = a.value == "1";
      return a;
    case ControlKind::kModeCombo:
    case ControlKind::kEditableCombo: {
      // At most three digits keeps stoi far from overflow. A number at or past the item count is
      // not refused yet: with four items, "300" goes on to the text match below, while "2" picks
      // the third item whatever the texts say.
      const bool digits = !a.value.empty() && a.value.size() <= 3 &&
                          a.value.find_first_not_of("0123456789") == std::string::npos;
      if (digits && std::stoi(a.value) < static_cast<int>(c.items.size())) {
        a.index = std::stoi(a.value);
        return a;
      }
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        // Either the stored item text or its English form selects the item.
        if (c.items[i] == a.value || ToEnglish(c.items[i].c_str()) == a.value) {
          a.index = static_cast<int>(i);
          return a;
        }
      }
      // Clearing the typed field of an editable drop-down leaves it without a
      // selection, as the page shows a box whose stored value is no item.
      if (a.value.empty() && c.kind == ControlKind::kEditableCombo) return a;
      refusal.range = ItemList(c);
      return refuse(AssignmentError::Kind::kNoItem,
                    Format(Tr("%s 没有选项 \"%s\"；可选: %s"), {who, a.value, refusal.range}));
    }
    case ControlKind::kEdit:
      // Read-only and disabled boxes may be set too: scripts reach every
      // value the block holds.
      if (!TypesThrough(c.input, a.value) || RangeMessage(c.input, c.min, c.max, a.value)) {
        refusal.range = RangeText(c, a.value);
        return refuse(AssignmentError::Kind::kRefused,
                      refusal.range + "\n" + Format(Tr("%s 不接受 \"%s\""), {who, a.value}));
      }
      return a;
  }
  // Reached only by a control kind that none of the cases handles.
  return refuse(AssignmentError::Kind::kUnknownKey, Format(Tr("%s 不能设置"), {who}));
}

void ApplyAssignments(PageState& page, const std::vector<Assignment>& assignments) {
  // Check boxes first, like clicks: their rules may hide, show or fill
  // other controls, which the later values then override.
  for (const Assignment& a : assignments) {
    if (a.control->kind != ControlKind::kCheck) continue;
    // Clicks only on a difference, reading the state afresh for each box, so changes made by
    // earlier clicks count.
    if (page.control(a.control->id).checked != a.ticked) page.Click(a.control->id);
  }
  for (const Assignment& a : assignments) {
    if (a.control->kind == ControlKind::kCheck) continue;
    // A combo without an index is the cleared editable field from ParseAssignment, so its empty
    // text is set instead. Assignments run in list order, so for a repeated key the last value
    // stands.
    if (IsCombo(a.control->kind) && a.index >= 0) {
      page.Select(a.control->id, a.index);
    } else {
      page.SetText(a.control->id, a.value);
    }
  }
}

// Returns nothing on success, otherwise the first refusal; later pairs are then not looked at.
std::optional<AssignmentError> ApplyKeyValues(
    PageState& page, const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<Assignment> assignments;
  for (const auto& [key, value] : values) {
    AssignmentError error;
    std::optional<Assignment> a = ParseAssignment(page.def(), key, value, &error);
    if (!a) return error;
    assignments.push_back(std::move(*a));
  }
  ApplyAssignments(page, assignments);
  return std::nullopt;
}

// Splits at the first '=', so "a=b=c" gives "a" and "b=c", and "a=" gives an empty value. A
// missing '=' or an empty key yields nothing.
std::optional<std::pair<std::string, std::string>> SplitKeyValue(const std::string& arg) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return std::make_pair(arg.substr(0, eq), arg.substr(eq + 1));
}

}  // namespace brantel

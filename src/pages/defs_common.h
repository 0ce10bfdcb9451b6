// Small builders shared by the page definitions, so that each definition
// reads as a table of its page.
#ifndef BRANTEL_PAGES_DEFS_COMMON_H_
#define BRANTEL_PAGES_DEFS_COMMON_H_

#include <string>
#include <utility>
#include <vector>

#include "pages/page_definition.h"

namespace brantel::defs {

inline ControlDef VoltageEdit(int id, std::string name, std::string label, std::string hint,
                              double min, double max) {
  ControlDef c;
  c.id = id;
  c.kind = ControlKind::kEdit;
  c.name = std::move(name);
  c.label = std::move(label);
  c.hint = std::move(hint);
  c.unit = "V";
  c.input = InputKind::kDecimal;
  c.min = min;
  c.max = max;
  return c;
}

inline ControlDef WholeEdit(int id, std::string name, std::string label, std::string hint,
                            std::string unit, double min, double max) {
  ControlDef c;
  c.id = id;
  c.kind = ControlKind::kEdit;
  c.name = std::move(name);
  c.label = std::move(label);
  c.hint = std::move(hint);
  c.unit = std::move(unit);
  c.input = InputKind::kWhole;
  c.min = min;
  c.max = max;
  return c;
}

// The work-mode drop-down list, control 1013.
inline ControlDef ModeCombo(const std::vector<std::string>& items) {
  ControlDef c;
  c.id = 1013;
  c.kind = ControlKind::kModeCombo;
  c.name = "work_mode";
  c.label = "工作模式：";
  c.items = items;
  return c;
}

// A segment power box: drop-down with an editable field, the five power items.
inline ControlDef PowerCombo(int id, std::string name) {
  ControlDef c;
  c.id = id;
  c.kind = ControlKind::kEditableCombo;
  c.name = std::move(name);
  c.items = PowerItems();
  return c;
}

inline ControlDef CheckBox(int id, std::string name, std::string label, std::string text) {
  ControlDef c;
  c.id = id;
  c.kind = ControlKind::kCheck;
  c.name = std::move(name);
  c.label = std::move(label);
  c.text = std::move(text);
  return c;
}

inline ControlDef Label(int id, std::string name, std::string text, bool hidden = false) {
  ControlDef c;
  c.id = id;
  c.kind = ControlKind::kLabel;
  c.name = std::move(name);
  c.text = std::move(text);
  c.initially_hidden = hidden;
  return c;
}

inline ControlDef Hidden(ControlDef c) {
  c.initially_hidden = true;
  return c;
}

inline CollectStep Field(int control_id, std::uint8_t offset, std::uint8_t width, ByteOrder order,
                         Codec codec) {
  CollectStep s;
  s.kind = CollectStep::Kind::kField;
  s.field = FieldDef{control_id, offset, width, order, codec};
  return s;
}
inline CollectStep Voltage(int control_id, std::uint8_t offset) {
  return Field(control_id, offset, 2, ByteOrder::kLittle, Codec::kVoltage);
}
inline CollectStep Index(int control_id, std::uint8_t offset) {
  return Field(control_id, offset, 1, ByteOrder::kLittle, Codec::kIndex);
}
inline CollectStep Byte(int control_id, std::uint8_t offset) {
  return Field(control_id, offset, 1, ByteOrder::kLittle, Codec::kWhole);
}
inline CollectStep Whole16(int control_id, std::uint8_t offset, ByteOrder order) {
  return Field(control_id, offset, 2, order, Codec::kWhole);
}
inline CollectStep Derived(std::uint8_t dest, std::uint8_t src, int delta) {
  CollectStep s;
  s.kind = CollectStep::Kind::kDerived;
  s.derived = DerivedDef{dest, src, delta};
  return s;
}
inline CollectStep Option(std::uint8_t offset, std::vector<OptionDef::Case> cases,
                          std::uint8_t otherwise) {
  CollectStep s;
  s.kind = CollectStep::Kind::kOption;
  s.option.offset = offset;
  s.option.cases = std::move(cases);
  s.option.otherwise = otherwise;
  return s;
}

inline DefaultDef Default8(std::uint8_t offset, std::uint8_t value) {
  return DefaultDef{offset, 1, value};
}
inline DefaultDef Default16(std::uint8_t offset, std::uint16_t value) {
  return DefaultDef{offset, 2, value};
}

// Fails when lhs < rhs + plus (or lhs > rhs + plus with Op::kGreater).
inline CheckDef Check(std::uint8_t lhs, CheckDef::Op op, std::uint8_t rhs, int plus,
                      std::string message) {
  CheckDef c;
  c.lhs = lhs;
  c.op = op;
  c.rhs = rhs;
  c.rhs_plus = plus;
  c.message = std::move(message);
  return c;
}
// The same, applied only when block[when_offset] == when_value.
inline CheckDef CheckIf(std::uint8_t when_offset, std::uint8_t when_value, std::uint8_t lhs,
                        CheckDef::Op op, std::uint8_t rhs, int plus, std::string message) {
  CheckDef c = Check(lhs, op, rhs, plus, std::move(message));
  c.conditional = true;
  c.when_offset = when_offset;
  c.when_value = when_value;
  return c;
}

// The row label text of the last segment in the morning-light mode.
inline constexpr const char* kMorningRowText = "晨亮段：";

// The ten controls of the energy-saving start and end rows.
inline const std::vector<int>& EnergyGroupIds() {
  static const std::vector<int> ids = {1046, 1030, 1050, 1031, 1051,
                                       1052, 1032, 1053, 1033, 1054};
  return ids;
}

// What differs between the pages that carry the energy-saving group.
struct EnergyGroupSpec {
  double voltage_min = 2.0;   // start and end voltage boxes 1030, 1032
  double voltage_max = 50;
  std::string idle_name;      // 1047: "idle_power" or "idle_current"
  std::string idle_unit;      // "%" or "mA"
  double idle_max = 100;
  std::string idle_text;      // label 1048
  std::string idle_reset;     // text 1047 gets when the motion sensor is ticked
  bool rain_control = false;  // check box 1023 (lithium single channel only)
};

// Adds the group box "节能模式" with check box 1012, the energy-saving rows,
// the motion sensor 1022 with its idle value 1047/1048 and, if asked, rain
// control 1023; plus the click rules that tie them together. The controls
// are appended in their top-to-bottom order.
inline void AddEnergyGroup(PageDef& page, const EnergyGroupSpec& spec) {
  auto& c = page.controls;
  c.push_back(CheckBox(1012, "energy_saving", "", "开启自动节能"));
  c.push_back(Label(1046, "label_1046", "起始电压", true));
  c.push_back(Hidden(VoltageEdit(1030, "es_start_voltage", "", "", spec.voltage_min,
                                 spec.voltage_max)));
  c.push_back(Label(1050, "label_1050", "v—", true));
  ControlDef start_percent = Hidden(WholeEdit(1031, "es_start_percent", "", "", "%", 1, 100));
  start_percent.read_only = true;
  c.push_back(start_percent);
  c.push_back(Label(1051, "label_1051", "%", true));
  c.push_back(Label(1052, "label_1052", "终止电压", true));
  c.push_back(Hidden(VoltageEdit(1032, "es_end_voltage", "", "", spec.voltage_min,
                                 spec.voltage_max)));
  c.push_back(Label(1053, "label_1053", "v—", true));
  c.push_back(Hidden(WholeEdit(1033, "es_end_percent", "", "", "%", 5, 95)));
  c.push_back(Label(1054, "label_1054", "%", true));
  c.push_back(CheckBox(1022, "motion_sensor", "", "开启人体感应"));
  c.push_back(Hidden(WholeEdit(1047, spec.idle_name, "", "", spec.idle_unit, 0, spec.idle_max)));
  c.push_back(Label(1048, "label_1048", spec.idle_text, true));
  if (spec.rain_control) c.push_back(CheckBox(1023, "rain_control", "", "开启雨控"));

  GroupDef group;
  group.title = "节能模式";
  group.rows = {{{1012}},
                {{1046}, {1030}, {1050}, {1031}, {1051}},
                {{1052}, {1032}, {1053}, {1033}, {1054}},
                {{1022}, {1047}, {1048}}};
  if (spec.rain_control) group.rows.push_back({{1023}});
  page.groups.push_back(group);

  ClickRule energy;
  energy.check_id = 1012;
  energy.untick = {1022};
  energy.show_when_ticked = EnergyGroupIds();
  energy.hide_when_ticked = {1047, 1048};
  energy.hide_when_unticked = EnergyGroupIds();
  page.click_rules.push_back(energy);

  ClickRule motion;
  motion.check_id = 1022;
  motion.untick = {1012};
  if (spec.rain_control) motion.untick.push_back(1023);
  motion.show_when_ticked = {1047, 1048};
  motion.hide_when_ticked = EnergyGroupIds();
  motion.set_text_id = 1047;
  motion.set_text = spec.idle_reset;
  motion.hide_when_unticked = {1047, 1048};
  page.click_rules.push_back(motion);

  if (spec.rain_control) {
    ClickRule rain;
    rain.check_id = 1023;
    rain.untick = {1022};
    rain.hide_always = {1047, 1048};
    page.click_rules.push_back(rain);
  }
}

}  // namespace brantel::defs

#endif  // BRANTEL_PAGES_DEFS_COMMON_H_

// Small builders shared by the page definitions, so that each definition
// reads as a table of its page.
#ifndef BRANTEL_PAGES_DEFS_COMMON_H_
#define BRANTEL_PAGES_DEFS_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "i18n/tr.h"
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

// The lamp-on voltage box 1011.
inline ControlDef LampOnEdit(std::string hint, double max) {
  return VoltageEdit(1011, "lamp_on_voltage", N_("开灯电压："), std::move(hint), 0, max);
}

// The three battery protection boxes of the lithium and boost pages:
// over-charge 1016, over-discharge 1014 and its return 1015, sharing a hint.
struct ProtectionBoxes {
  const char* over_charge_label;
  const char* over_discharge_label;
  const char* return_label;
  const char* hint;
  double voltage_min;  // 1016, 1014
  double return_min;   // 1015
  double voltage_max;
};

inline void AddProtectionBoxes(PageDef& page, const ProtectionBoxes& b) {
  page.controls.push_back(VoltageEdit(1016, "over_charge_voltage", b.over_charge_label, b.hint,
                                      b.voltage_min, b.voltage_max));
  page.controls.push_back(VoltageEdit(1014, "over_discharge_voltage", b.over_discharge_label,
                                      b.hint, b.voltage_min, b.voltage_max));
  page.controls.push_back(VoltageEdit(1015, "over_discharge_return", b.return_label, b.hint,
                                      b.return_min, b.voltage_max));
}

// The work-mode drop-down list, control 1013.
inline ControlDef ModeCombo(const std::vector<std::string>& items) {
  ControlDef c;
  c.id = 1013;
  c.kind = ControlKind::kModeCombo;
  c.name = "work_mode";
  c.label = N_("工作模式：");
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
// Over-charge voltage 1016, then the value 0.20 V below it and copies of
// both, which the controller reads as its charge thresholds.
inline void AddOverChargeSteps(PageDef& page, std::uint8_t over_charge, std::uint8_t low,
                               std::uint8_t copy, std::uint8_t low_copy) {
  page.collect.push_back(Voltage(1016, over_charge));
  page.collect.push_back(Derived(low, over_charge, -20));
  page.collect.push_back(Derived(copy, over_charge, 0));
  page.collect.push_back(Derived(low_copy, low, 0));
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

// The row labels of the time-segment table, segment 1 to 4.
inline constexpr const char* kSegmentRowTexts[] = {N_("一时段："), N_("二时段："), N_("三时段："),
                                                   N_("四时段：")};

// The controls of one segment on one channel.
struct SegmentIds {
  int minutes;
  int value;  // power box or current box
};

// A time-segment table: rows[segment][channel], one or two channels. Each
// segment sets its minutes and a power level or a constant current in mA.
// The last row's label is control `last_label_id`, which the work mode
// renames; the other rows have plain labels.
struct SegmentTable {
  enum class Output { kPower, kCurrent };
  std::vector<std::vector<SegmentIds>> rows;
  int last_label_id = 0;
  Output output = Output::kPower;
  double current_max = 5000;
};

// "seg2_minutes" for channel 0, segment 1; "ch2_seg2_minutes" on channel 1.
inline std::string SegmentName(std::size_t channel, std::size_t segment, const char* what) {
  const std::string name = channel == 0 ? "" : "ch2_";
  return name + "seg" + std::to_string(segment + 1) + "_" + what;
}

// Appends the table's controls, row by row (the last row's label first), and
// its group: a channel head row with two channels, the column heads, then
// one row per segment.
inline void AddSegmentTable(PageDef& page, const SegmentTable& table) {
  const bool power = table.output == SegmentTable::Output::kPower;
  const std::size_t channels = table.rows.front().size();
  GroupDef group;
  group.title = N_("开灯时段：");
  group.grid = true;
  if (channels == 2) group.rows.push_back({{0, ""}, {0, N_("第一路"), 2}, {0, N_("第二路"), 2}});
  std::vector<Cell> heads = {{0, ""}};
  for (std::size_t c = 0; c < channels; ++c) {
    heads.push_back({0, N_("开灯时段(分)")});
    heads.push_back({0, power ? N_("开灯功率") : N_("恒流值(毫安)")});
  }
  group.rows.push_back(heads);

  for (std::size_t s = 0; s < table.rows.size(); ++s) {
    std::vector<Cell> row;
    if (s + 1 == table.rows.size()) {
      const std::string name = "row" + std::to_string(s + 1) + "_label";
      page.controls.push_back(Label(table.last_label_id, name, kSegmentRowTexts[s]));
      row.push_back({table.last_label_id});
    } else {
      row.push_back({0, kSegmentRowTexts[s]});
    }
    for (std::size_t c = 0; c < channels; ++c) {
      const SegmentIds& ids = table.rows[s][c];
      page.controls.push_back(
          WholeEdit(ids.minutes, SegmentName(c, s, "minutes"), "", "", "min", 0, 65535));
      if (power) {
        page.controls.push_back(PowerCombo(ids.value, SegmentName(c, s, "power")));
      } else {
        page.controls.push_back(
            WholeEdit(ids.value, SegmentName(c, s, "current"), "", "", "mA", 0, table.current_max));
      }
      row.push_back({ids.minutes});
      row.push_back({ids.value});
    }
    group.rows.push_back(row);
  }
  page.groups.push_back(group);
}

// Work-mode switching of a segment table: the timed modes (`timed_indexes`)
// enable, channel by channel, every minutes box and every power or current
// box but segment 1's, which stays enabled in every mode. The morning-light
// mode (`morning_index`) renames the last row.
inline ModeRule SegmentModeRule(const SegmentTable& table, std::vector<int> timed_indexes,
                                int morning_index) {
  ModeRule rule;
  rule.timed_indexes = std::move(timed_indexes);
  rule.morning_index = morning_index;
  for (std::size_t c = 0; c < table.rows.front().size(); ++c) {
    for (const auto& row : table.rows) rule.switched.push_back(row[c].minutes);
    for (std::size_t s = 1; s < table.rows.size(); ++s) {
      rule.switched.push_back(table.rows[s][c].value);
    }
  }
  rule.row_label_id = table.last_label_id;
  rule.row_text = kSegmentRowTexts[table.rows.size() - 1];
  return rule;
}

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

// Where a page keeps the values of its energy-saving group.
struct EnergyBytes {
  std::uint8_t option;         // 1 with energy saving on
  std::uint8_t start_voltage;  // 1030
  std::uint8_t start_percent;  // 1031
  std::uint8_t end_voltage;    // 1032
  std::uint8_t end_percent;    // 1033
  std::uint8_t idle;           // 1047
};

// The group's LoadParams defaults, in order: the idle value, then the start
// point at 100 % and the end point at 5 %.
inline void AddEnergyDefaults(PageDef& page, const EnergyBytes& b, std::uint16_t idle,
                              std::uint16_t start_voltage, std::uint16_t end_voltage) {
  page.defaults.push_back(Default16(b.idle, idle));
  page.defaults.push_back(Default16(b.start_voltage, start_voltage));
  page.defaults.push_back(Default8(b.start_percent, 100));
  page.defaults.push_back(Default16(b.end_voltage, end_voltage));
  page.defaults.push_back(Default8(b.end_percent, 5));
}

// The group's CollectParams steps: start and end voltages and percentages,
// then the idle value.
inline void AddEnergySteps(PageDef& page, const EnergyBytes& b) {
  page.collect.push_back(Voltage(1030, b.start_voltage));
  page.collect.push_back(Byte(1031, b.start_percent));
  page.collect.push_back(Voltage(1032, b.end_voltage));
  page.collect.push_back(Byte(1033, b.end_percent));
  page.collect.push_back(Whole16(1047, b.idle, ByteOrder::kLittle));
}

// The three checks of the energy-saving points, applied only with energy
// saving on: the start below the over-charge voltage, the end above the
// over-discharge voltage, and the start at least 0.10 V above the end.
inline void AddEnergyChecks(PageDef& page, const EnergyBytes& b, std::uint8_t over_charge,
                            std::uint8_t over_discharge, std::string start_message,
                            std::string end_message) {
  using Op = CheckDef::Op;
  page.checks.push_back(CheckIf(b.option, 1, b.start_voltage, Op::kGreater, over_charge, 0,
                                std::move(start_message)));
  page.checks.push_back(CheckIf(b.option, 1, b.end_voltage, Op::kLess, over_discharge, 0,
                                std::move(end_message)));
  page.checks.push_back(CheckIf(b.option, 1, b.start_voltage, Op::kLess, b.end_voltage, 10,
                                N_("自动节能起始电压 必须大于 自动节能终止电压 0.1V以上")));
}

// The group of the constant-current pages, whose idle value is a current.
inline EnergyGroupSpec CurrentEnergyGroup(double voltage_min, double voltage_max,
                                          double idle_max, std::string idle_reset) {
  EnergyGroupSpec group;
  group.voltage_min = voltage_min;
  group.voltage_max = voltage_max;
  group.idle_name = "idle_current";
  group.idle_unit = "mA";
  group.idle_max = idle_max;
  group.idle_text = N_("mA（无人活动时一直以这个电流运行）");
  group.idle_reset = std::move(idle_reset);
  group.rain_control = false;
  return group;
}

// Adds the group box "节能模式" with check box 1012, the energy-saving rows,
// the motion sensor 1022 with its idle value 1047/1048 and, if asked, rain
// control 1023; plus the click rules that tie them together. The controls
// are appended in their top-to-bottom order.
inline void AddEnergyGroup(PageDef& page, const EnergyGroupSpec& spec) {
  auto& c = page.controls;
  c.push_back(CheckBox(1012, "energy_saving", "", N_("开启自动节能")));
  c.push_back(Label(1046, "label_1046", N_("起始电压"), true));
  c.push_back(Hidden(VoltageEdit(1030, "es_start_voltage", "", "", spec.voltage_min,
                                 spec.voltage_max)));
  c.push_back(Label(1050, "label_1050", "v—", true));
  ControlDef start_percent = Hidden(WholeEdit(1031, "es_start_percent", "", "", "%", 1, 100));
  start_percent.read_only = true;
  c.push_back(start_percent);
  c.push_back(Label(1051, "label_1051", "%", true));
  c.push_back(Label(1052, "label_1052", N_("终止电压"), true));
  c.push_back(Hidden(VoltageEdit(1032, "es_end_voltage", "", "", spec.voltage_min,
                                 spec.voltage_max)));
  c.push_back(Label(1053, "label_1053", "v—", true));
  c.push_back(Hidden(WholeEdit(1033, "es_end_percent", "", "", "%", 5, 95)));
  c.push_back(Label(1054, "label_1054", "%", true));
  c.push_back(CheckBox(1022, "motion_sensor", "", N_("开启人体感应")));
  c.push_back(Hidden(WholeEdit(1047, spec.idle_name, "", "", spec.idle_unit, 0, spec.idle_max)));
  c.push_back(Label(1048, "label_1048", spec.idle_text, true));
  if (spec.rain_control) c.push_back(CheckBox(1023, "rain_control", "", N_("开启雨控")));

  GroupDef group;
  group.title = N_("节能模式");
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

// Lithium single-channel page and the three constant-current pages (buck,
// boost, mains-complement boost). All four keep their blocks in the lithium
// data family and share the protection thresholds, the energy-saving group
// and the motion sensor; the constant-current pages set a current in mA per
// segment instead of a power level.
#include <string>
#include <vector>

#include "pages/defs_common.h"
#include "pages/page_defs_internal.h"

namespace brantel::defs {
namespace {

using Op = CheckDef::Op;

constexpr const char* kLithiumHint = "v  (请按实际锂电参数设定)";
constexpr const char* kBatteryHint = "v  (请按实际电池参数设定)";
// Used both as the row's initial caption and in the page's mode rule, so the two cannot drift
// apart.
constexpr const char* kRow3Text = "三时段：";

// Block offsets shared by all four pages (16-bit values low byte first unless
// a field says otherwise).
constexpr std::uint8_t kModeByte = 1;
// Each voltage takes two bytes from its offset and is kept in hundredths of a volt, so 12.60 V is
// 1260. Neighbouring fields leave no gap: over-charge fills bytes 4-5 and the mains switch starts
// at 6.
constexpr std::uint8_t kOverCharge = 4;
constexpr std::uint8_t kMainsSwitch = 6;
constexpr std::uint8_t kOverChargeLow = 8;
constexpr std::uint8_t kOverChargeCopy = 10;
constexpr std::uint8_t kOverChargeLowCopy = 12;
constexpr std::uint8_t kOverDischarge = 14;
constexpr std::uint8_t kOverDischargeReturn = 16;
constexpr std::uint8_t kLampOn = 18;
constexpr std::uint8_t kSensorOption = 20;
// The meaning of this byte depends on the page. 1 is energy saving on all four, but 2 is the
// motion sensor on the constant-current pages and plain "energy saving off" on the single-channel
// page, which keeps its sensor choice in byte 20.
constexpr std::uint8_t kOption = 21;
constexpr std::uint8_t kEsStartVoltage = 29;
constexpr std::uint8_t kEsStartPercent = 31;
constexpr std::uint8_t kEsEndVoltage = 45;
constexpr std::uint8_t kEsEndPercent = 47;
constexpr std::uint8_t kIdle = 48;

// The basic group's four lithium rows: work mode, lamp-on voltage and the
// three protection thresholds.
struct BasicTexts {
  const char* over_charge_label;
  const char* over_discharge_label;
  const char* return_label;
  const char* hint;
  double voltage_min;  // 1016, 1014
  double return_min;   // 1015
  double voltage_max;
};

// Adds the controls that BasicGroup arranges by id. The lamp-on range is fixed at 0 to 20 V for
// every page, while the threshold limits come from the caller.
void AddBasicControls(PageDef& page, const BasicTexts& t) {
  page.controls.push_back(ModeCombo(FiveModeItems()));
  page.controls.push_back(
      VoltageEdit(1011, "lamp_on_voltage", "开灯电压：", "v  (建议开灯电压：5v)", 0, 20));
  page.controls.push_back(VoltageEdit(1016, "over_charge_voltage", t.over_charge_label, t.hint,
                                      t.voltage_min, t.voltage_max));
  page.controls.push_back(VoltageEdit(1014, "over_discharge_voltage", t.over_discharge_label,
                                      t.hint, t.voltage_min, t.voltage_max));
  page.controls.push_back(VoltageEdit(1015, "over_discharge_return", t.return_label, t.hint,
                                      t.return_min, t.voltage_max));
}

// The defaults both layouts share, in LoadParams order up to bytes 12-13.
// Bytes 6-7 hold the mains DC switch voltage on the mains-complement page.
void AddProtectionDefaults(PageDef& page, std::uint16_t bytes_6_7) {
  page.defaults.push_back(Default8(kModeByte, 0));
  page.defaults.push_back(Default16(kLampOn, 500));
  // Byte 0 identifies the page type, so the caller must set page.type_code before calling this.
  page.defaults.push_back(Default8(0, page.type_code));
  page.defaults.push_back(Default16(kOverDischarge, 900));
  page.defaults.push_back(Default16(kOverDischargeReturn, 1000));
  page.defaults.push_back(Default16(kOverCharge, 1260));
  page.defaults.push_back(Default16(2, 0));
  page.defaults.push_back(Default16(kMainsSwitch, bytes_6_7));
  // 1240 is the over-charge default 1260 less 20, the same relation AddOverChargeSteps produces on
  // saving. A new over-charge default has to be carried into this value and the two copies below.
  page.defaults.push_back(Default16(kOverChargeLow, 1240));
  page.defaults.push_back(Default16(kOverChargeCopy, 1260));
  page.defaults.push_back(Default16(kOverChargeLowCopy, 1240));
}

// The energy-saving defaults, in LoadParams order.
void AddEnergyDefaults(PageDef& page) {
  page.defaults.push_back(Default16(kEsStartVoltage, 1200));
  page.defaults.push_back(Default8(kEsStartPercent, 100));
  page.defaults.push_back(Default16(kEsEndVoltage, 1000));
  page.defaults.push_back(Default8(kEsEndPercent, 5));
}

// Over-charge voltage, then the value 0.20 V below it and copies of both,
// which the controller reads as its charge thresholds.
void AddOverChargeSteps(PageDef& page) {
  // The order matters, because each derived step takes its value from bytes filled by an earlier
  // one. An entry of 14.40 V gives 1440 in bytes 4-5, 1420 in 8-9, 1440 in 10-11 and 1420 in
  // 12-13.
  page.collect.push_back(Voltage(1016, kOverCharge));
  page.collect.push_back(Derived(kOverChargeLow, kOverCharge, -20));
  page.collect.push_back(Derived(kOverChargeCopy, kOverCharge, 0));
  page.collect.push_back(Derived(kOverChargeLowCopy, kOverChargeLow, 0));
}

// Start/end voltages and percentages of energy saving, then the idle value.
void AddEnergySteps(PageDef& page) {
  // The start voltage, control 1030, is not collected here; both callers push that step themselves
  // just before this call.
  page.collect.push_back(Byte(1031, kEsStartPercent));
  page.collect.push_back(Voltage(1032, kEsEndVoltage));
  page.collect.push_back(Byte(1033, kEsEndPercent));
  // The idle value is stored low byte first, unlike the segment values that follow it in the
  // block: 5000 is 0x1388, so byte 48 gets 0x88 and byte 49 gets 0x13.
  page.collect.push_back(Whole16(1047, kIdle, ByteOrder::kLittle));
}

// The three checks of the energy-saving points, applied only with energy
// saving on (option byte 21 = 1).
void AddEnergyChecks(PageDef& page) {
  // The operator describes the failing case, the opposite of what the message demands: this check
  // fails when the start voltage is greater than the over-charge voltage.
  page.checks.push_back(CheckIf(kOption, 1, kEsStartVoltage, Op::kGreater, kOverCharge, 0,
                                "自动节能起始电压 必须小于 电池过充保护电压"));
  page.checks.push_back(CheckIf(kOption, 1, kEsEndVoltage, Op::kLess, kOverDischarge, 0,
                                "自动节能终止电压 必须大于 电池过放保护电压"));
  // The 10 is a margin of 0.10 V on the right-hand side. With a start of 1200, an end of 1195
  // fails because 1200 < 1205, while an end of 1190 passes.
  page.checks.push_back(CheckIf(kOption, 1, kEsStartVoltage, Op::kLess, kEsEndVoltage, 10,
                                "自动节能起始电压 必须大于 自动节能终止电压 0.1V以上"));
}

// Together the two checks force a ladder of over-discharge, return and over-charge with at least
// 0.10 V between steps. The defaults 900, 1000 and 1260 satisfy it.
void AddLithiumProtectionChecks(PageDef& page) {
  page.checks.push_back(Check(kOverDischargeReturn, Op::kLess, kOverDischarge, 10,
                              "锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上"));
  page.checks.push_back(Check(kOverCharge, Op::kLess, kOverDischargeReturn, 10,
                              "锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上"));
}

GroupDef BasicGroup(bool with_mains_switch) {
  GroupDef group;
  group.title = "基本参数";
  group.rows = {{{1013}}, {{1011}}, {{1016}}, {{1014}}, {{1015}}};
  // Only the mains-complement page may ask for this row, since there 1017 is the switch voltage.
  // On the single-channel page the same id is the segment 1 power box.
  if (with_mains_switch) group.rows.push_back({{1017}});
  return group;
}

// The three constant-current pages differ only in these values.
struct ConstantCurrentVariant {
  // The page functions at the end fill this struct by position, so a changed field order must be
  // repeated there. Swapping two neighbours of the same type, such as the two minimum voltages,
  // would still compile.
  const char* class_name;
  int template_id;
  std::uint8_t type_code;
  int height_du;
  double voltage_min;  // 1016, 1014, 1030, 1032
  // Each variant sets this 0.1 above voltage_min, matching the 0.10 V that the checks require
  // between the return and over-discharge voltages.
  double return_min;   // 1015
  std::uint16_t idle_default;
  // The same number as idle_default, written as text; change both together.
  const char* idle_reset;
  int row3_label_id;
  bool mains_complement;  // mains DC switch voltage, "电池" texts, six checks
};

// Builds the whole definition in one pass. Controls, groups, defaults, tick rules, collect steps
// and checks are tied together only by control ids and block offsets, so a new setting needs a
// matching entry in each list that concerns it.
PageDef ConstantCurrentPage(const ConstantCurrentVariant& v) {
  PageDef page;
  page.class_name = v.class_name;
  page.template_id = v.template_id;
  page.type_code = v.type_code;
  page.family = Family::kLithium;
  page.width_du = 308;
  page.height_du = v.height_du;

  const bool mains = v.mains_complement;
  AddBasicControls(
      page, BasicTexts{mains ? "电池过充保护电压：" : "锂电池过充保护电压：",
                       mains ? "电池过放保护电压：" : "锂电池过放保护电压：",
                       mains ? "电池过放返回电压：" : "锂电池过放返回电压：",
                       mains ? kBatteryHint : kLithiumHint, v.voltage_min, v.return_min, 32});
  if (mains) {
    // The lower limit is 0.1 V above this variant's lowest over-discharge voltage of 8.0 V, the
    // gap its check below asks for.
    page.controls.push_back(
        VoltageEdit(1017, "mains_dc_switch_voltage", "市电DC切换电压：", kBatteryHint, 8.1, 32));
  }
  page.groups.push_back(BasicGroup(mains));

  EnergyGroupSpec energy;
  energy.voltage_min = v.voltage_min;
  energy.voltage_max = 32;
  energy.idle_name = "idle_current";
  energy.idle_unit = "mA";
  energy.idle_max = 5000;
  energy.idle_text = "mA（无人活动时一直以这个电流运行）";
  energy.idle_reset = v.idle_reset;
  // Without rain control there is no use for box 1023, so the tick rules and the option step name
  // only 1012 and 1022.
  energy.rain_control = false;
  AddEnergyGroup(page, energy);

  page.controls.push_back(WholeEdit(1020, "seg1_minutes", "", "", "min", 0, 65535));
  page.controls.push_back(WholeEdit(1021, "seg1_current", "", "", "mA", 0, 5000));
  // The ids interleave: 1024 and 1026 are the minutes and current of segment 2, 1025 and 1027
  // those of segment 3. The collect steps follow the segments, not the ids.
  page.controls.push_back(WholeEdit(1024, "seg2_minutes", "", "", "min", 0, 65535));
  page.controls.push_back(WholeEdit(1026, "seg2_current", "", "", "mA", 0, 5000));
  page.controls.push_back(Label(v.row3_label_id, "row3_label", kRow3Text));
  page.controls.push_back(WholeEdit(1025, "seg3_minutes", "", "", "min", 0, 65535));
  page.controls.push_back(WholeEdit(1027, "seg3_current", "", "", "mA", 0, 5000));

  GroupDef segments;
  segments.title = "开灯时段：";
  segments.grid = true;
  // Cells with id 0 are fixed text. The third row's caption is a real label control instead,
  // because the mode rule has to address it by id.
  segments.rows = {{{0, ""}, {0, "开灯时段(分)"}, {0, "恒流值(毫安)"}},
                   {{0, "一时段："}, {1020}, {1021}},
                   {{0, "二时段："}, {1024}, {1026}},
                   {{v.row3_label_id}, {1025}, {1027}}};
  page.groups.push_back(segments);

  // Byte 21 has no default of its own: the reset's 0 loads as neither option.
  AddProtectionDefaults(page, mains ? 1000 : 0);
  page.defaults.push_back(Default16(kIdle, v.idle_default));
  AddEnergyDefaults(page);

  // Both boxes read the same byte, so a loaded block can tick at most one of them. The saved value
  // 10, like 0, ticks neither.
  page.tick_rules = {{1012, kOption, 1, EnergyGroupIds()}, {1022, kOption, 2, {1047, 1048}}};

  // Energy saving wins over the motion sensor; neither gives 10.
  page.collect.push_back(Option(kOption, {{1012, 1}, {1022, 2}}, 10));
  // The selected index itself is stored, which makes the order of the items in FiveModeItems part
  // of the data format.
  page.collect.push_back(Index(1013, kModeByte));
  AddOverChargeSteps(page);
  page.collect.push_back(Voltage(1014, kOverDischarge));
  page.collect.push_back(Voltage(1015, kOverDischargeReturn));
  // On the other two variants no step writes bytes 6-7, which have a default of 0.
  if (mains) page.collect.push_back(Voltage(1017, kMainsSwitch));
  page.collect.push_back(Voltage(1011, kLampOn));
  page.collect.push_back(Voltage(1030, kEsStartVoltage));
  AddEnergySteps(page);
  // Minutes and currents are stored high byte first.
  page.collect.push_back(Whole16(1020, 50, ByteOrder::kBig));
  // For example 700 mA is 0x02BC, so byte 52 gets 0x02 and byte 53 gets 0xBC. Read in the other
  // order it would be 48130.
  page.collect.push_back(Whole16(1021, 52, ByteOrder::kBig));
  page.collect.push_back(Whole16(1024, 54, ByteOrder::kBig));
  page.collect.push_back(Whole16(1026, 56, ByteOrder::kBig));
  page.collect.push_back(Whole16(1025, 58, ByteOrder::kBig));
  page.collect.push_back(Whole16(1027, 60, ByteOrder::kBig));

  if (mains) {
    page.checks.push_back(Check(kOverDischargeReturn, Op::kLess, kOverDischarge, 10,
                                "电池过放返回电压 必须大于 电池过放保护电压 0.1V以上"));
    // The switch voltage is compared with the over-discharge voltage only, not with the return
    // voltage. The defaults pass, as 1000 is not below 900 + 10.
    page.checks.push_back(Check(kMainsSwitch, Op::kLess, kOverDischarge, 10,
                                "市电DC切换电压 必须大于 电池过放保护电压 0.1V以上"));
    page.checks.push_back(Check(kOverCharge, Op::kLess, kOverDischargeReturn, 10,
                                "电池过充保护电压 必须大于 电池过放返回电压 0.1V以上"));
  } else {
    AddLithiumProtectionChecks(page);
  }
  AddEnergyChecks(page);

  // The segment 1 current stays enabled in every mode.
  page.mode = ModeRule{1013, {1, 4}, 4, {1020, 1024, 1025, 1026, 1027}, v.row3_label_id, kRow3Text};
  return page;
}

}  // namespace

// Built separately from the constant-current pages because its segments store a power selection
// instead of a current, and its sensor options have a byte of their own.
PageDef UserDlg_LD_DanLu() {
  PageDef page;
  page.class_name = "UserDlg_LD_DanLu";
  page.template_id = 137;
  page.type_code = 1;
  page.family = Family::kLithium;
  page.width_du = 308;
  page.height_du = 278;

  AddBasicControls(page, BasicTexts{"锂电池过充保护电压：", "锂电池过放保护电压：",
                                    "锂电池过放返回电压：", kLithiumHint, 2.0, 2.1, 50});
  page.groups.push_back(BasicGroup(false));

  EnergyGroupSpec energy;
  energy.voltage_min = 2.0;
  // The same ceiling as the basic thresholds on this page, so the energy-saving points can be set
  // across the whole battery range.
  energy.voltage_max = 50;
  energy.idle_name = "idle_power";
  energy.idle_unit = "%";
  energy.idle_max = 100;
  energy.idle_text = "%（无人活动时一直以这个功率运行）";
  energy.idle_reset = "25";
  energy.rain_control = true;
  AddEnergyGroup(page, energy);

  page.controls.push_back(WholeEdit(1020, "seg1_minutes", "", "", "min", 0, 65535));
  // Ids 1017 and 1021 are power boxes here but edit boxes for a voltage and a current on the
  // constant-current pages, so steps naming them cannot be copied between the two layouts.
  page.controls.push_back(PowerCombo(1017, "seg1_power"));
  page.controls.push_back(WholeEdit(1024, "seg2_minutes", "", "", "min", 0, 65535));
  page.controls.push_back(PowerCombo(1019, "seg2_power"));
  page.controls.push_back(Label(1036, "row3_label", kRow3Text));
  page.controls.push_back(WholeEdit(1025, "seg3_minutes", "", "", "min", 0, 65535));
  page.controls.push_back(PowerCombo(1021, "seg3_power"));

  GroupDef segments;
  segments.title = "开灯时段：";
  segments.grid = true;
  segments.rows = {{{0, ""}, {0, "开灯时段(分)"}, {0, "开灯功率"}},
                   {{0, "一时段："}, {1020}, {1017}},
                   {{0, "二时段："}, {1024}, {1019}},
                   {{1036}, {1025}, {1021}}};
  page.groups.push_back(segments);

  AddProtectionDefaults(page, 0);
  // 2 means energy saving off here, the same value the option step writes when 1012 is not ticked.
  page.defaults.push_back(Default8(kOption, 2));
  page.defaults.push_back(Default16(kIdle, 25));
  AddEnergyDefaults(page);
  // Byte 52 is the segment 1 power, and index 4 is the full-power item. Segments 2 and 3 get no
  // default in this list.
  page.defaults.push_back(Default8(52, 4));

  page.tick_rules = {{1012, kOption, 1, EnergyGroupIds()},
                     {1022, kSensorOption, 1, {1047, 1048}},
                     {1023, kSensorOption, 2, {}}};

  page.collect.push_back(Option(kOption, {{1012, 1}}, 2));
  page.collect.push_back(Index(1013, kModeByte));
  AddOverChargeSteps(page);
  page.collect.push_back(Voltage(1014, kOverDischarge));
  page.collect.push_back(Voltage(1015, kOverDischargeReturn));
  page.collect.push_back(Voltage(1011, kLampOn));
  page.collect.push_back(Voltage(1030, kEsStartVoltage));
  AddEnergySteps(page);
  // The motion sensor wins over rain control; neither gives 0.
  page.collect.push_back(Option(kSensorOption, {{1022, 1}, {1023, 2}}, 0));
  page.collect.push_back(Whole16(1020, 50, ByteOrder::kBig));
  // A power index needs one byte, yet the next minutes still start at 54. This keeps the minutes
  // of all three segments at the same offsets as on the constant-current pages.
  page.collect.push_back(Index(1017, 52));
  page.collect.push_back(Whole16(1024, 54, ByteOrder::kBig));
  page.collect.push_back(Index(1019, 56));
  page.collect.push_back(Whole16(1025, 58, ByteOrder::kBig));
  page.collect.push_back(Index(1021, 60));

  AddLithiumProtectionChecks(page);
  AddEnergyChecks(page);

  // The segment 1 power box stays enabled in every mode.
  page.mode = ModeRule{1013, {1, 4}, 4, {1020, 1024, 1025, 1019, 1021}, 1036, kRow3Text};
  return page;
}

// The buck variant accepts voltages from 2.0 V, where both boost variants start at 8.0 V, and
// idles at 100 mA instead of 50.
PageDef UserDlg_LD_JiangYa() {
  return ConstantCurrentPage(
      {"UserDlg_LD_JiangYa", 139, 5, 272, 2.0, 2.1, 100, "100", 1037, false});
}

PageDef UserDlg_LD_ShengYa() {
  return ConstantCurrentPage({"UserDlg_LD_ShengYa", 138, 6, 278, 8.0, 8.1, 50, "50", 1038, false});
}

// Shares the boost page's limits, idle current and label id. The final true adds the switch
// voltage with its row, default, collect step and check, and selects the battery wording.
PageDef UserDlg_LD_ShengYaShiDianHuBu() {
  return ConstantCurrentPage(
      {"UserDlg_LD_ShengYaShiDianHuBu", 150, 3, 278, 8.0, 8.1, 50, "50", 1038, true});
}

}  // namespace brantel::defs

// The four boost pages with four constant-current segments: MPPT boost
// (type 7), low-temperature lithium boost (type 8) and the two lithium boost
// models (types 9 and 10). They share one block layout, in which every 16-bit
// value is stored low byte first and the thresholds start at byte 2, one set
// of controls and one set of rules; they differ in ranges, defaults, texts and
// the battery-capacity box of type 8.
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/tr.h"
#include "pages/defs_common.h"
#include "pages/page_defs_internal.h"

namespace brantel::defs {
namespace {

using Op = CheckDef::Op;

// Block offsets of the shared layout.
constexpr std::uint8_t kModeByte = 1;
constexpr std::uint8_t kOverCharge = 2;
constexpr std::uint8_t kOverChargeLow = 4;
constexpr std::uint8_t kOverChargeCopy = 6;
constexpr std::uint8_t kOverChargeLowCopy = 8;
constexpr std::uint8_t kOverDischarge = 10;
constexpr std::uint8_t kOverDischargeReturn = 12;
constexpr std::uint8_t kLampOn = 14;
constexpr std::uint8_t kOption = 16;
constexpr std::uint8_t kIdleCurrent = 17;
constexpr std::uint8_t kEsStartVoltage = 19;
constexpr std::uint8_t kEsStartPercent = 21;
constexpr std::uint8_t kEsEndVoltage = 66;
constexpr std::uint8_t kEsEndPercent = 68;
constexpr EnergyBytes kEnergy = {kOption,       kEsStartVoltage, kEsStartPercent,
                                 kEsEndVoltage, kEsEndPercent,   kIdleCurrent};
constexpr std::uint8_t kCapacity = 69;

// Four segments, each with its minutes and its current; the row-4 label is
// control 1038.
SegmentTable Segments(double current_max) {
  SegmentTable table;
  table.rows = {{{1020, 1021}}, {{1024, 1026}}, {{1025, 1027}}, {{1028, 1029}}};
  table.last_label_id = 1038;
  table.output = SegmentTable::Output::kCurrent;
  table.current_max = current_max;
  return table;
}

// Default voltages in units of 0.01 V.
struct VoltageSet {
  std::uint16_t lamp_on;
  std::uint16_t over_discharge;
  std::uint16_t over_discharge_return;
  std::uint16_t over_charge;
  std::uint16_t es_start;
  std::uint16_t es_end;
};
constexpr VoltageSet k12VoltSet = {500, 900, 1000, 1260, 1200, 1000};
constexpr VoltageSet k3V2Set = {150, 250, 300, 365, 320, 300};

// The texts of the basic group and of the checks.
struct Texts {
  const char* lamp_on_hint;
  const char* over_charge_label;
  const char* over_discharge_label;
  const char* return_label;
  const char* threshold_hint;  // 1016, 1014 and 1015 share it
  // Checks 1 to 4; check 5 reads the same on every page.
  const char* return_check;
  const char* over_charge_check;
  const char* es_start_check;
  const char* es_end_check;
};

constexpr const char* kLampOnHint = N_("v  (建议开灯电压：5v)");

constexpr Texts kBatteryTexts = {
    kLampOnHint,
    N_("电池过充保护电压："),
    N_("电池过放保护电压："),
    N_("电池过放返回电压："),
    N_("v  (请按实际电池参数设定)"),
    N_("电池过放返回电压 必须大于 电池过放保护电压 0.1V以上"),
    N_("电池过充保护电压 必须大于 电池过放返回电压 0.1V以上"),
    N_("自动节能起始电压 必须小于 电池过充保护电压"),
    N_("自动节能终止电压 必须大于 电池过放保护电压"),
};

constexpr Texts WithHints(Texts t, const char* lamp_on_hint, const char* threshold_hint) {
  t.lamp_on_hint = lamp_on_hint;
  t.threshold_hint = threshold_hint;
  return t;
}

// Template 146 spells its hints with three spaces after the unit.
constexpr Texts kLowTemperatureTexts =
    WithHints(kBatteryTexts, N_("v   (建议开灯电压：5v)"), N_("v   (请按实际电池参数设定)"));

constexpr Texts kLithiumTexts = {
    kLampOnHint,
    N_("锂电池过充保护电压："),
    N_("锂电池过放保护电压："),
    N_("锂电池过放返回电压："),
    N_("v  (请按实际参数设定)"),
    N_("锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上"),
    N_("锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上"),
    N_("自动节能起始电压 必须小于 锂电池过充保护电压"),
    N_("自动节能终止电压 必须大于 锂电池过放保护电压"),
};

constexpr Texts kLowVoltageTexts =
    WithHints(kLithiumTexts, N_("v  (建议开灯电压：1.5v)"), kLithiumTexts.threshold_hint);

struct Variant {
  const char* class_name;
  int template_id;
  std::uint8_t type_code;
  Family family;
  int width_du;
  double lamp_on_max;
  double voltage_min;  // 1016, 1014 and the energy-saving voltages 1030, 1032
  double return_min;   // 1015
  double voltage_max;  // all five threshold boxes
  double current_max;  // 1047 and the segment currents
  bool capacity;       // battery capacity box 1018, byte 69
  const VoltageSet* voltages;
  const Texts* texts;
};

PageDef BoostPage(const Variant& v) {
  const Texts& t = *v.texts;
  const VoltageSet& d = *v.voltages;

  PageDef page;
  page.class_name = v.class_name;
  page.template_id = v.template_id;
  page.type_code = v.type_code;
  page.family = v.family;
  page.width_du = v.width_du;
  page.height_du = 278;

  // Basic group.
  page.controls.push_back(ModeCombo(ThreeModeItems()));
  page.controls.push_back(LampOnEdit(t.lamp_on_hint, v.lamp_on_max));
  if (v.capacity) {
    page.controls.push_back(WholeEdit(1018, "battery_capacity", N_("电池总容量："),
                                      N_("Ah (请按实际电池参数设定)"), "Ah", 2, 200));
  }
  AddProtectionBoxes(page, {t.over_charge_label, t.over_discharge_label, t.return_label,
                            t.threshold_hint, v.voltage_min, v.return_min, v.voltage_max});
  GroupDef basic;
  basic.title = N_("基本参数");
  basic.rows = {{{1013}}, {{1011}}};
  if (v.capacity) basic.rows.push_back({{1018}});
  basic.rows.push_back({{1016}});
  basic.rows.push_back({{1014}});
  basic.rows.push_back({{1015}});
  page.groups.push_back(basic);

  // Energy saving and motion sensor, with their click rules.
  AddEnergyGroup(page, CurrentEnergyGroup(v.voltage_min, v.voltage_max, v.current_max, "50"));

  const SegmentTable segments = Segments(v.current_max);
  AddSegmentTable(page, segments);

  // LoadParams defaults, in their order. The option byte 16 keeps the reset's
  // 0, which loads as neither option ticked.
  page.defaults.push_back(Default8(kModeByte, 0));
  page.defaults.push_back(Default16(kLampOn, d.lamp_on));
  if (v.capacity) page.defaults.push_back(Default8(kCapacity, 20));
  page.defaults.push_back(Default8(0, v.type_code));
  page.defaults.push_back(Default16(kOverDischarge, d.over_discharge));
  page.defaults.push_back(Default16(kOverDischargeReturn, d.over_discharge_return));
  page.defaults.push_back(Default16(kOverCharge, d.over_charge));
  const auto over_charge_low = static_cast<std::uint16_t>(d.over_charge - 20);
  page.defaults.push_back(Default16(kOverChargeLow, over_charge_low));
  page.defaults.push_back(Default16(kOverChargeCopy, d.over_charge));
  page.defaults.push_back(Default16(kOverChargeLowCopy, over_charge_low));
  AddEnergyDefaults(page, kEnergy, 50, d.es_start, d.es_end);

  page.tick_rules = {{1012, kOption, 1, EnergyGroupIds()}, {1022, kOption, 2, {1047, 1048}}};

  // CollectParams, in its order. Energy saving wins over the motion sensor;
  // neither gives 10.
  page.collect.push_back(Option(kOption, {{1012, 1}, {1022, 2}}, 10));
  page.collect.push_back(Index(1013, kModeByte));
  if (v.capacity) page.collect.push_back(Byte(1018, kCapacity));
  AddOverChargeSteps(page, kOverCharge, kOverChargeLow, kOverChargeCopy, kOverChargeLowCopy);
  page.collect.push_back(Voltage(1014, kOverDischarge));
  page.collect.push_back(Voltage(1015, kOverDischargeReturn));
  page.collect.push_back(Voltage(1011, kLampOn));
  AddEnergySteps(page, kEnergy);
  // Minutes and currents, low byte first like every value of this layout.
  page.collect.push_back(Whole16(1020, 29, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1021, 31, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1024, 33, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1026, 35, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1025, 37, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1027, 39, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1028, 41, ByteOrder::kLittle));
  page.collect.push_back(Whole16(1029, 43, ByteOrder::kLittle));

  page.checks.push_back(
      Check(kOverDischargeReturn, Op::kLess, kOverDischarge, 10, t.return_check));
  page.checks.push_back(Check(kOverCharge, Op::kLess, kOverDischargeReturn, 10,
                              t.over_charge_check));
  AddEnergyChecks(page, kEnergy, kOverCharge, kOverDischarge, t.es_start_check, t.es_end_check);

  // Timed modes are index 0 and 1 of the three-item list.
  page.mode = SegmentModeRule(segments, {0, 1}, 1);
  IndexControls(page);
  return page;
}

}  // namespace

PageDef UserDlg_MPPT_ShengYa() {
  return BoostPage({"UserDlg_MPPT_ShengYa", 144, 7, Family::kMppt, 307, 20, 8.0, 8.1, 32, 5000,
                    false, &k12VoltSet, &kBatteryTexts});
}

PageDef UserDlg_MPPT_ShengYaDiWen() {
  return BoostPage({"UserDlg_MPPT_ShengYaDiWen", 146, 8, Family::kMppt, 308, 20, 8.0, 8.1, 32,
                    5000, true, &k12VoltSet, &kLowTemperatureTexts});
}

PageDef UserDlg_LD_ShengYaDiYa() {
  return BoostPage({"UserDlg_LD_ShengYaDiYa", 148, 9, Family::kLithium, 308, 10, 2.5, 2.6, 9.0,
                    3000, false, &k3V2Set, &kLowVoltageTexts});
}

PageDef UserDlg_LD_ShengYaRM() {
  return BoostPage({"UserDlg_LD_ShengYaRM", 151, 10, Family::kLithium, 308, 20, 8.0, 8.1, 32,
                    5000, false, &k12VoltSet, &kLithiumTexts});
}

}  // namespace brantel::defs

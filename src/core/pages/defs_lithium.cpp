// Lithium single-channel page and the three constant-current pages (buck,
// boost, mains-complement boost). All four keep their blocks in the lithium
// data family and share the protection thresholds, the energy-saving group
// and the motion sensor; the constant-current pages set a current in mA per
// segment instead of a power level.
#include <string>
#include <vector>

#include "i18n/tr.h"
#include "pages/defs_common.h"
#include "pages/page_defs_internal.h"

namespace brantel::defs {
namespace {

using Op = CheckDef::Op;

constexpr const char* kLithiumHint = N_("v  (请按实际锂电参数设定)");
constexpr const char* kBatteryHint = N_("v  (请按实际电池参数设定)");

// Block offsets shared by all four pages (16-bit values low byte first unless
// a field says otherwise).
constexpr std::uint8_t kModeByte = 1;
constexpr std::uint8_t kOverCharge = 4;
constexpr std::uint8_t kMainsSwitch = 6;
// The defaults keep this at the over-charge voltage less 20, that is 1240 against 1260 or 0.20 V
// lower; bytes 10 and 12 start with the same pair.
constexpr std::uint8_t kOverChargeLow = 8;
constexpr std::uint8_t kOverChargeCopy = 10;
constexpr std::uint8_t kOverChargeLowCopy = 12;
constexpr std::uint8_t kOverDischarge = 14;
constexpr std::uint8_t kOverDischargeReturn = 16;
constexpr std::uint8_t kLampOn = 18;
// Just the single-channel page uses byte 20, with 1 for the motion sensor and 2 for rain control.
// The constant-current pages store their motion sensor as 2 in byte 21 instead.
constexpr std::uint8_t kSensorOption = 20;
constexpr std::uint8_t kOption = 21;
constexpr std::uint8_t kEsStartVoltage = 29;
constexpr std::uint8_t kEsStartPercent = 31;
constexpr std::uint8_t kEsEndVoltage = 45;
constexpr std::uint8_t kEsEndPercent = 47;
constexpr std::uint8_t kIdle = 48;
// Defaults, collect steps and checks of the energy-saving group all take their offsets from this
// one set, so a moved byte has to be changed here once.
constexpr EnergyBytes kEnergy = {kOption,       kEsStartVoltage, kEsStartPercent,
                                 kEsEndVoltage, kEsEndPercent,   kIdle};

// The basic group's lithium rows: work mode, lamp-on voltage and the three
// protection thresholds.
void AddBasicControls(PageDef& page, const ProtectionBoxes& boxes) {
  page.controls.push_back(ModeCombo(FiveModeItems()));
  page.controls.push_back(LampOnEdit(N_("v  (建议开灯电压：5v)"), 20));
  AddProtectionBoxes(page, boxes);
}

// The defaults both layouts share, in LoadParams order up to bytes 12-13.
// Bytes 6-7 hold the mains DC switch voltage on the mains-complement page.
void AddProtectionDefaults(PageDef& page, std::uint16_t bytes_6_7) {
  page.defaults.push_back(Default8(kModeByte, 0));
  // Stored voltages count in units of 0.01 V, so 500 stands for 5.00 V and the 900 below for 9.00
  // V.
  page.defaults.push_back(Default16(kLampOn, 500));
  // Byte 0 carries the type code, so the caller must have set page.type_code before it calls this
  // function.
  page.defaults.push_back(Default8(0, page.type_code));
  page.defaults.push_back(Default16(kOverDischarge, 900));
  page.defaults.push_back(Default16(kOverDischargeReturn, 1000));
  page.defaults.push_back(Default16(kOverCharge, 1260));
  page.defaults.push_back(Default16(2, 0));
  page.defaults.push_back(Default16(kMainsSwitch, bytes_6_7));
  page.defaults.push_back(Default16(kOverChargeLow, 1240));
  page.defaults.push_back(Default16(kOverChargeCopy, 1260));
  page.defaults.push_back(Default16(kOverChargeLowCopy, 1240));
}

// The energy-saving checks; all four pages word them for "电池".
void AddBatteryEnergyChecks(PageDef& page) {
  AddEnergyChecks(page, kEnergy, kOverCharge, kOverDischarge,
                  N_("自动节能起始电压 必须小于 电池过充保护电压"),
                  N_("自动节能终止电压 必须大于 电池过放保护电压"));
}

void AddLithiumProtectionChecks(PageDef& page) {
  // The check fails when the left value is below the right value plus 10. With over-discharge at
  // 900, a return voltage of 909 fails and 910 passes, so a gap of exactly 0.10 V is enough.
  page.checks.push_back(Check(kOverDischargeReturn, Op::kLess, kOverDischarge, 10,
                              N_("锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上")));
  // Together with the check above this forces the order over-discharge, return, over-charge, with
  // at least 0.10 V between neighbours.
  page.checks.push_back(Check(kOverCharge, Op::kLess, kOverDischargeReturn, 10,
                              N_("锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上")));
}

// Rows refer to controls by id alone, and their order sets the layout: over-charge (1016) stands
// above over-discharge (1014) and return (1015). Pass true only if the page also adds control
// 1017.
GroupDef BasicGroup(bool with_mains_switch) {
  GroupDef group;
  group.title = N_("基本参数");
  group.rows = {{{1013}}, {{1011}}, {{1016}}, {{1014}}, {{1015}}};
  if (with_mains_switch) group.rows.push_back({{1017}});
  return group;
}

// The three constant-current pages differ only in these values.
struct ConstantCurrentVariant {
  const char* class_name;
  int template_id;
  std::uint8_t type_code;
  int height_du;
  double voltage_min;  // 1016, 1014, 1030, 1032
  // Each variant sets this 0.1 above voltage_min, in line with the 0.1 V gap that the protection
  // checks demand.
  double return_min;   // 1015
  // The idle value is given twice, here as the block default and below as text for the energy
  // group. The variants keep both equal, such as 50 and "50".
  std::uint16_t idle_default;
  const char* idle_reset;
  int row3_label_id;
  bool mains_complement;  // mains DC switch voltage, "电池" texts, six checks
};

// Builds a page in dependency order: identity fields first, since the defaults read the type code,
// then controls and groups, then the byte rules, and the control index last.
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
      page, ProtectionBoxes{mains ? N_("电池过充保护电压：") : N_("锂电池过充保护电压："),
                            mains ? N_("电池过放保护电压：") : N_("锂电池过放保护电压："),
                            mains ? N_("电池过放返回电压：") : N_("锂电池过放返回电压："),
                            mains ? kBatteryHint : kLithiumHint, v.voltage_min, v.return_min, 32});
  if (mains) {
    page.controls.push_back(VoltageEdit(1017, "mains_dc_switch_voltage", N_("市电DC切换电压："),
                                        kBatteryHint, 8.1, 32));
  }
  page.groups.push_back(BasicGroup(mains));

  AddEnergyGroup(page, CurrentEnergyGroup(v.voltage_min, 32, 5000, v.idle_reset));

  SegmentTable segments;
  // Each pair is the minutes box and the current box of one segment. The collect steps below
  // repeat these ids, so both places must change together.
  segments.rows = {{{1020, 1021}}, {{1024, 1026}}, {{1025, 1027}}};
  segments.last_label_id = v.row3_label_id;
  segments.output = SegmentTable::Output::kCurrent;
  AddSegmentTable(page, segments);

  // Byte 21 has no default of its own: the reset's 0 loads as neither option.
  AddProtectionDefaults(page, mains ? 1000 : 0);
  AddEnergyDefaults(page, kEnergy, v.idle_default, 1200, 1000);

  // Both boxes share byte 21, so at most one loads ticked. The 10 that is collected with neither
  // ticked matches no rule and loads as two empty boxes.
  page.tick_rules = {{1012, kOption, 1, EnergyGroupIds()}, {1022, kOption, 2, {1047, 1048}}};

  // Energy saving wins over the motion sensor; neither gives 10.
  page.collect.push_back(Option(kOption, {{1012, 1}, {1022, 2}}, 10));
  page.collect.push_back(Index(1013, kModeByte));
  AddOverChargeSteps(page, kOverCharge, kOverChargeLow, kOverChargeCopy, kOverChargeLowCopy);
  page.collect.push_back(Voltage(1014, kOverDischarge));
  page.collect.push_back(Voltage(1015, kOverDischargeReturn));
  // The other two pages have no box for bytes 6-7 and just give them the default 0.
  if (mains) page.collect.push_back(Voltage(1017, kMainsSwitch));
  page.collect.push_back(Voltage(1011, kLampOn));
  AddEnergySteps(page, kEnergy);
  // Minutes and currents are stored high byte first.
  page.collect.push_back(Whole16(1020, 50, ByteOrder::kBig));
  // A segment takes four bytes, minutes and then current, so the three start at 50, 54 and 58. A
  // current of 300 mA (0x012C) here puts 0x01 in byte 52 and 0x2C in byte 53.
  page.collect.push_back(Whole16(1021, 52, ByteOrder::kBig));
  page.collect.push_back(Whole16(1024, 54, ByteOrder::kBig));
  page.collect.push_back(Whole16(1026, 56, ByteOrder::kBig));
  page.collect.push_back(Whole16(1025, 58, ByteOrder::kBig));
  page.collect.push_back(Whole16(1027, 60, ByteOrder::kBig));

  if (mains) {
    page.checks.push_back(Check(kOverDischargeReturn, Op::kLess, kOverDischarge, 10,
                                N_("电池过放返回电压 必须大于 电池过放保护电压 0.1V以上")));
    // The switch voltage is compared with over-discharge alone; no check here ties it to the
    // return or over-charge voltage. The defaults pass, as 1000 is not below 900 + 10.
    page.checks.push_back(Check(kMainsSwitch, Op::kLess, kOverDischarge, 10,
                                N_("市电DC切换电压 必须大于 电池过放保护电压 0.1V以上")));
    page.checks.push_back(Check(kOverCharge, Op::kLess, kOverDischargeReturn, 10,
                                N_("电池过充保护电压 必须大于 电池过放返回电压 0.1V以上")));
  } else {
    AddLithiumProtectionChecks(page);
  }
  AddBatteryEnergyChecks(page);

  // The numbers are positions in FiveModeItems(): the segments are enabled for item 1 (光控+时控) and
  // item 4 (晨亮模式), and item 4 also changes the last row's label.
  page.mode = SegmentModeRule(segments, {1, 4}, 4);
  // This must follow the last added control, because FindControlDef sees only what was indexed
  // here.
  IndexControls(page);
  return page;
}

}  // namespace

// Built separately from the constant-current pages because its segments store a power index
// instead of a current, and because its motion sensor and rain control have a byte of their own.
PageDef UserDlg_LD_DanLu() {
  PageDef page;
  page.class_name = "UserDlg_LD_DanLu";
  page.template_id = 137;
  page.type_code = 1;
  page.family = Family::kLithium;
  page.width_du = 308;
  page.height_du = 278;

  AddBasicControls(page, ProtectionBoxes{N_("锂电池过充保护电压："), N_("锂电池过放保护电压："),
                                         N_("锂电池过放返回电压："), kLithiumHint, 2.0, 2.1, 50});
  page.groups.push_back(BasicGroup(false));

  EnergyGroupSpec energy;
  energy.voltage_min = 2.0;
  energy.voltage_max = 50;
  energy.idle_name = "idle_power";
  energy.idle_unit = "%";
  energy.idle_max = 100;
  energy.idle_text = N_("%（无人活动时一直以这个功率运行）");
  // Same number as the idle default of 25 passed to AddEnergyDefaults below; keep the two in step.
  energy.idle_reset = "25";
  energy.rain_control = true;
  AddEnergyGroup(page, energy);

  SegmentTable segments;
  segments.rows = {{{1020, 1017}}, {{1024, 1019}}, {{1025, 1021}}};
  segments.last_label_id = 1036;
  segments.output = SegmentTable::Output::kPower;
  AddSegmentTable(page, segments);

  AddProtectionDefaults(page, 0);
  // Here 2 means energy saving off, the same value the collect step stores for an unticked box. On
  // the constant-current pages a 2 in this byte means the motion sensor.
  page.defaults.push_back(Default8(kOption, 2));
  AddEnergyDefaults(page, kEnergy, 25, 1200, 1000);
  // Segment 1 starts with power index 4, fully on. The constant-current layout has the high byte
  // of a current at this offset, so this default belongs to this page alone.
  page.defaults.push_back(Default8(52, 4));

  // Energy saving has byte 21 to itself and can therefore load ticked beside either of the other
  // two. Those share byte 20 and exclude each other.
  page.tick_rules = {{1012, kOption, 1, EnergyGroupIds()},
                     {1022, kSensorOption, 1, {1047, 1048}},
                     {1023, kSensorOption, 2, {}}};

  page.collect.push_back(Option(kOption, {{1012, 1}}, 2));
  page.collect.push_back(Index(1013, kModeByte));
  AddOverChargeSteps(page, kOverCharge, kOverChargeLow, kOverChargeCopy, kOverChargeLowCopy);
  page.collect.push_back(Voltage(1014, kOverDischarge));
  page.collect.push_back(Voltage(1015, kOverDischargeReturn));
  page.collect.push_back(Voltage(1011, kLampOn));
  AddEnergySteps(page, kEnergy);
  // The motion sensor wins over rain control; neither gives 0.
  page.collect.push_back(Option(kSensorOption, {{1022, 1}, {1023, 2}}, 0));
  page.collect.push_back(Whole16(1020, 50, ByteOrder::kBig));
  // The selected item's number is stored, not a percentage; with no selection the byte becomes
  // 255.
  page.collect.push_back(Index(1017, 52));
  page.collect.push_back(Whole16(1024, 54, ByteOrder::kBig));
  page.collect.push_back(Index(1019, 56));
  page.collect.push_back(Whole16(1025, 58, ByteOrder::kBig));
  page.collect.push_back(Index(1021, 60));

  AddLithiumProtectionChecks(page);
  AddBatteryEnergyChecks(page);

  page.mode = SegmentModeRule(segments, {1, 4}, 4);
  IndexControls(page);
  return page;
}

// The values are positional and must follow the member order of ConstantCurrentVariant. This
// variant accepts battery voltages from 2.0 V, where the two below start at 8.0 V.
PageDef UserDlg_LD_JiangYa() {
  return ConstantCurrentPage(
      {"UserDlg_LD_JiangYa", 139, 5, 272, 2.0, 2.1, 100, "100", 1037, false});
}

PageDef UserDlg_LD_ShengYa() {
  return ConstantCurrentPage({"UserDlg_LD_ShengYa", 138, 6, 278, 8.0, 8.1, 50, "50", 1038, false});
}

// The final true adds the switch voltage box 1017 with its default of 1000 (10.00 V) and its own
// check, and selects the battery texts without "锂".
PageDef UserDlg_LD_ShengYaShiDianHuBu() {
  return ConstantCurrentPage(
      {"UserDlg_LD_ShengYaShiDianHuBu", 150, 3, 278, 8.0, 8.1, 50, "50", 1038, true});
}

}  // namespace brantel::defs

// The five lead-acid pages: single channel, dual channel, mains-complement,
// constant-current buck and constant-current boost. All keep their blocks in
// the lead-acid data family and share the upper half (work mode, lamp-on
// voltage, the two battery thresholds with their check, the six fixed
// lead-acid values); they differ in their time segments: one or two channels,
// and power levels or constant currents in mA.
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/tr.h"
#include "pages/defs_common.h"
#include "pages/page_defs_internal.h"

namespace brantel::defs {
namespace {

constexpr const char* kExitCheckMessage =
    N_("蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上");

// Block offsets of the upper half (16-bit values low byte first).
constexpr std::uint8_t kModeByte = 1;
constexpr std::uint8_t kUnderVoltage = 14;
constexpr std::uint8_t kExitVoltage = 16;
constexpr std::uint8_t kLampOn = 18;
constexpr std::uint8_t kReductionFlag = 20;  // 2 with auto power reduction on (type 1 only)
constexpr std::uint8_t kReduction = 21;      // auto power reduction: 1 on, 2 off

// Segment s (0..2) of channel c (0..1) keeps its minutes at 50 + 12c + 4s and
// its power index or current right after them. Minutes and currents are
// stored high byte first.
constexpr std::uint8_t kFirstSegment = 50;
constexpr std::uint8_t kChannelStride = 12;
constexpr std::uint8_t kSegmentStride = 4;
constexpr int kSegments = 3;

using Output = SegmentTable::Output;

// What auto power reduction writes: nothing (no check box), byte 21 only, or
// byte 21 and the flag in byte 20.
enum class Reduction { kNone, kByte21, kByte21And20 };

struct LeadAcidVariant {
  const char* class_name;
  int template_id;
  std::uint8_t type_code;
  int height_du;
  Reduction reduction;
  Output output;
  int channels;
  SegmentIds ids[2][kSegments];  // [channel][segment]
  int row3_label_id;
};

std::uint8_t MinutesOffset(int channel, int segment) {
  return static_cast<std::uint8_t>(kFirstSegment + kChannelStride * channel +
                                   kSegmentStride * segment);
}

PageDef LeadAcidPage(const LeadAcidVariant& v) {
  PageDef page;
  page.class_name = v.class_name;
  page.template_id = v.template_id;
  page.type_code = v.type_code;
  page.family = Family::kLeadAcid;
  page.width_du = 308;
  page.height_du = v.height_du;

  const bool power = v.output == Output::kPower;
  const bool has_check = v.reduction != Reduction::kNone;

  // Basic group: auto power reduction (where the page has it), work mode,
  // lamp-on voltage and the two battery thresholds.
  GroupDef basic;
  basic.title = N_("基本参数:按12V系统设定，24V系统控制器自动翻倍");
  if (has_check) {
    page.controls.push_back(
        CheckBox(1012, "auto_power_reduction", N_("自动降功率："), N_("选择开启/不选择关闭")));
    basic.rows.push_back({{1012}});
  }
  page.controls.push_back(ModeCombo(FiveModeItems()));
  page.controls.push_back(LampOnEdit(N_("v  (建议开灯电压：5v)"), 20));
  page.controls.push_back(VoltageEdit(1014, "under_voltage", N_("蓄电池欠压保护门限："),
                                      N_("v  (建议范围：10v-14.4v)"), 10, 14.4));
  page.controls.push_back(VoltageEdit(1015, "exit_voltage", N_("蓄电池退出保护门限："),
                                      N_("v  (建议范围：10.1v-14.4v)"), 10.1, 14.4));
  basic.rows.push_back({{1013}});
  basic.rows.push_back({{1011}});
  basic.rows.push_back({{1014}});
  basic.rows.push_back({{1015}});
  page.groups.push_back(basic);

  // Segment table: one row per segment with each channel's minutes and power
  // or current.
  SegmentTable segments;
  segments.rows.resize(kSegments);
  for (int s = 0; s < kSegments; ++s) {
    for (int c = 0; c < v.channels; ++c) segments.rows[s].push_back(v.ids[c][s]);
  }
  segments.last_label_id = v.row3_label_id;
  segments.output = v.output;
  AddSegmentTable(page, segments);

  // LoadParams defaults, in order.
  page.defaults = {
      Default8(kModeByte, 0),
      Default16(kLampOn, 500),
      Default8(0, v.type_code),
      Default16(kUnderVoltage, 1100),
      Default16(kExitVoltage, 1200),
      Default16(4, 1440),  // over-charge protection
      Default16(2, 1460),
      Default16(6, 1380),
      Default16(8, 1380),
      Default16(10, 1600),
      Default16(12, 1320),
  };
  if (has_check) page.defaults.push_back(Default8(kReduction, 2));
  if (power) {
    // Segment 1 of every channel starts fully on.
    for (int c = 0; c < v.channels; ++c) {
      page.defaults.push_back(Default8(MinutesOffset(c, 0) + 2, 4));
    }
  }

  // The box is ticked when byte 21 is 1; on the single-channel page also when
  // byte 20 is 2.
  if (has_check) page.tick_rules.push_back({1012, kReduction, 1, {}});
  if (v.reduction == Reduction::kByte21And20) {
    page.tick_rules.push_back({1012, kReductionFlag, 2, {}});
  }

  // CollectParams, in order.
  if (has_check) page.collect.push_back(Option(kReduction, {{1012, 1}}, 2));
  if (v.reduction == Reduction::kByte21And20) {
    page.collect.push_back(Option(kReductionFlag, {{1012, 2}}, 0));
  }
  page.collect.push_back(Index(1013, kModeByte));
  page.collect.push_back(Voltage(1014, kUnderVoltage));
  page.collect.push_back(Voltage(1015, kExitVoltage));
  page.collect.push_back(Voltage(1011, kLampOn));
  for (int c = 0; c < v.channels; ++c) {
    for (int s = 0; s < kSegments; ++s) {
      const std::uint8_t at = MinutesOffset(c, s);
      page.collect.push_back(Whole16(v.ids[c][s].minutes, at, ByteOrder::kBig));
      if (power) {
        page.collect.push_back(Index(v.ids[c][s].value, at + 2));
      } else {
        page.collect.push_back(Whole16(v.ids[c][s].value, at + 2, ByteOrder::kBig));
      }
    }
  }

  page.checks.push_back(
      Check(kExitVoltage, CheckDef::Op::kLess, kUnderVoltage, 10, kExitCheckMessage));

  page.mode = SegmentModeRule(segments, {1, 4}, 4);
  IndexControls(page);
  return page;
}

// The dual-channel power pages behave alike; they differ only in template,
// type code and the id of the row-3 label.
PageDef DualPowerPage(const char* class_name, int template_id, std::uint8_t type_code,
                      int row3_label_id) {
  return LeadAcidPage({.class_name = class_name,
                       .template_id = template_id,
                       .type_code = type_code,
                       .height_du = 272,
                       .reduction = Reduction::kNone,
                       .output = Output::kPower,
                       .channels = 2,
                       .ids = {{{1020, 1017}, {1024, 1019}, {1025, 1021}},
                               {{1026, 1018}, {1027, 1022}, {1028, 1023}}},
                       .row3_label_id = row3_label_id});
}

}  // namespace

PageDef UserDlg_QS_DanLu() {
  return LeadAcidPage({.class_name = "UserDlg_QS_DanLu",
                       .template_id = 132,
                       .type_code = 1,
                       .height_du = 277,
                       .reduction = Reduction::kByte21And20,
                       .output = Output::kPower,
                       .channels = 1,
                       .ids = {{{1020, 1017}, {1024, 1019}, {1025, 1021}}},
                       .row3_label_id = 1026});
}

PageDef UserDlg_QS_ShuangLu() { return DualPowerPage("UserDlg_QS_ShuangLu", 133, 2, 1029); }

PageDef UserDlg_QS_ShiDianHuBu() { return DualPowerPage("UserDlg_QS_ShiDianHuBu", 134, 4, 1030); }

PageDef UserDlg_QS_JiangYa() {
  return LeadAcidPage({.class_name = "UserDlg_QS_JiangYa",
                       .template_id = 135,
                       .type_code = 5,
                       .height_du = 272,
                       .reduction = Reduction::kByte21,
                       .output = Output::kCurrent,
                       .channels = 2,
                       .ids = {{{1020, 1021}, {1024, 1029}, {1025, 1030}},
                               {{1026, 1031}, {1027, 1032}, {1028, 1033}}},
                       .row3_label_id = 1034});
}

PageDef UserDlg_QS_ShengYa() {
  return LeadAcidPage({.class_name = "UserDlg_QS_ShengYa",
                       .template_id = 136,
                       .type_code = 6,
                       .height_du = 278,
                       .reduction = Reduction::kByte21,
                       .output = Output::kCurrent,
                       .channels = 1,
                       .ids = {{{1020, 1021}, {1024, 1026}, {1025, 1027}}},
                       .row3_label_id = 1035});
}

}  // namespace brantel::defs

/*
 * Builds reply frames from short lists of byte placements, passes them to BuildParamReport and
 * compares the whole returned text with an expected string. A case joins its type and mode to a
 * shared base list with +, and MakeReply writes the joined list in order, so a later entry for the
 * same byte replaces an earlier one. The expected text is put together from shared fragments whose
 * numbers come from those base lists, so a changed base value needs the same change in its
 * fragments. The cases are grouped by record type, and a final test overwrites the bytes around
 * the record to show that they have no influence.
 */
#include "report/param_report.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brantel {
namespace {

// One field of a reply record, placed by record byte number (frame byte =
// record byte + 5).
struct Field {
  // The byte order is part of the test data, because record A mixes both orders. BE(54, 258)
  // stores 01 02 and is reported as 258 minutes; read the other way round the same bytes would
  // give 513.
  enum Kind { kByte, kLittle, kBig } kind;
  std::size_t offset;
  // Signed quantities are given as their raw bit pattern, since the value is unsigned. LE(36,
  // 0xFFFF) is expected as -0.01 and LE(36, 0x8000) as -327.68. Bits that don't fit are cut off:
  // kByte keeps the low 8 bits, the two-byte kinds the low 16.
  unsigned value;
};

// Also serves to write a two-byte quantity byte by byte: U8(36, 0xF6) with U8(37, 0xFF) forms
// 0xFFF6, which is -10 as a signed 16-bit number and prints as -0.10 in the lead-acid texts.
Field U8(std::size_t offset, unsigned value) { return {Field::kByte, offset, value}; }
Field LE(std::size_t offset, unsigned value) { return {Field::kLittle, offset, value}; }
// Needed only for the segment tables of record A. The other two-byte fields there, and the
// segments of record B, are low byte first.
Field BE(std::size_t offset, unsigned value) { return {Field::kBig, offset, value}; }

using Fields = std::vector<Field>;

// Bytes that no field names stay zero, so a case that leaves out an option byte tests it as 0.
// Frame bytes 2 to 4 are not filled in either, which is enough because the report does not depend
// on the header.
FrameBuffer MakeReply(const Fields& fields) {
  FrameBuffer reply{};
  reply[0] = 0xFF;
  reply[1] = 0x55;
  // Order matters here: kPowerSegments puts 4 in byte 52, and a U8(52, 3) appended after it leaves
  // 3 there, which turns the expected 100% into 75%.
  for (const Field& f : fields) {
    // The 5 skips the frame header. A two-byte field also writes the byte after this one, so
    // offset + 6 must still lie inside the buffer.
    std::uint8_t* p = &reply[5 + f.offset];
    switch (f.kind) {
      case Field::kByte:
        p[0] = static_cast<std::uint8_t>(f.value);
        break;
      case Field::kLittle:
        // LE(2, 1460) is 0x05B4, so B4 goes to record byte 2 and 05 to byte 3.
        p[0] = static_cast<std::uint8_t>(f.value & 0xFF);
        p[1] = static_cast<std::uint8_t>(f.value >> 8);
        break;
      case Field::kBig:
        // BE(50, 300) is 0x012C, so 01 goes to record byte 50 and 2C to byte 51.
        p[0] = static_cast<std::uint8_t>(f.value >> 8);
        p[1] = static_cast<std::uint8_t>(f.value & 0xFF);
        break;
    }
  }
  return reply;
}

// The left list is taken by value, so appending works on a copy and shared lists such as kBaseA
// stay unchanged for the next case. The right operand goes to the end, which is what gives it the
// last word in MakeReply; swapping the operands would let the base values override the case.
Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Record A settings and measurements shared by the cases; each case adds the
// type, mode, marker and the fields it is about (later fields win).
const Fields kBaseA = {
    LE(4, 1440),  LE(6, 1150),  LE(14, 1080), LE(16, 1230), LE(18, 500),  LE(29, 1250),
    U8(31, 80),   LE(32, 1875), LE(34, 1302), LE(38, 350),  LE(40, 1207), LE(43, 0x0103),
    LE(45, 1190), U8(47, 30),   LE(48, 150),  LE(75, 2400),
};
// Segment table with power codes (types 1, 2, 4); the byte after each code is
// filled so that reading it shows up.
const Fields kPowerSegments = {
    BE(50, 300), U8(52, 4), U8(53, 0x99), BE(54, 258), U8(56, 2), U8(57, 0x99),
    BE(58, 60),  U8(60, 1), U8(61, 0x99), BE(62, 420), U8(64, 3), U8(65, 0x99),
    BE(66, 90),  U8(68, 0), U8(69, 0x99), BE(70, 30),  U8(72, 4), U8(73, 0x99),
};
// Segment table with constant currents (types 3, 5, 6).
const Fields kCurrentSegments = {
    BE(50, 300), BE(52, 700), BE(54, 258), BE(56, 500), BE(58, 60), BE(60, 350),
    BE(62, 420), BE(64, 600), BE(66, 90),  BE(68, 400), BE(70, 30), BE(72, 260),
};
// Record B settings and measurements shared by the cases.
const Fields kBaseB = {
    LE(2, 1420), LE(10, 1050), LE(12, 1200), LE(14, 600),  LE(17, 300),  LE(19, 1280), U8(21, 70),
    LE(29, 360), LE(31, 800),  LE(33, 240),  LE(35, 600),  LE(37, 120),  LE(39, 400),  LE(41, 261),
    LE(43, 515), LE(49, 3456), LE(53, 1288), LE(55, 2500), LE(57, 3620), LE(59, 720),  LE(61, 2048),
    LE(63, 529), LE(66, 1150), U8(68, 25),   U8(69, 20),
};

// Expected pieces shared by several record A texts.
const std::string kVersionA = "当前控制器程序版本为：259\r\n";
// Voltages are stored in hundredths: LE(32, 1875) becomes 18.75V.
const std::string kPanelA = "当前太阳能电池板电压为：18.75V\r\n";
// Comes from LE(34, 1302). Types 2 and 4 use this wording whatever the marker in record bytes 2
// and 3 holds. Types 1, 5 and 6 use it when the marker is not zero; type 1 is tested with 1 and
// with 0x0100, so that looking at just one of the two bytes would fail.
const std::string kLeadBatteryA = "当前蓄电池电压为：13.02V\r\n";
// Same reading as the line above under another label, expected for types 1, 5 and 6 when the
// marker is 0.
const std::string kLithiumBatteryA = "当前锂电池电压为：13.02V\r\n";

// The three limits come from record bytes 4, 14 and 16 (1440, 1080, 1230) and the last voltage
// from byte 18 (500). Only the compensation varies between cases. It is the signed value in bytes
// 36 and 37 divided by 100, so 5 gives "0.05" and 1234 gives "12.34". Pass the bare number, as the
// unit and line end are added here.
std::string LeadAcidLines(const std::string& compensation) {
  return "蓄电池过充保护门限为：14.40V\r\n"
         "蓄电池欠压保护门限为：10.80V\r\n"
         "蓄电池退出保护门限为：12.30V\r\n"
         "蓄电池参数温度补偿值为：" +
         compensation +
         "V\r\n"
         "开灯电压：5.00V\r\n\r\n";
}

// Shows the same limits as LeadAcidLines in other words, but reads bytes 36 and 37 as a
// temperature sensor value, where a higher reading means colder: 511 gives 25°C and 512 gives
// 24°C. The cases pin the accepted range at 52 (123°C) to 1001 (-55°C); 51, 1002 and 0xFFF6 give
// NO NTC. Unlike the compensation, the argument must bring its own unit and line end.
std::string LithiumLines(const std::string& temperature) {
  return "锂电池过充保护电压为：14.40V\r\n"
         "锂电池过放保护电压为：10.80V\r\n"
         "锂电池过放返回电压为：12.30V\r\n"
         "温度为：" +
         temperature + "开灯电压：5.00V\r\n\r\n";
}

// Start voltage and percentage come from bytes 29 and 31 (1250, 80), the end pair from bytes 45
// and 47 (1190, 30). The lithium texts and type 3 show it when byte 21 is 1. The run of spaces on
// the second line is part of the compared text. For type 1, byte 20 separately picks the lines
// that follow: 0 neither option, 1 motion sensor, 2 rain control, while 3 leaves both lines out.
const std::string kSavingOnA =
    "自动节能：起始电压12.50V—80%\r\n"
    "               终止电压11.90V—30%\r\n";

struct ReportCase {
  // Becomes part of the test name, so it must be unique within its suite and use only letters,
  // digits and underscores; GoogleTest rejects other names.
  const char* name;
  // Listed as type, mode and marker or option byte, then the base list, then for record A a
  // segment table, then the overrides. In the power tables a code from 0 to 4 stands for that many
  // steps of 25%, so code 3 prints 75%.
  Fields fields;
  // Empty for types 0, 11 and 255, which give no report. A power code above 4 prints neither
  // percentage nor line end: in a timed line the next line then follows directly after the
  // minutes, and in the single-line modes the channel's line is absent.
  std::string expected;
};

class ParamReportTest : public ::testing::TestWithParam<ReportCase> {};

// The comparison is byte for byte, so \r\n, blank lines, runs of spaces and full-width punctuation
// all count. The non-ASCII literals must also compile to the same encoding that the report
// returns.
TEST_P(ParamReportTest, WholeText) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(BuildParamReport(MakeReply(c.fields)), c.expected);
}

// Replaces the numeric index GoogleTest would use, giving names such as
// Type1/ParamReportTest.WholeText/LeadAcidMarker1Mode4 that can be used in a filter and don't
// shift when a case is inserted.
std::string CaseName(const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; }

// ---- dispatch ------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Dispatch, ParamReportTest,
    ::testing::Values(
        ReportCase{"Type0", Fields{U8(0, 0), U8(1, 1), LE(2, 1460)} + kBaseA + kPowerSegments, ""},
        ReportCase{"Type11", Fields{U8(0, 11), U8(1, 0)} + kBaseB, ""},
        ReportCase{"Type255", Fields{U8(0, 255), U8(1, 0)} + kBaseB, ""}),
    CaseName);

// ---- type 1 ------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Type1, ParamReportTest,
    ::testing::Values(
        ReportCase{"LeadAcid1460Mode1NegativeCompensation",
                   Fields{U8(0, 1), U8(1, 1), LE(2, 1460)} + kBaseA + kPowerSegments +
                       Fields{U8(36, 0xF6), U8(37, 0xFF), U8(21, 1)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("-0.10") +
                       "自动降功率：√已开启\r\n\r\n"
                       "第一路：一段:  300分钟 功率100%\r\n"
                       "第一路：二段:  258分钟 功率50%\r\n"
                       "第一路：三段:  60分钟 功率25%\r\n"},
        ReportCase{"LeadAcidMarker1Mode4",
                   Fields{U8(0, 1), U8(1, 4), LE(2, 1)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 50), U8(21, 2)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：晨亮模式\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("0.50") +
                       "自动降功率：×未开启\r\n\r\n"
                       "第一路：一段:  300分钟 功率100%\r\n"
                       "第一路：二段:  258分钟 功率50%\r\n"
                       "第一路：晨亮:  60分钟 功率25%\r\n"},
        ReportCase{"LeadAcidMarkerHighByteMode3SinglePowerLine",
                   Fields{U8(0, 1), U8(1, 3), LE(2, 0x0100)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 0), U8(21, 1), U8(52, 3)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：常开模式\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("0.00") +
                       "自动降功率：√已开启\r\n\r\n"
                       "第一路： 功率75%\r\n"},
        ReportCase{"PowerCode7RunsOnSameLine",
                   Fields{U8(0, 1), U8(1, 1), LE(2, 1460)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 0), U8(21, 0), U8(56, 7)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("0.00") +
                       "自动降功率：×未开启\r\n\r\n"
                       "第一路：一段:  300分钟 功率100%\r\n"
                       "第一路：二段:  258分钟第一路：三段:  60分钟 功率25%\r\n"},
        ReportCase{"LithiumSavingOnNoSensorNegativeReadingIsNoNtc",
                   Fields{U8(0, 1), U8(1, 1), LE(2, 0)} + kBaseA + kPowerSegments +
                       Fields{U8(36, 0xF6), U8(37, 0xFF), U8(21, 1), U8(20, 0)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA + LithiumLines("NO NTC\r\n") +
                       kSavingOnA +
                       "人体感应：×未开启\r\n雨控：×未开启\r\n\r\n"
                       "第一路：一段:  300分钟 功率100%\r\n"
                       "第一路：二段:  258分钟 功率50%\r\n"
                       "第一路：三段:  60分钟 功率25%\r\n"},
        ReportCase{"LithiumMotionSensorMode0",
                   Fields{U8(0, 1), U8(1, 0), LE(2, 0)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 512), U8(21, 0), U8(20, 1), LE(48, 40)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：纯光控\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA + LithiumLines("24°C\r\n") +
                       "自动节能：×未开启\r\n"
                       "人体感应：40%\r\n雨控：×未开启\r\n\r\n"
                       "第一路： 功率100%\r\n"},
        ReportCase{"LithiumRainControlMode2",
                   Fields{U8(0, 1), U8(1, 2), LE(2, 0)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 1001), U8(21, 2), U8(20, 2), U8(52, 0)},
                   "当前控制器型号为：通用防水型单路\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA + LithiumLines("-55°C\r\n") +
                       "自动节能：×未开启\r\n"
                       "人体感应：×未开启\r\n雨控：√已开启\r\n\r\n"
                       "第一路： 功率0%\r\n"},
        ReportCase{"LithiumUnknownSelectorModeAndCodeAddNothing",
                   Fields{U8(0, 1), U8(1, 7), LE(2, 0)} + kBaseA + kPowerSegments +
                       Fields{LE(36, 1002), U8(21, 1), U8(20, 3), U8(52, 9)},
                   "当前控制器型号为：通用防水型单路\r\n" + kVersionA + kPanelA + kLithiumBatteryA +
                       LithiumLines("NO NTC\r\n") + kSavingOnA}),
    CaseName);

// ---- types 2 and 4 -------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Types2And4, ParamReportTest,
    ::testing::Values(ReportCase{"Type2Mode1MarkerZeroStillLeadAcid",
                                 Fields{U8(0, 2), U8(1, 1), LE(2, 0)} + kBaseA + kPowerSegments +
                                     Fields{LE(36, 5), U8(21, 1)},
                                 "当前控制器型号为：通用防水型双路\r\n"
                                 "当前控制器工作模式为：光控+时控\r\n" +
                                     kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("0.05") +
                                     "第一路：一段:  300分钟 功率100%\r\n"
                                     "第一路：二段:  258分钟 功率50%\r\n"
                                     "第一路：三段:  60分钟 功率25%\r\n"
                                     "\r\n"
                                     "第二路：一段:  420分钟 功率75%\r\n"
                                     "第二路：二段:  90分钟 功率0%\r\n"
                                     "第二路：三段:  30分钟 功率100%\r\n"},
                      ReportCase{"Type2Mode3SinglePowerLinePerChannel",
                                 Fields{U8(0, 2), U8(1, 3), LE(2, 1460)} + kBaseA + kPowerSegments +
                                     Fields{LE(36, 0xFFFF)},
                                 "当前控制器型号为：通用防水型双路\r\n"
                                 "当前控制器工作模式为：常开模式\r\n" +
                                     kVersionA + kPanelA + kLeadBatteryA + LeadAcidLines("-0.01") +
                                     "第一路： 功率100%\r\n"
                                     "\r\n"
                                     "第二路： 功率75%\r\n"},
                      ReportCase{"Type4Mode4MaxVoltage",
                                 Fields{U8(0, 4), U8(1, 4), LE(2, 1460)} + kBaseA + kPowerSegments +
                                     Fields{LE(36, 0x8000), LE(4, 65535), U8(21, 1)},
                                 "当前控制器型号为：市电互补通用型\r\n"
                                 "当前控制器工作模式为：晨亮模式\r\n" +
                                     kVersionA + kPanelA + kLeadBatteryA +
                                     "当前市电电压为：3.50V\r\n"
                                     "蓄电池过充保护门限为：655.35V\r\n"
                                     "蓄电池欠压保护门限为：10.80V\r\n"
                                     "蓄电池退出保护门限为：12.30V\r\n"
                                     "蓄电池参数温度补偿值为：-327.68V\r\n"
                                     "开灯电压：5.00V\r\n\r\n"
                                     "第一路：一段:  300分钟 功率100%\r\n"
                                     "第一路：二段:  258分钟 功率50%\r\n"
                                     "第一路：晨亮:  60分钟 功率25%\r\n"
                                     "\r\n"
                                     "第二路：一段:  420分钟 功率75%\r\n"
                                     "第二路：二段:  90分钟 功率0%\r\n"
                                     "第二路：晨亮:  30分钟 功率100%\r\n"},
                      ReportCase{"Type4Mode0CodeAbove4NoLine",
                                 Fields{U8(0, 4), U8(1, 0), LE(2, 0)} + kBaseA + kPowerSegments +
                                     Fields{LE(36, 1234), U8(52, 2), U8(64, 5)},
                                 "当前控制器型号为：市电互补通用型\r\n"
                                 "当前控制器工作模式为：纯光控\r\n" +
                                     kVersionA + kPanelA + kLeadBatteryA +
                                     "当前市电电压为：3.50V\r\n" + LeadAcidLines("12.34") +
                                     "第一路： 功率50%\r\n"
                                     "\r\n"},
                      ReportCase{"Type4Mode2FirstCode1",
                                 Fields{U8(0, 4), U8(1, 2), LE(2, 0)} + kBaseA + kPowerSegments +
                                     Fields{LE(36, 0), U8(52, 1), U8(64, 0)},
                                 "当前控制器型号为：市电互补通用型\r\n"
                                 "当前控制器工作模式为：调试模式\r\n" +
                                     kVersionA + kPanelA + kLeadBatteryA +
                                     "当前市电电压为：3.50V\r\n" + LeadAcidLines("0.00") +
                                     "第一路： 功率25%\r\n"
                                     "\r\n"
                                     "第二路： 功率0%\r\n"}),
    CaseName);

// ---- types 3, 5, 6 ---------------------------------------------------------------------

const std::string kType3Head = "当前控制器型号为：市电互补恒流一体机\r\n";
// Follows the mode line, which is why the head is a separate constant. The wording is the same for
// marker 1460 and marker 0. The DC input comes from bytes 75 and 76 (2400) and the switching
// voltage from byte 6 (1150), two values that appear in no other type's text. The temperature
// argument needs its own line end, as in LithiumLines.
std::string Type3Body(const std::string& temperature) {
  return kVersionA + "当前市电直流输入电压为：24.00V\r\n" + kPanelA +
         "当前电池电压为：13.02V\r\n"
         "当前第一路恒流值为：350mA\r\n"
         "当前第一路电压值为：12.07V\r\n"
         "电池过充保护电压为：14.40V\r\n"
         "电池过放保护电压为：10.80V\r\n"
         "电池过放返回电压为：12.30V\r\n"
         "市电DC切换电压为：11.50V\r\n"
         "温度为：" +
         temperature + "开灯电压：5.00V\r\n\r\n";
}
// Each segment takes four bytes in kCurrentSegments, minutes first and then milliamps: 300 and 700
// at bytes 50 and 52, 258 and 500 at 54 and 56, 60 and 350 at 58 and 60.
const std::string kChannel1Mode1 =
    "第一路：一段: 开 300分钟  恒定电流值:700mA\r\n"
    "第一路：二段: 开 258分钟  恒定电流值:500mA\r\n"
    "第一路：三段: 开 60分钟  恒定电流值:350mA\r\n\r\n";
// Mode 4 reads the same bytes as mode 1 and changes only the label of the third segment.
const std::string kChannel1Mode4 =
    "第一路：一段: 开 300分钟  恒定电流值:700mA\r\n"
    "第一路：二段: 开 258分钟  恒定电流值:500mA\r\n"
    "第一路：晨亮: 开 60分钟  恒定电流值:350mA\r\n\r\n";
// The second channel continues the table at byte 62. Among the constant-current types only type 5
// prints it; types 3 and 6 stop after the first channel even though the bytes are filled.
const std::string kChannel2Mode1 =
    "第二路：一段: 开 420分钟  恒定电流值:600mA\r\n"
    "第二路：二段: 开 90分钟  恒定电流值:400mA\r\n"
    "第二路：三段: 开 30分钟  恒定电流值:260mA\r\n\r\n";
const std::string kChannel2Mode4 =
    "第二路：一段: 开 420分钟  恒定电流值:600mA\r\n"
    "第二路：二段: 开 90分钟  恒定电流值:400mA\r\n"
    "第二路：晨亮: 开 30分钟  恒定电流值:260mA\r\n\r\n";
// In types 3, 5 and 6 byte 21 alone selects the option: 1 gives this text, 2 gives the motion
// sensor with the 150 from byte 48 in mA, and 0 or 3 gives neither. There is no rain control line
// here, unlike in type 1.
const std::string kSavingOnForm2A = kSavingOnA + "人体感应：×未开启\r\n\r\n";

// Bytes 40 and 41 change meaning with the type: 1207 prints as 12.07V for types 3 and 6 but as
// 1207mA, the second channel's current, for type 5. Mode 2 shows just the first segment's current
// per channel, without minutes. Its ending differs too: type 5 closes with a blank line, types 3
// and 6 with a single line end.
INSTANTIATE_TEST_SUITE_P(
    ConstantCurrentA, ParamReportTest,
    ::testing::Values(
        ReportCase{"Type3Mode1SavingOn",
                   Fields{U8(0, 3), U8(1, 1), LE(2, 1460)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 998), U8(21, 1)},
                   kType3Head + "当前控制器工作模式为：光控+时控\r\n" + Type3Body("-54°C\r\n") +
                       kSavingOnForm2A + kChannel1Mode1},
        ReportCase{"Type3Mode2MotionSensor",
                   Fields{U8(0, 3), U8(1, 2), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 52), U8(21, 2)},
                   kType3Head + "当前控制器工作模式为：调试模式\r\n" + Type3Body("123°C\r\n") +
                       "自动节能：×未开启\r\n人体感应：150mA\r\n\r\n"
                       "第一路：恒定电流值:700mA\r\n"},
        ReportCase{"Type3Mode4NeitherOption",
                   Fields{U8(0, 3), U8(1, 4), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 51), U8(21, 0)},
                   kType3Head + "当前控制器工作模式为：晨亮模式\r\n" + Type3Body("NO NTC\r\n") +
                       "自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n" + kChannel1Mode4},
        ReportCase{"Type5LeadAcidMode1BothChannels",
                   Fields{U8(0, 5), U8(1, 1), LE(2, 1460)} + kBaseA + kCurrentSegments +
                       Fields{U8(36, 0xF6), U8(37, 0xFF), U8(21, 1)},
                   "当前控制器型号为：控制恒流一体机降压型\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第二路恒流值为：1207mA\r\n" +
                       LeadAcidLines("-0.10") + "自动降功率：√已开启\r\n\r\n" + kChannel1Mode1 +
                       kChannel2Mode1},
        ReportCase{"Type5LithiumMode2TwoSingleLines",
                   Fields{U8(0, 5), U8(1, 2), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 52), U8(21, 2)},
                   "当前控制器型号为：控制恒流一体机降压型\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第二路恒流值为：1207mA\r\n" +
                       LithiumLines("123°C\r\n") +
                       "自动节能：×未开启\r\n人体感应：150mA\r\n\r\n"
                       "第一路：恒定电流值:700mA\r\n"
                       "第二路：恒定电流值:600mA\r\n\r\n"},
        ReportCase{"Type5LithiumMode4SavingOn",
                   Fields{U8(0, 5), U8(1, 4), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 512), U8(21, 1)},
                   "当前控制器型号为：控制恒流一体机降压型\r\n"
                   "当前控制器工作模式为：晨亮模式\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第二路恒流值为：1207mA\r\n" +
                       LithiumLines("24°C\r\n") + kSavingOnForm2A + kChannel1Mode4 +
                       kChannel2Mode4},
        ReportCase{"Type6LeadAcidMode4",
                   Fields{U8(0, 6), U8(1, 4), LE(2, 1460)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 10), U8(21, 0)},
                   "当前控制器型号为：控制恒流一体机升压型\r\n"
                   "当前控制器工作模式为：晨亮模式\r\n" +
                       kVersionA + kPanelA + kLeadBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第一路电压值为：12.07V\r\n" +
                       LeadAcidLines("0.10") + "自动降功率：×未开启\r\n\r\n" + kChannel1Mode4},
        ReportCase{"Type6LithiumMode2NeitherOption",
                   Fields{U8(0, 6), U8(1, 2), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 999), U8(21, 3)},
                   "当前控制器型号为：控制恒流一体机升压型\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第一路电压值为：12.07V\r\n" +
                       LithiumLines("-55°C\r\n") +
                       "自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n"
                       "第一路：恒定电流值:700mA\r\n"},
        ReportCase{"Type6LithiumMode1",
                   Fields{U8(0, 6), U8(1, 1), LE(2, 0)} + kBaseA + kCurrentSegments +
                       Fields{LE(36, 511), U8(21, 1)},
                   "当前控制器型号为：控制恒流一体机升压型\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kVersionA + kPanelA + kLithiumBatteryA +
                       "当前第一路恒流值为：350mA\r\n"
                       "当前第一路电压值为：12.07V\r\n" +
                       LithiumLines("25°C\r\n") + kSavingOnForm2A + kChannel1Mode1}),
    CaseName);

// ---- types 7 to 10 -----------------------------------------------------------------

const std::string kHeadB =
    "当前控制器程序版本为：529\r\n"
    "当前太阳能电池板电压为：34.56V\r\n";
// Used for types 7 and 8. The current of 720 from byte 59 is printed before the voltage of 3620
// from byte 57, so the text does not follow the record order.
const std::string kBatteryB =
    "当前电池充电电流为：2500mA\r\n"
    "当前电池电压为：12.88V\r\n"
    "当前第一路恒流值为：720mA\r\n"
    "当前第一路电压值为：36.20V\r\n";
// Kept apart from the battery lines because type 8 prints its capacity, byte 69 in Ah, between the
// two. The first limit sits in bytes 2 and 3 (1420), where record A has its marker, so in record B
// the wording depends on the type alone.
const std::string kProtectionB =
    "电池过充保护电压为：14.20V\r\n"
    "电池过放保护电压为：10.50V\r\n"
    "电池过放返回电压为：12.00V\r\n";
// Types 9 and 10 show the same readings as kBatteryB; only the labels of the first two lines
// differ.
const std::string kLithiumBatteryB =
    "当前锂电池充电电流为：2500mA\r\n"
    "当前锂电池电压为：12.88V\r\n"
    "当前第一路恒流值为：720mA\r\n"
    "当前第一路电压值为：36.20V\r\n";
const std::string kLithiumProtectionB =
    "锂电池过充保护电压为：14.20V\r\n"
    "锂电池过放保护电压为：10.50V\r\n"
    "锂电池过放返回电压为：12.00V\r\n";
// Byte 14 holds 600. The temperature line before it is written out in each case because it varies.
// It uses bytes 61 and 62 on a wider scale than record A: 211 gives 123°C, 2048 gives 24°C and
// 4004 gives -55°C, while 210 and 4005 give NO NTC.
const std::string kLampOnB = "开灯电压：6.00V\r\n\r\n";
// Shown when byte 16 is 1, with 1280 and 70 from bytes 19 and 21 and 1150 and 25 from bytes 66 and
// 68. The same byte set to 2 selects the motion sensor instead, with the 300 from byte 17 in mA,
// so the two options are never on together.
const std::string kSavingOnB =
    "自动节能：起始电压12.80V—70%\r\n"
    "               终止电压11.50V—25%\r\n"
    "人体感应：×未开启\r\n\r\n";
// Record B has a fourth segment, 261 minutes at 515mA, which each case adds itself because its
// label depends on the mode.
const std::string kThreeSegmentsB =
    "第一路：一段: 开 360分钟  恒定电流值:800mA\r\n"
    "第一路：二段: 开 240分钟  恒定电流值:600mA\r\n"
    "第一路：三段: 开 120分钟  恒定电流值:400mA\r\n";

// Mode numbers differ from record A: 0 is the timed mode and 1 the morning mode, both with four
// segments, while 2 prints a single current line. Mode 3 has no mode line here but still gets that
// single line, whereas the unknown mode 7 of type 1 is paired with an invalid power code and so
// ends without one.
INSTANTIATE_TEST_SUITE_P(
    RecordB, ParamReportTest,
    ::testing::Values(
        ReportCase{
            "Type7Mode0SavingOnCapacityHidden", Fields{U8(0, 7), U8(1, 0), U8(16, 1)} + kBaseB,
            "当前控制器型号为：MPPT恒流一体机升压型\r\n"
            "当前控制器工作模式为：光控+时控\r\n" +
                kHeadB + kBatteryB + kProtectionB + "温度为：24°C\r\n" + kLampOnB + kSavingOnB +
                kThreeSegmentsB + "第一路：四段: 开 261分钟  恒定电流值:515mA\r\n\r\n"},
        ReportCase{"Type7Mode2",
                   Fields{U8(0, 7), U8(1, 2), U8(16, 2)} + kBaseB + Fields{LE(61, 4005)},
                   "当前控制器型号为：MPPT恒流一体机升压型\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kHeadB + kBatteryB + kProtectionB + "温度为：NO NTC\r\n" + kLampOnB +
                       "自动节能：×未开启\r\n人体感应：300mA\r\n\r\n"
                       "第一路：恒定电流值:800mA\r\n"},
        ReportCase{"Type8Mode1CapacityShown",
                   Fields{U8(0, 8), U8(1, 1), U8(16, 2)} + kBaseB + Fields{LE(61, 4004)},
                   "当前控制器型号为：低温锂电恒流一体升压型\r\n"
                   "当前控制器工作模式为：晨亮模式\r\n" +
                       kHeadB + kBatteryB + "电池总容量为：20Ah\r\n" + kProtectionB +
                       "温度为：-55°C\r\n" + kLampOnB +
                       "自动节能：×未开启\r\n人体感应：300mA\r\n\r\n" + kThreeSegmentsB +
                       "第一路：晨亮: 开 261分钟  恒定电流值:515mA\r\n\r\n"},
        ReportCase{"Type8Mode2",
                   Fields{U8(0, 8), U8(1, 2), U8(16, 0)} + kBaseB + Fields{U8(69, 200)},
                   "当前控制器型号为：低温锂电恒流一体升压型\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kHeadB + kBatteryB + "电池总容量为：200Ah\r\n" + kProtectionB +
                       "温度为：24°C\r\n" + kLampOnB +
                       "自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n"
                       "第一路：恒定电流值:800mA\r\n"},
        ReportCase{"Type9Mode2LithiumWording",
                   Fields{U8(0, 9), U8(1, 2), U8(16, 0)} + kBaseB + Fields{LE(61, 211)},
                   "当前控制器型号为：锂电升压RM-7741\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kHeadB + kLithiumBatteryB + kLithiumProtectionB + "温度为：123°C\r\n" +
                       kLampOnB +
                       "自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n"
                       "第一路：恒定电流值:800mA\r\n"},
        ReportCase{"Type10Mode2SavingOn",
                   Fields{U8(0, 10), U8(1, 2), U8(16, 1)} + kBaseB + Fields{LE(61, 210)},
                   "当前控制器型号为：锂电升压RM-7748\r\n"
                   "当前控制器工作模式为：调试模式\r\n" +
                       kHeadB + kLithiumBatteryB + kLithiumProtectionB + "温度为：NO NTC\r\n" +
                       kLampOnB + kSavingOnB + "第一路：恒定电流值:800mA\r\n"},
        ReportCase{"Type10Mode0", Fields{U8(0, 10), U8(1, 0), U8(16, 3)} + kBaseB,
                   "当前控制器型号为：锂电升压RM-7748\r\n"
                   "当前控制器工作模式为：光控+时控\r\n" +
                       kHeadB + kLithiumBatteryB + kLithiumProtectionB + "温度为：24°C\r\n" +
                       kLampOnB + "自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n" +
                       kThreeSegmentsB + "第一路：四段: 开 261分钟  恒定电流值:515mA\r\n\r\n"},
        ReportCase{"Type7UnknownModeNoModeLine", Fields{U8(0, 7), U8(1, 3), U8(16, 1)} + kBaseB,
                   "当前控制器型号为：MPPT恒流一体机升压型\r\n" + kHeadB + kBatteryB +
                       kProtectionB + "温度为：24°C\r\n" + kLampOnB + kSavingOnB +
                       "第一路：恒定电流值:800mA\r\n"}),
    CaseName);

// Bytes outside the record and its header never change the text.
TEST(ParamReportBufferTest, IgnoresFrameHeaderAndBytesPastRecord) {
  struct Probe {
    Fields fields;
    // 82 is the 5 header bytes plus 77 record bytes for type 3, and 79 is 5 plus 74 for type 7. A
    // record that grows needs its number raised, or the loop below would overwrite real data.
    std::size_t first_unused;  // first frame byte after the record
  };
  // Type 3 prints the voltage in record bytes 75 and 76, which are frame bytes 80 and 81, so its
  // text depends on data right up to the limit of 82.
  const std::vector<Probe> probes = {
      {Fields{U8(0, 3), U8(1, 1), LE(2, 1460)} + kBaseA + kCurrentSegments, 82},
      {Fields{U8(0, 7), U8(1, 0), U8(16, 1)} + kBaseB, 79},
  };
  for (const Probe& probe : probes) {
    FrameBuffer reply = MakeReply(probe.fields);
    // Taken before the buffer is altered, since the same buffer is then overwritten in place.
    const std::string reference = BuildParamReport(reply);
    // Two empty texts would also compare equal, so without this check a type that gives no report
    // would pass and prove nothing.
    ASSERT_FALSE(reference.empty());
    // This wipes out the FF 55 start bytes as well, so the test fixes that BuildParamReport does
    // not look at them; checking the frame is left to its caller.
    for (std::size_t i = 0; i < 5; ++i) reply[i] = 0xA5;
    // The filler differs from the zeros MakeReply leaves there, so that a read past the record can
    // show up as changed text.
    for (std::size_t i = probe.first_unused; i < reply.size(); ++i) reply[i] = 0xA5;
    // reply[5] is record byte 0, the type, which neither loop touches. The conversion to int makes
    // the failure message show a number instead of a character.
    EXPECT_EQ(BuildParamReport(reply), reference) << "record type " << int{reply[5]};
  }
}

}  // namespace
}  // namespace brantel

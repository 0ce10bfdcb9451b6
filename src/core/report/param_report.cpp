/*
 * Turns a controller's reply into the text report shown for its type. The type byte selects one of
 * two record layouts; the record is copied out of the reply buffer, and ReportA or ReportB appends
 * line after line from it. Field values travel as whole numbers, voltages in hundredths, and Fill
 * puts them into translated templates. Which lines appear, and how a shared field such as the
 * option byte is read, depends on the type, the work mode and, for some types, the battery marker.
 * Unknown types give an empty report.
 */
#include "report/param_report.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "i18n/tr.h"
#include "report/ntc.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

namespace ra = record_a;
namespace rb = record_b;

// ---- number formatting ------------------------------------------------------

// "%d" of a whole number.
std::string IntText(long value) {
  // A 64-bit long needs at most 20 characters and the terminator, so 24 are enough.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

// "%.2f" of hundredths / 100.0. Built from integers, which gives the same
// digits for every whole number of hundredths and keeps the decimal point
// whatever numeric locale the process has set.
std::string CentiText(long hundredths) {
  // The sign is written separately because -5 / 100 is 0 and would lose it: -5 gives "-0.05", 1234
  // gives "12.34".
  const long magnitude = std::labs(hundredths);
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld.%02ld", hundredths < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return text;
}

// Copies `text`, replacing each "%d" with the next value as a whole number
// and each "%.2f" with the next value read as hundredths. Any other character,
// a lone '%' included, is copied unchanged.
std::string Fill(const char* text, std::initializer_list<long> values) {
  std::string out;
  const long* next = values.begin();
  for (const char* p = text; *p != '\0';) {
    const bool is_int = p[0] == '%' && p[1] == 'd';
    // Each && stops at the first mismatch, so looking ahead does not run past the terminating
    // zero.
    const bool is_centi = p[0] == '%' && p[1] == '.' && p[2] == '2' && p[3] == 'f';
    // When the values run out, remaining placeholders are copied as plain text; surplus values are
    // ignored. The order of the values must therefore match the order of the placeholders, in
    // translated texts as well.
    if ((is_int || is_centi) && next != values.end()) {
      out += is_int ? IntText(*next) : CentiText(*next);
      ++next;
      p += is_int ? 2 : 4;
    } else {
      out += *p++;
    }
  }
  return out;
}

// ---- record copies --------------------------------------------------------------

// A fixed-size copy of one record taken from the reply buffer; every field
// read stays inside the copy.
template <std::size_t kSize>
class Record {
 public:
  explicit Record(const FrameBuffer& reply) {
    // Proves at compile time that the copy loop below stays inside the reply buffer, so the loop
    // needs no check of its own.
    static_assert(kReplyRecordStart + kSize <= kFrameBufferSize);
    for (std::size_t i = 0; i < kSize; ++i) bytes_[i] = reply[kReplyRecordStart + i];
  }
  long U8(std::size_t offset) const { return bytes_.at(offset); }
  // Reads two bytes from offset on, little-endian unless told otherwise. at() throws
  // std::out_of_range if either byte lies beyond the record.
  long U16(std::size_t offset, ByteOrder order = ByteOrder::kLittle) const {
    const std::uint8_t pair[2] = {bytes_.at(offset), bytes_.at(offset + 1)};
    return Get16(pair, order);
  }
  // The cast reinterprets the unsigned value as signed: 0xFF38 is 65336 as U16 and -200 here.
  long S16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

using RecordA = Record<ra::kLength>;
using RecordB = Record<rb::kLength>;

// The three segment readers take a zero-based entry index. The 16-bit fields name kSegmentOrder
// explicitly, since U16 would otherwise read them as little-endian.
long SegmentMinutesA(const RecordA& a, std::size_t index) {
  return a.U16(ra::SegmentOffset(index) + ra::kSegmentMinutes, ra::kSegmentOrder);
}
long SegmentPowerA(const RecordA& a, std::size_t index) {
  return a.U8(ra::SegmentOffset(index) + ra::kSegmentPowerCode);
}
long SegmentCurrentA(const RecordA& a, std::size_t index) {
  return a.U16(ra::SegmentOffset(index) + ra::kSegmentCurrent, ra::kSegmentOrder);
}

// ---- line groups ------------------------------------------------------------------

const char* FirstLine(long type) {
  // ReportProductName cuts the product out of these lines, so each text, translated or not, has to
  // keep its colon and its final "\r\n". An unknown type gives "".
  switch (type) {
    case 1:
      return Tr("当前控制器型号为：通用防水型单路\r\n");
    case 2:
      return Tr("当前控制器型号为：通用防水型双路\r\n");
    case 3:
      return Tr("当前控制器型号为：市电互补恒流一体机\r\n");
    case 4:
      return Tr("当前控制器型号为：市电互补通用型\r\n");
    case 5:
      return Tr("当前控制器型号为：控制恒流一体机降压型\r\n");
    case 6:
      return Tr("当前控制器型号为：控制恒流一体机升压型\r\n");
    case 7:
      return Tr("当前控制器型号为：MPPT恒流一体机升压型\r\n");
    case 8:
      return Tr("当前控制器型号为：低温锂电恒流一体升压型\r\n");
    case 9:
      return Tr("当前控制器型号为：锂电升压RM-7741\r\n");
    case 10:
      return Tr("当前控制器型号为：锂电升压RM-7748\r\n");
    default:
      return "";
  }
}

// Mode numbers of record A. They differ from those of ThreeModeLine: light plus time control is 1
// here and 0 there, morning light 4 here and 1 there. An unknown mode adds no line.
const char* FiveModeLine(long mode) {
  switch (mode) {
    case 0:
      return Tr("当前控制器工作模式为：纯光控\r\n");
    case 1:
      return Tr("当前控制器工作模式为：光控+时控\r\n");
    case 2:
      return Tr("当前控制器工作模式为：调试模式\r\n");
    case 3:
      return Tr("当前控制器工作模式为：常开模式\r\n");
    case 4:
      return Tr("当前控制器工作模式为：晨亮模式\r\n");
    default:
      return "";
  }
}

const char* ThreeModeLine(long mode) {
  switch (mode) {
    case 0:
      return Tr("当前控制器工作模式为：光控+时控\r\n");
    case 1:
      return Tr("当前控制器工作模式为：晨亮模式\r\n");
    case 2:
      return Tr("当前控制器工作模式为：调试模式\r\n");
    default:
      return "";
  }
}

std::string VersionLine(long version) {
  return Fill(Tr("当前控制器程序版本为：%d\r\n"), {version});
}

std::string PanelLine(long voltage) {
  return Fill(Tr("当前太阳能电池板电压为：%.2fV\r\n"), {voltage});
}

// The kTemperature field is printed here as a signed compensation voltage in hundredths, so -300
// gives "-3.00V"; LithiumSettings looks the same field up as a sensor reading.
std::string LeadAcidSettings(const RecordA& a) {
  return Fill(Tr("蓄电池过充保护门限为：%.2fV\r\n"), {a.U16(ra::kOverChargeVoltage)}) +
         Fill(Tr("蓄电池欠压保护门限为：%.2fV\r\n"), {a.U16(ra::kOverDischargeVoltage)}) +
         Fill(Tr("蓄电池退出保护门限为：%.2fV\r\n"), {a.U16(ra::kDischargeReturnVoltage)}) +
         Fill(Tr("蓄电池参数温度补偿值为：%.2fV\r\n"), {a.S16(ra::kTemperature)}) +
         Fill(Tr("开灯电压：%.2fV\r\n\r\n"), {a.U16(ra::kLampOnVoltage)});
}

// NtcTemperatureText brings its own line end, both for a temperature and for "NO NTC", so none is
// added after it.
std::string LithiumSettings(const RecordA& a) {
  return Fill(Tr("锂电池过充保护电压为：%.2fV\r\n"), {a.U16(ra::kOverChargeVoltage)}) +
         Fill(Tr("锂电池过放保护电压为：%.2fV\r\n"), {a.U16(ra::kOverDischargeVoltage)}) +
         Fill(Tr("锂电池过放返回电压为：%.2fV\r\n"), {a.U16(ra::kDischargeReturnVoltage)}) +
         Tr("温度为：") +
         NtcTemperatureText(static_cast<std::int16_t>(a.S16(ra::kTemperature)), NtcTableA()) +
         Fill(Tr("开灯电压：%.2fV\r\n\r\n"), {a.U16(ra::kLampOnVoltage)});
}

// For lead-acid batteries the option byte switches power reduction, with 1 as on and other values
// as off; the SavingForm functions read the same byte as the energy-saving choice.
const char* PowerReductionLine(const RecordA& a) {
  return a.U8(ra::kOptionByte) == 1 ? Tr("自动降功率：√已开启\r\n\r\n")
                                    : Tr("自动降功率：×未开启\r\n\r\n");
}

// Start and end text of an enabled energy saving; the caller appends what
// follows the last percentage.
std::string SavingRange(long start_voltage, long start_power, long end_voltage, long end_power) {
  // A '%' that follows a number stands outside the filled template. Start values 1250 and 80 give
  // "12.50V—80" and then the "%\r\n" appended here.
  return std::string(Tr("自动节能：")) +
         Fill(Tr("起始电压%.2fV—%d"), {start_voltage, start_power}) + "%\r\n" +
         Fill(Tr("               终止电压%.2fV—%d"), {end_voltage, end_power});
}

// Energy saving with the sensor selector (lithium lines of type 1).
std::string SavingForm1(const RecordA& a) {
  std::string out;
  // The option byte and the sensor selector are independent here, so energy saving and a sensor
  // can both be reported as on, unlike in SavingForm2.
  if (a.U8(ra::kOptionByte) == 1) {
    out += SavingRange(a.U16(ra::kSavingStartVoltage), a.U8(ra::kSavingStartPower),
                       a.U16(ra::kSavingEndVoltage), a.U8(ra::kSavingEndPower)) +
           "%\r\n";
  } else {
    out += Tr("自动节能：×未开启\r\n");
  }
  // A selector above 2 adds neither the two sensor lines nor the blank line that closes them.
  switch (a.U8(ra::kSensorSelector)) {
    case 0:
      out += Tr("人体感应：×未开启\r\n雨控：×未开启\r\n\r\n");
      break;
    case 1:
      out += Fill(Tr("人体感应：%d"), {a.U16(ra::kMotionLevel)}) + Tr("%\r\n雨控：×未开启\r\n\r\n");
      break;
    case 2:
      out += Tr("人体感应：×未开启\r\n雨控：√已开启\r\n\r\n");
      break;
    default:
      break;
  }
  return out;
}

// Energy saving or motion sensor chosen by one option byte.
std::string SavingForm2(long option, long start_voltage, long start_power, long end_voltage,
                        long end_power, long motion_current) {
  // One option value covers both features, so at most one is on: 1 is energy saving, 2 the motion
  // sensor, and other values report both as off.
  if (option == 1) {
    return SavingRange(start_voltage, start_power, end_voltage, end_power) +
           Tr("%\r\n人体感应：×未开启\r\n\r\n");
  }
  if (option == 2) {
    return Fill(Tr("自动节能：×未开启\r\n人体感应：%dmA\r\n\r\n"), {motion_current});
  }
  return Tr("自动节能：×未开启\r\n人体感应：×未开启\r\n\r\n");
}

// Record A's fields for the shared form. kMotionLevel is printed in mA here, while SavingForm1
// prints the same field as a percentage.
std::string SavingForm2(const RecordA& a) {
  return SavingForm2(a.U8(ra::kOptionByte), a.U16(ra::kSavingStartVoltage),
                     a.U8(ra::kSavingStartPower), a.U16(ra::kSavingEndVoltage),
                     a.U8(ra::kSavingEndPower), a.U16(ra::kMotionLevel));
}

// Codes 0 to 4 stand for steps of 25%. The timed segment texts have no line end of their own; it
// comes with this text.
const char* PowerText(long code) {
  switch (code) {
    case 0:
      return Tr(" 功率0%\r\n");
    case 1:
      return Tr(" 功率25%\r\n");
    case 2:
      return Tr(" 功率50%\r\n");
    case 3:
      return Tr(" 功率75%\r\n");
    case 4:
      return Tr(" 功率100%\r\n");
    default:
      return "";
  }
}

// Power-level segments of channel 1 (entries 1..3) or 2 (entries 4..6).
std::string PowerSegments(const RecordA& a, int channel) {
  // The tables hold the source texts marked with N_; Tr is applied where an entry is used. Index 3
  // is the morning-light text, which takes the place of the third segment in mode 4.
  static constexpr const char* kSegmentTexts[2][4] = {
      {N_("第一路：一段:  %d分钟"), N_("第一路：二段:  %d分钟"), N_("第一路：三段:  %d分钟"),
       N_("第一路：晨亮:  %d分钟")},
      {N_("第二路：一段:  %d分钟"), N_("第二路：二段:  %d分钟"), N_("第二路：三段:  %d分钟"),
       N_("第二路：晨亮:  %d分钟")},
  };
  static constexpr const char* kSingleTexts[2][5] = {
      {N_("第一路： 功率0%\r\n"), N_("第一路： 功率25%\r\n"), N_("第一路： 功率50%\r\n"),
       N_("第一路： 功率75%\r\n"), N_("第一路： 功率100%\r\n")},
      {N_("第二路： 功率0%\r\n"), N_("第二路： 功率25%\r\n"), N_("第二路： 功率50%\r\n"),
       N_("第二路： 功率75%\r\n"), N_("第二路： 功率100%\r\n")},
  };
  const int c = channel - 1;
  // Counted from 0, channel 1 uses entries 0 to 2 and channel 2 entries 3 to 5.
  const std::size_t first = static_cast<std::size_t>(c) * 3;
  const long mode = a.U8(ra::kWorkMode);
  std::string out;
  // Modes 1 and 4 are the timed ones in FiveModeLine; the other modes have no periods to list.
  if (mode == 1 || mode == 4) {
    for (std::size_t k = 0; k < 3; ++k) {
      // In mode 4 the third entry (k = 2) is labelled as morning light, but its values are still
      // read from entry first + 2.
      const std::size_t text = (k == 2 && mode == 4) ? 3 : k;
      out += Fill(Tr(kSegmentTexts[c][text]), {SegmentMinutesA(a, first + k)});
      out += PowerText(SegmentPowerA(a, first + k));
    }
  } else {
    // Without timing, the channel's first entry alone gives the power. The range check also keeps
    // the code a valid index into the five texts.
    const long code = SegmentPowerA(a, first);
    if (code >= 0 && code <= 4) out += Tr(kSingleTexts[c][code]);
  }
  return out;
}

// Constant-current segments of channel 1, and of channel 2 too when
// `two_channels`.
std::string CurrentSegments(const RecordA& a, bool two_channels) {
  static constexpr const char* kTexts[2][4] = {
      {N_("第一路：一段: 开 %d分钟  恒定电流值:%dmA\r\n"),
       N_("第一路：二段: 开 %d分钟  恒定电流值:%dmA\r\n"),
       N_("第一路：三段: 开 %d分钟  恒定电流值:%dmA\r\n\r\n"),
       N_("第一路：晨亮: 开 %d分钟  恒定电流值:%dmA\r\n\r\n")},
      {N_("第二路：一段: 开 %d分钟  恒定电流值:%dmA\r\n"),
       N_("第二路：二段: 开 %d分钟  恒定电流值:%dmA\r\n"),
       N_("第二路：三段: 开 %d分钟  恒定电流值:%dmA\r\n\r\n"),
       N_("第二路：晨亮: 开 %d分钟  恒定电流值:%dmA\r\n\r\n")},
  };
  const long mode = a.U8(ra::kWorkMode);
  const int channels = two_channels ? 2 : 1;
  std::string out;
  if (mode == 1 || mode == 4) {
    for (int c = 0; c < channels; ++c) {
      for (std::size_t k = 0; k < 3; ++k) {
        // The second channel's entries follow the first's three: c = 1, k = 2 reads entry 5.
        const std::size_t entry = static_cast<std::size_t>(c) * 3 + k;
        const std::size_t text = (k == 2 && mode == 4) ? 3 : k;
        out += Fill(Tr(kTexts[c][text]), {SegmentMinutesA(a, entry), SegmentCurrentA(a, entry)});
      }
    }
  } else {
    // Untimed modes show one current per channel, taken from its first entry: 0 for channel 1 and
    // 3 for channel 2.
    out += Fill(Tr("第一路：恒定电流值:%dmA\r\n"), {SegmentCurrentA(a, 0)});
    if (two_channels) out += Fill(Tr("第二路：恒定电流值:%dmA\r\n\r\n"), {SegmentCurrentA(a, 3)});
  }
  return out;
}

// ---- reports ------------------------------------------------------------------------

std::string ReportA(const RecordA& a) {
  const long type = a.U8(ra::kTypeCode);
  // Any nonzero marker means lead-acid. Types 1, 5 and 6 choose their wording and settings by it;
  // types 2, 3 and 4 print the same lines either way.
  const bool lead_acid = a.U16(ra::kLeadAcidMarker) != 0;
  std::string out = FirstLine(type);
  out += FiveModeLine(a.U8(ra::kWorkMode));
  out += VersionLine(a.U16(ra::kVersion));
  switch (type) {
    case 1:
      out += PanelLine(a.U16(ra::kPanelVoltage));
      if (lead_acid) {
        out += Fill(Tr("当前蓄电池电压为：%.2fV\r\n"), {a.U16(ra::kBatteryVoltage)});
        out += LeadAcidSettings(a);
        out += PowerReductionLine(a);
      } else {
        out += Fill(Tr("当前锂电池电压为：%.2fV\r\n"), {a.U16(ra::kBatteryVoltage)});
        out += LithiumSettings(a);
        // Only type 1 with a lithium battery uses the form with the separate sensor selector;
        // types 3, 5 and 6 go through SavingForm2.
        out += SavingForm1(a);
      }
      out += PowerSegments(a, 1);
      break;
    case 2:
    case 4:
      out += PanelLine(a.U16(ra::kPanelVoltage));
      out += Fill(Tr("当前蓄电池电压为：%.2fV\r\n"), {a.U16(ra::kBatteryVoltage)});
      if (type == 4) out += Fill(Tr("当前市电电压为：%.2fV\r\n"), {a.U16(ra::kMainsVoltage)});
      out += LeadAcidSettings(a);
      out += PowerSegments(a, 1);
      // The power texts end with a single line break, so this one leaves a blank line between the
      // two channels.
      out += "\r\n";
      out += PowerSegments(a, 2);
      break;
    case 3:
      out += Fill(Tr("当前市电直流输入电压为：%.2fV\r\n"), {a.U16(ra::kMainsDcInputVoltage)});
      out += PanelLine(a.U16(ra::kPanelVoltage));
      out += Fill(Tr("当前电池电压为：%.2fV\r\n"), {a.U16(ra::kBatteryVoltage)});
      out += Fill(Tr("当前第一路恒流值为：%dmA\r\n"), {a.U16(ra::kOutput1Current)});
      out += Fill(Tr("当前第一路电压值为：%.2fV\r\n"), {a.U16(ra::kOutput1Voltage)});
      out += Fill(Tr("电池过充保护电压为：%.2fV\r\n"), {a.U16(ra::kOverChargeVoltage)});
      out += Fill(Tr("电池过放保护电压为：%.2fV\r\n"), {a.U16(ra::kOverDischargeVoltage)});
      out += Fill(Tr("电池过放返回电压为：%.2fV\r\n"), {a.U16(ra::kDischargeReturnVoltage)});
      out += Fill(Tr("市电DC切换电压为：%.2fV\r\n"), {a.U16(ra::kMainsSwitchVoltage)});
      // Type 3 reads the temperature field as a sensor value whatever the battery marker says. Its
      // settings are written out here instead of through LithiumSettings because the wording
      // differs and the mains switch voltage comes in between.
      out += Tr("温度为：");
      out += NtcTemperatureText(static_cast<std::int16_t>(a.S16(ra::kTemperature)), NtcTableA());
      out += Fill(Tr("开灯电压：%.2fV\r\n\r\n"), {a.U16(ra::kLampOnVoltage)});
      out += SavingForm2(a);
      out += CurrentSegments(a, false);
      break;
    case 5:
    case 6:
      out += PanelLine(a.U16(ra::kPanelVoltage));
      out += Fill(lead_acid ? Tr("当前蓄电池电压为：%.2fV\r\n") : Tr("当前锂电池电压为：%.2fV\r\n"),
                  {a.U16(ra::kBatteryVoltage)});
      out += Fill(Tr("当前第一路恒流值为：%dmA\r\n"), {a.U16(ra::kOutput1Current)});
      // Type 5 has a second output and reports its current; type 6 reports the first output's
      // voltage instead. The same test makes CurrentSegments list channel 2 for type 5.
      if (type == 5) {
        out += Fill(Tr("当前第二路恒流值为：%dmA\r\n"), {a.U16(ra::kOutput2Current)});
      } else {
        out += Fill(Tr("当前第一路电压值为：%.2fV\r\n"), {a.U16(ra::kOutput1Voltage)});
      }
      if (lead_acid) {
        out += LeadAcidSettings(a);
        out += PowerReductionLine(a);
      } else {
        out += LithiumSettings(a);
        out += SavingForm2(a);
      }
      out += CurrentSegments(a, type == 5);
      break;
    // Drops the heading lines already collected. BuildParamReport passes types 1 to 6 here, and
    // all of those have a case above.
    default:
      return "";
  }
  return out;
}

std::string ReportB(const RecordB& b) {
  const long type = b.U8(rb::kTypeCode);
  // Changes the wording of the battery lines only; the fields read are the same for all types of
  // this record.
  const bool lithium = type == 9 || type == 10;
  std::string out = FirstLine(type);
  out += ThreeModeLine(b.U8(rb::kWorkMode));
  out += VersionLine(b.U16(rb::kVersion));
  out += PanelLine(b.U16(rb::kPanelVoltage));
  out += Fill(lithium ? Tr("当前锂电池充电电流为：%dmA\r\n") : Tr("当前电池充电电流为：%dmA\r\n"),
              {b.U16(rb::kChargeCurrent)});
  out += Fill(lithium ? Tr("当前锂电池电压为：%.2fV\r\n") : Tr("当前电池电压为：%.2fV\r\n"),
              {b.U16(rb::kBatteryVoltage)});
  out += Fill(Tr("当前第一路恒流值为：%dmA\r\n"), {b.U16(rb::kOutput1Current)});
  out += Fill(Tr("当前第一路电压值为：%.2fV\r\n"), {b.U16(rb::kOutput1Voltage)});
  // The capacity is a single byte, so it can show at most 255 Ah.
  if (type == 8) out += Fill(Tr("电池总容量为：%dAh\r\n"), {b.U8(rb::kCapacity)});
  out += Fill(lithium ? Tr("锂电池过充保护电压为：%.2fV\r\n") : Tr("电池过充保护电压为：%.2fV\r\n"),
              {b.U16(rb::kOverChargeVoltage)});
  out += Fill(lithium ? Tr("锂电池过放保护电压为：%.2fV\r\n") : Tr("电池过放保护电压为：%.2fV\r\n"),
              {b.U16(rb::kOverDischargeVoltage)});
  out += Fill(lithium ? Tr("锂电池过放返回电压为：%.2fV\r\n") : Tr("电池过放返回电压为：%.2fV\r\n"),
              {b.U16(rb::kDischargeReturnVoltage)});
  out += Tr("温度为：");
  // Record B's sensor has its own table. A reading of 2048 equals the entry for 25 °C, and since
  // the lookup stops at the first bracket that contains it, the text is "24°C".
  out += NtcTemperatureText(static_cast<std::int16_t>(b.S16(rb::kNtcReading)), NtcTableB());
  out += Fill(Tr("开灯电压：%.2fV\r\n\r\n"), {b.U16(rb::kLampOnVoltage)});
  out += SavingForm2(b.U8(rb::kOptionByte), b.U16(rb::kSavingStartVoltage),
                     b.U8(rb::kSavingStartPower), b.U16(rb::kSavingEndVoltage),
                     b.U8(rb::kSavingEndPower), b.U16(rb::kMotionCurrent));

  // Four lamp-on segments of channel 1.
  static constexpr const char* kTexts[5] = {N_("第一路：一段: 开 %d分钟  恒定电流值:%dmA\r\n"),
                                            N_("第一路：二段: 开 %d分钟  恒定电流值:%dmA\r\n"),
                                            N_("第一路：三段: 开 %d分钟  恒定电流值:%dmA\r\n"),
                                            N_("第一路：四段: 开 %d分钟  恒定电流值:%dmA\r\n\r\n"),
                                            N_("第一路：晨亮: 开 %d分钟  恒定电流值:%dmA\r\n\r\n")};
  const long mode = b.U8(rb::kWorkMode);
  // By ThreeModeLine's numbering 0 and 1 are the timed modes here, not 1 and 4 as in record A.
  if (mode == 0 || mode == 1) {
    for (std::size_t k = 0; k < rb::kSegmentCount; ++k) {
      // In mode 1 the fourth segment (k = 3) takes the morning-light text at index 4; its minutes
      // and current still come from segment 3.
      const std::size_t text = (k == 3 && mode == 1) ? 4 : k;
      out += Fill(Tr(kTexts[text]), {b.U16(rb::SegmentOffset(k) + rb::kSegmentMinutes),
                                     b.U16(rb::SegmentOffset(k) + rb::kSegmentCurrent)});
    }
  } else {
    // Debug mode, and any unknown mode, shows just the first segment's current, without minutes.
    out += Fill(Tr("第一路：恒定电流值:%dmA\r\n"),
                {b.U16(rb::SegmentOffset(0) + rb::kSegmentCurrent)});
  }
  return out;
}

}  // namespace

std::string ReportProductName(int type_code) {
  // The first line is the lead-in, a colon (full-width in Chinese, ": " in
  // English), the product and "\r\n".
  std::string line = FirstLine(type_code);
  // An unknown type gives an empty line; without this check size() - 2 would wrap around to a huge
  // length.
  if (line.size() < 2) return "";
  line.resize(line.size() - 2);
  // The full-width colon is spelled as its three UTF-8 bytes and tried first. The cut starts after
  // the whole separator, three bytes or two, so type 2 in Chinese gives "通用防水型双路".
  for (const std::string colon : {"\xEF\xBC\x9A", ": "}) {
    const std::size_t at = line.find(colon);
    if (at != std::string::npos) return line.substr(at + colon.size());
  }
  return "";
}

std::string BuildParamReport(const FrameBuffer& reply) {
  // The record's first byte decides the layout before anything is copied, because the two records
  // differ in length and offsets. Types 1 to 6 use record A and 7 to 10 record B; anything else, 0
  // included, gives an empty report.
  const std::uint8_t type = reply[kReplyRecordStart];
  if (type >= 1 && type <= 6) return ReportA(RecordA(reply));
  if (type >= 7 && type <= 10) return ReportB(RecordB(reply));
  return "";
}

}  // namespace brantel

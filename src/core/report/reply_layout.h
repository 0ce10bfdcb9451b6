// Byte positions of the two read-reply records. A record starts at frame byte
// kReplyRecordStart; every offset below counts from the record's byte 0 (the
// type code), so frame byte = kReplyRecordStart + offset.
//
// Record A (type codes 1..6): 16-bit fields low byte first, except the
// segment table, whose entries are high byte first. The temperature field is
// a signed compensation on lead-acid controllers and an NTC reading
// (NtcTableA) on lithium controllers and type 3.
// Record B (type codes 7..10): every 16-bit field low byte first.
//
// Settings stand at the same positions as in the parameter block of the type;
// measurements fill positions the blocks leave free.
#ifndef BRANTEL_REPORT_REPLY_LAYOUT_H_
#define BRANTEL_REPORT_REPLY_LAYOUT_H_

#include <cstddef>

#include "link/param_block.h"

namespace brantel {

inline constexpr std::size_t kReplyRecordStart = 5;

namespace record_a {

inline constexpr std::size_t kLength = 77;  // frame bytes 5..81
// Smallest reply frame that carries the whole record and its checksum
// (FF 55, L = 79, byte 4, record, checksum).
inline constexpr std::size_t kFrameLength = kReplyRecordStart + kLength + 1;
inline constexpr ByteOrder kFieldOrder = ByteOrder::kLittle;
inline constexpr ByteOrder kSegmentOrder = ByteOrder::kBig;

inline constexpr std::size_t kTypeCode = 0;                 // byte, 1..6
inline constexpr std::size_t kWorkMode = 1;                 // byte, five-mode set
inline constexpr std::size_t kLeadAcidMarker = 2;           // 16-bit; 0 = lithium controller
inline constexpr std::size_t kOverChargeVoltage = 4;        // 16-bit, 0.01 V
inline constexpr std::size_t kMainsSwitchVoltage = 6;       // 16-bit, 0.01 V (type 3)
inline constexpr std::size_t kOverDischargeVoltage = 14;    // 16-bit, 0.01 V
inline constexpr std::size_t kDischargeReturnVoltage = 16;  // 16-bit, 0.01 V
inline constexpr std::size_t kLampOnVoltage = 18;           // 16-bit, 0.01 V
inline constexpr std::size_t kSensorSelector = 20;          // byte: 0 none, 1 motion, 2 rain
inline constexpr std::size_t kOptionByte = 21;              // byte
inline constexpr std::size_t kSavingStartVoltage = 29;      // 16-bit, 0.01 V
inline constexpr std::size_t kSavingStartPower = 31;        // byte, %
inline constexpr std::size_t kPanelVoltage = 32;            // 16-bit, 0.01 V (measured)
inline constexpr std::size_t kBatteryVoltage = 34;          // 16-bit, 0.01 V (measured)
inline constexpr std::size_t kTemperature = 36;             // 16-bit signed (measured)
inline constexpr std::size_t kOutput1Current = 38;          // 16-bit, mA (types 3, 5, 6)
inline constexpr std::size_t kMainsVoltage = 38;            // 16-bit, 0.01 V (type 4)
inline constexpr std::size_t kOutput1Voltage = 40;          // 16-bit, 0.01 V (types 3, 6)
inline constexpr std::size_t kOutput2Current = 40;          // 16-bit, mA (type 5)
inline constexpr std::size_t kVersion = 43;                 // 16-bit (measured)
inline constexpr std::size_t kSavingEndVoltage = 45;        // 16-bit, 0.01 V
inline constexpr std::size_t kSavingEndPower = 47;          // byte, %
inline constexpr std::size_t kMotionLevel = 48;             // 16-bit: % (type 1) or mA
inline constexpr std::size_t kSegmentTable = 50;            // six entries, high byte first
inline constexpr std::size_t kSegmentCount = 6;             // 1..3 channel 1, 4..6 channel 2
inline constexpr std::size_t kSegmentSize = 4;
// Within a segment entry: minutes (16-bit), then a power code (byte, types
// 1, 2, 4) or a constant current in mA (16-bit, types 3, 5, 6).
inline constexpr std::size_t kSegmentMinutes = 0;
inline constexpr std::size_t kSegmentPowerCode = 2;
inline constexpr std::size_t kSegmentCurrent = 2;
inline constexpr std::size_t kMainsDcInputVoltage = 75;  // 16-bit, 0.01 V (type 3)

constexpr std::size_t SegmentOffset(std::size_t index) {  // index 0..5
  return kSegmentTable + index * kSegmentSize;
}

}  // namespace record_a

namespace record_b {

inline constexpr std::size_t kLength = 74;  // frame bytes 5..78
// Smallest reply frame that carries the whole record and its checksum
// (FF 55, L = 76, byte 4, record, checksum).
inline constexpr std::size_t kFrameLength = kReplyRecordStart + kLength + 1;
inline constexpr ByteOrder kFieldOrder = ByteOrder::kLittle;

inline constexpr std::size_t kTypeCode = 0;                 // byte, 7..10
inline constexpr std::size_t kWorkMode = 1;                 // byte, three-mode set
inline constexpr std::size_t kOverChargeVoltage = 2;        // 16-bit, 0.01 V
inline constexpr std::size_t kOverDischargeVoltage = 10;    // 16-bit, 0.01 V
inline constexpr std::size_t kDischargeReturnVoltage = 12;  // 16-bit, 0.01 V
inline constexpr std::size_t kLampOnVoltage = 14;           // 16-bit, 0.01 V
inline constexpr std::size_t kOptionByte = 16;              // byte: 1 saving, 2 motion sensor
inline constexpr std::size_t kMotionCurrent = 17;           // 16-bit, mA
inline constexpr std::size_t kSavingStartVoltage = 19;      // 16-bit, 0.01 V
inline constexpr std::size_t kSavingStartPower = 21;        // byte, %
inline constexpr std::size_t kSegmentTable = 29;            // four entries, low byte first
inline constexpr std::size_t kSegmentCount = 4;
inline constexpr std::size_t kSegmentSize = 4;
inline constexpr std::size_t kSegmentMinutes = 0;     // 16-bit
inline constexpr std::size_t kSegmentCurrent = 2;     // 16-bit, mA
inline constexpr std::size_t kPanelVoltage = 49;      // 16-bit, 0.01 V (measured)
inline constexpr std::size_t kBatteryVoltage = 53;    // 16-bit, 0.01 V (measured)
inline constexpr std::size_t kChargeCurrent = 55;     // 16-bit, mA (measured)
inline constexpr std::size_t kOutput1Voltage = 57;    // 16-bit, 0.01 V (measured)
inline constexpr std::size_t kOutput1Current = 59;    // 16-bit, mA (measured)
inline constexpr std::size_t kNtcReading = 61;        // 16-bit, NtcTableB (measured)
inline constexpr std::size_t kVersion = 63;           // 16-bit (measured)
inline constexpr std::size_t kSavingEndVoltage = 66;  // 16-bit, 0.01 V
inline constexpr std::size_t kSavingEndPower = 68;    // byte, %
inline constexpr std::size_t kCapacity = 69;          // byte, Ah (type 8)

constexpr std::size_t SegmentOffset(std::size_t index) {  // index 0..3
  return kSegmentTable + index * kSegmentSize;
}

}  // namespace record_b

}  // namespace brantel

#endif  // BRANTEL_REPORT_REPLY_LAYOUT_H_

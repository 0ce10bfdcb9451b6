/*
 * Interprets a controller's reply record: it detects the type and battery, tells which bytes are
 * settings, and lists page settings and live measurements. Record byte 0 is the type code and
 * picks one of two layouts, types 1 to 6 or types 7 to 10. RecordCarriesByte holds the rule for
 * setting bytes; BlockFromReply copies by it, and RecordCarriesControl applies it to a whole
 * control so that ShownSettings can leave out what a reply does not carry. Detection and
 * measurements share LeadAcidLines, so they agree on the battery.
 */
#include "controller/controller_record.h"

#include <memory>

#include "pages/page_state.h"
#include "pages/param_store.h"
#include "report/ntc.h"
#include "report/param_report.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

namespace ra = record_a;
namespace rb = record_b;

// Offsets count from the start of the record, not of the reply frame.
struct Span {
  std::size_t offset;
  std::size_t width;
};

// The setting positions of each record layout.
constexpr Span kRecordASettings[] = {
    {ra::kWorkMode, 1},
    {ra::kLeadAcidMarker, 2},
    {ra::kOverChargeVoltage, 2},
    {ra::kMainsSwitchVoltage, 2},
    {ra::kOverDischargeVoltage, 2},
    {ra::kDischargeReturnVoltage, 2},
    {ra::kLampOnVoltage, 2},
    {ra::kSensorSelector, 1},
    {ra::kOptionByte, 1},
    {ra::kSavingStartVoltage, 2},
    {ra::kSavingStartPower, 1},
    {ra::kSavingEndVoltage, 2},
    {ra::kSavingEndPower, 1},
    {ra::kMotionLevel, 2},
    {ra::kSegmentTable, ra::kSegmentCount* ra::kSegmentSize},
};

// The capacity byte is absent here because RecordCarriesByte decides it by type code before it
// looks at this table.
constexpr Span kRecordBSettings[] = {
    {rb::kWorkMode, 1},
    {rb::kOverChargeVoltage, 2},
    {rb::kOverDischargeVoltage, 2},
    {rb::kDischargeReturnVoltage, 2},
    {rb::kLampOnVoltage, 2},
    {rb::kOptionByte, 1},
    {rb::kMotionCurrent, 2},
    {rb::kSavingStartVoltage, 2},
    {rb::kSavingStartPower, 1},
    {rb::kSegmentTable, rb::kSegmentCount* rb::kSegmentSize},
    {rb::kSavingEndVoltage, 2},
    {rb::kSavingEndPower, 1},
};

// The end of a span is exclusive: offset 10 with width 2 covers 10 and 11, not 12.
bool InSpans(const Span* begin, const Span* end, std::size_t offset) {
  for (const Span* s = begin; s != end; ++s) {
    if (offset >= s->offset && offset < s->offset + s->width) return true;
  }
  return false;
}

// Adds the record's start within the frame, so callers can use the layout constants and block
// offsets as they are.
std::uint8_t RecordByte(const FrameBuffer& reply, std::size_t offset) {
  return reply[kReplyRecordStart + offset];
}

// The low byte comes first: bytes B0 04 read as 0x04B0, which is 1200.
std::uint16_t Record16(const FrameBuffer& reply, std::size_t offset) {
  return Get16(&reply[kReplyRecordStart + offset], ByteOrder::kLittle);
}

// The record holds unsigned hundredths of a volt, so 1200 becomes 12.00 V.
Measurement Volts(const char* name, const FrameBuffer& reply, std::size_t offset) {
  return {name, Record16(reply, offset) / 100.0, 2, "V"};
}
Measurement Whole(const char* name, const FrameBuffer& reply, std::size_t offset,
                  const char* unit) {
  return {name, static_cast<double>(Record16(reply, offset)), 0, unit};
}
// The word is read as signed before the table lookup. When the lookup gives no temperature, the
// measurement is still returned, without a value, so the list keeps its shape.
Measurement Ntc(const FrameBuffer& reply, std::size_t offset, const NtcTable& table) {
  const std::optional<int> celsius =
      NtcTemperature(static_cast<std::int16_t>(Record16(reply, offset)), table);
  Measurement m{"temperature", std::nullopt, 0, "°C"};
  if (celsius) m.value = *celsius;
  return m;
}

// Types 2 and 4 are lead-acid whatever the marker says; types 1, 5 and 6 only when the marker word
// is not zero. The marker belongs to the layout of types 1 to 6, so it is not read for types 7 and
// up.
bool LeadAcidLines(const FrameBuffer& reply) {
  const int type = RecordByte(reply, 0);
  return type == 2 || type == 4 ||
         ((type == 1 || type == 5 || type == 6) && Record16(reply, ra::kLeadAcidMarker) != 0);
}

}  // namespace

const char* BatteryName(Battery battery) {
  switch (battery) {
    case Battery::kLeadAcid:
      return "lead-acid";
    case Battery::kLithium:
      return "lithium";
    case Battery::kUnknown:
      break;
  }
  return "unknown";
}

// Must list the same types as the marker test in LeadAcidLines; a type added to only one of them
// would be given the wrong battery or page.
bool BatteriesShareTypeCode(int type_code) {
  return type_code == 1 || type_code == 5 || type_code == 6;
}

// Returns nothing only for a type code outside 1 to 10. A type with no matching catalogue entry
// still comes back with its code, name and battery, but without an entry or page being assigned.
std::optional<DetectedController> DetectController(const FrameBuffer& reply) {
  const std::uint8_t type = RecordByte(reply, 0);
  if (type < 1 || type > 10) return std::nullopt;
  DetectedController found;
  found.type_code = type;
  found.product = ReportProductName(type);
  switch (type) {
    case 2:
    case 4:
      found.battery = Battery::kLeadAcid;
      break;
    case 7:
      found.battery = Battery::kUnknown;
      break;
    // Final for types 3, 8, 9 and 10; for types 1, 5 and 6 it is overwritten below from the
    // marker.
    default:
      found.battery = Battery::kLithium;
      break;
  }
  const bool shared = BatteriesShareTypeCode(type);
  if (shared) found.battery = LeadAcidLines(reply) ? Battery::kLeadAcid : Battery::kLithium;
  // Types 1, 5 and 6 have a lead-acid page and a lithium page; the battery
  // picks one. Every other type has one page.
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    if (entry.has_children || entry.type_code != type) continue;
    // Skips an entry whose family disagrees with the detected battery. A type 5 reply with a zero
    // marker is lithium, so its lead-acid entry is passed over.
    if (shared && (entry.family == Family::kLeadAcid) != (found.battery == Battery::kLeadAcid)) {
      continue;
    }
    found.entry = &entry;
    found.page = FindPageDef(entry.page_class);
    // The first match in catalogue order wins, even if several models share the type code and
    // page.
    break;
  }
  return found;
}

// The same offset is used for the record and for the parameter block. A type code outside 1 to 10
// carries nothing.
bool RecordCarriesByte(std::uint8_t type_code, std::size_t offset) {
  if (type_code >= 1 && type_code <= 6) {
    return InSpans(std::begin(kRecordASettings), std::end(kRecordASettings), offset);
  }
  if (type_code >= 7 && type_code <= 10) {
    // The capacity byte is a setting of type 8 only.
    if (offset == rb::kCapacity) return type_code == 8;
    return InSpans(std::begin(kRecordBSettings), std::end(kRecordBSettings), offset);
  }
  return false;
}

// True only if every byte the control touches, over all its field steps and tick rules, is
// carried; one missing byte of a two-byte field is enough to refuse it. A control with neither a
// field step nor a tick rule gives false.
bool RecordCarriesControl(const PageDef& def, int id) {
  bool found = false;
  for (const CollectStep& step : def.collect) {
    if (step.kind != CollectStep::Kind::kField || step.field.control_id != id) continue;
    for (std::size_t b = 0; b < step.field.width; ++b) {
      if (!RecordCarriesByte(def.type_code, step.field.offset + b)) return false;
    }
    found = true;
  }
  for (const TickRule& rule : def.tick_rules) {
    if (rule.check_id != id) continue;
    if (!RecordCarriesByte(def.type_code, rule.offset)) return false;
    found = true;
  }
  return found;
}

// Bytes that are not settings in the reply keep the value from base, such as the capacity byte for
// type 9. The layout follows def, not the reply's own type byte, so def must be a page for the
// replying controller.
ParamBlock BlockFromReply(const PageDef& def, const FrameBuffer& reply, const ParamBlock& base) {
  ParamBlock block = base;
  for (std::size_t offset = 0; offset < kBlockSize; ++offset) {
    if (RecordCarriesByte(def.type_code, offset)) block[offset] = RecordByte(reply, offset);
  }
  return block;
}

std::vector<ShownSetting> ShownSettings(const PageDef& def, const ParamBlock& block,
                                        bool carried_only) {
  // A page that only shows a block never reads or writes its store.
  ParamStore unused_store{std::filesystem::path()};
  PageState page(def, unused_store);
  // Has to come before the controls are read, since their states are filled from the block here.
  page.ShowBlock(block);
  std::vector<ShownSetting> settings;
  for (const ControlDef& c : def.controls) {
    if (c.kind == ControlKind::kLabel) continue;
    if (carried_only && !RecordCarriesControl(def, c.id)) continue;
    const ControlState& s = page.control(c.id);
    std::string value;
    if (c.kind == ControlKind::kCheck) {
      value = s.checked ? "1" : "0";
    } else if (c.kind == ControlKind::kEdit) {
      value = s.text;
    } else {
      // A list with no selection has a negative index and gives an empty text.
      value = s.selected >= 0 ? c.items[static_cast<std::size_t>(s.selected)] : "";
    }
    settings.push_back({c.id, c.name, std::move(value), c.unit});
  }
  return settings;
}

// The order is fixed for each type, and an unknown type gives an empty list.
std::vector<Measurement> ReplyMeasurements(const FrameBuffer& reply) {
  const int type = RecordByte(reply, 0);
  std::vector<Measurement> m;
  if (type >= 1 && type <= 6) {
    m.push_back(Whole("version", reply, ra::kVersion, ""));
    if (type == 3) m.push_back(Volts("mains_dc_input_voltage", reply, ra::kMainsDcInputVoltage));
    m.push_back(Volts("panel_voltage", reply, ra::kPanelVoltage));
    m.push_back(Volts("battery_voltage", reply, ra::kBatteryVoltage));
    switch (type) {
      case 3:
      case 6:
        m.push_back(Whole("output1_current", reply, ra::kOutput1Current, "mA"));
        m.push_back(Volts("output1_voltage", reply, ra::kOutput1Voltage));
        break;
      case 4:
        m.push_back(Volts("mains_voltage", reply, ra::kMainsVoltage));
        break;
      case 5:
        m.push_back(Whole("output1_current", reply, ra::kOutput1Current, "mA"));
        m.push_back(Whole("output2_current", reply, ra::kOutput2Current, "mA"));
        break;
      default:
        break;
    }
    // One word has two meanings. On lead-acid controllers 0xFFF4 is -12, shown as -0.12 V; on the
    // others it is a sensor reading looked up in table A.
    if (LeadAcidLines(reply)) {
      // A signed compensation in 0.01 V on lead-acid controllers.
      const auto raw = static_cast<std::int16_t>(Record16(reply, ra::kTemperature));
      m.push_back({"temperature_compensation", raw / 100.0, 2, "V"});
    } else {
      m.push_back(Ntc(reply, ra::kTemperature, NtcTableA()));
    }
  } else if (type >= 7 && type <= 10) {
    m.push_back(Whole("version", reply, rb::kVersion, ""));
    m.push_back(Volts("panel_voltage", reply, rb::kPanelVoltage));
    m.push_back(Whole("charge_current", reply, rb::kChargeCurrent, "mA"));
    m.push_back(Volts("battery_voltage", reply, rb::kBatteryVoltage));
    m.push_back(Whole("output1_current", reply, rb::kOutput1Current, "mA"));
    m.push_back(Volts("output1_voltage", reply, rb::kOutput1Voltage));
    // Types 7 to 10 have no lead-acid case, so this word always goes through table B.
    m.push_back(Ntc(reply, rb::kNtcReading, NtcTableB()));
  }
  return m;
}

}  // namespace brantel

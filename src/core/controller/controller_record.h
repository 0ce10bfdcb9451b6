// What a controller's read reply says about it, in terms of the pages: which
// product type and page fit it, which page settings its record carries, the
// values those settings have as the page would show them, and its
// measurements. Detect, verified writes and the structured read-back all
// read a reply through these functions.
#ifndef BRANTEL_CONTROLLER_CONTROLLER_RECORD_H_
#define BRANTEL_CONTROLLER_CONTROLLER_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/catalogue.h"
#include "link/frame.h"
#include "link/param_block.h"
#include "pages/page_definition.h"

namespace brantel {

enum class Battery {
  kUnknown,  // the record does not tell (type 7)
  kLeadAcid,
  kLithium,
};

// "lead-acid", "lithium" or "unknown".
const char* BatteryName(Battery battery);

struct DetectedController {
  std::uint8_t type_code = 0;
  std::string product;  // the report's product name, "控制恒流一体机升压型"
  // Types 1, 5, 6: record bytes 2-3 (non-zero lead-acid, 0 lithium); types
  // 2 and 4 are lead-acid, 3, 8, 9 and 10 lithium, 7 does not say.
  Battery battery = Battery::kUnknown;
  const CatalogueEntry* entry = nullptr;  // the product-type entry whose page fits
  const PageDef* page = nullptr;
};

// Whether two battery kinds share this type code (1, 5 and 6): the record
// says which, and each has a page of its own.
bool BatteriesShareTypeCode(int type_code);

// Reads the type code and battery of an accepted read reply (record from
// frame byte 5). Nothing for a type code outside 1..10.
std::optional<DetectedController> DetectController(const FrameBuffer& reply);

// Whether the record of `type_code` carries a setting at block byte `offset`
// (the record layouts mirror the block positions; measurements and unused
// positions are no settings).
bool RecordCarriesByte(std::uint8_t type_code, std::size_t offset);
// Whether the value of control `id` of `def` comes only from bytes its
// record carries (fields; for check boxes, the bytes of their tick rules).
bool RecordCarriesControl(const PageDef& def, int id);

// `base` with every byte that the reply's record carries as a setting of
// `def`'s type replaced by the reply's byte.
ParamBlock BlockFromReply(const PageDef& def, const FrameBuffer& reply, const ParamBlock& base);

// One setting as the page shows it.
struct ShownSetting {
  int id = 0;
  std::string name;   // stable control name
  std::string value;  // edit text, "1"/"0" for a check box, the item text of a drop-down
  std::string unit;   // "V", "mA", "min", "%", "Ah" or ""
};

// The controls of `def` (labels left out) as the page shows `block`; with
// `carried_only`, only those the record of the page's type carries.
std::vector<ShownSetting> ShownSettings(const PageDef& def, const ParamBlock& block,
                                        bool carried_only);

// One measurement of a read reply.
struct Measurement {
  std::string name;  // "panel_voltage", "battery_voltage", "temperature", …
  // Voltages in V (two decimals), currents in mA, temperatures in °C, the
  // version as a number; nothing for a temperature without a sensor.
  std::optional<double> value;
  int decimals = 0;  // digits after the point when shown as text
  std::string unit;  // "V", "mA", "°C" or ""
};

// The measurements the report of the reply's type shows, in report order.
std::vector<Measurement> ReplyMeasurements(const FrameBuffer& reply);

}  // namespace brantel

#endif  // BRANTEL_CONTROLLER_CONTROLLER_RECORD_H_

// The structured read-back: a controller's read reply as data a script can
// compare, in JSON or as key=value lines. The plain report text stays
// BuildParamReport's.
//
// JSON (one object; keys stable):
//   format        "brantel-readback"
//   version       1
//   type_code     1..10
//   product       the report's product name
//   battery       "lead-acid", "lithium" or "unknown"
//   model, page   tree label and page class that fit (null when none does)
//   settings      array of {name, id, value, unit}: every setting the record
//                 carries, by control name, value as the page shows it (text)
//   measurements  array of {name, value, unit}: numbers; a temperature
//                 without a sensor is null
#ifndef BRANTEL_CONTROLLER_READBACK_H_
#define BRANTEL_CONTROLLER_READBACK_H_

#include <optional>
#include <string>
#include <vector>

#include "controller/controller_record.h"
#include "link/frame.h"

namespace brantel {

inline constexpr const char* kReadBackFormat = "brantel-readback";
inline constexpr int kReadBackVersion = 1;

struct ReadBack {
  DetectedController controller;
  std::vector<ShownSetting> settings;  // empty when no page fits
  std::vector<Measurement> measurements;
};

// Nothing for a type code outside 1..10 (the report is empty then too).
std::optional<ReadBack> BuildReadBack(const FrameBuffer& reply);

// Pretty-printed JSON with a final line break.
std::string ReadBackJson(const ReadBack& read_back);
// key=value lines: type_code, product, battery, model, page, then
// "setting.NAME=VALUE" (and "setting.NAME.unit=UNIT" where there is a unit),
// then "measurement.NAME=VALUE" and "measurement.NAME.unit=UNIT"; a missing
// temperature has an empty value.
std::string ReadBackKeyValues(const ReadBack& read_back);

// A measurement's value as text ("18.30", "350"); empty for none.
std::string MeasurementText(const Measurement& measurement);

}  // namespace brantel

#endif  // BRANTEL_CONTROLLER_READBACK_H_

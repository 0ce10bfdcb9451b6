// The measurements of a read reply as JSON, one object per measurement with
// its name, value and unit, in report order: the one form that `read --format
// json` and the monitor's JSON lines share.
#ifndef BRANTEL_CONTROLLER_MEASUREMENT_JSON_H_
#define BRANTEL_CONTROLLER_MEASUREMENT_JSON_H_

#include <nlohmann/json.hpp>
#include <vector>

#include "controller/controller_record.h"

namespace brantel {

nlohmann::ordered_json MeasurementsJson(const std::vector<Measurement>& measurements);

}  // namespace brantel

#endif  // BRANTEL_CONTROLLER_MEASUREMENT_JSON_H_

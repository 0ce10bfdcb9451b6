// Monitor samples as text: the lines `brantel-cli monitor` prints and a
// recording's export writes, so that a live run and an export read alike.
#ifndef BRANTEL_COMMISSIONING_MONITOR_FORMAT_H_
#define BRANTEL_COMMISSIONING_MONITOR_FORMAT_H_

#include <string>
#include <vector>

#include "commissioning/monitor.h"

namespace brantel {

// Every measurement a controller of any type reports (name and unit), in
// the order of the reports, each once: the columns of the CSV form.
const std::vector<Measurement>& MonitorColumns();

// The CSV header: utc,port,device,label,type_code,gap,reason and then one
// column per measurement, named "name (unit)" or "name".
std::string MonitorCsvHeader();
// One sample as a CSV line (no line end): a measurement the controller
// does not report, or a temperature without a sensor, is an empty field.
std::string MonitorCsvLine(const MonitorSample& sample);
// One sample as one line of JSON (no line end): utc, port, device, label,
// type_code and the measurements as `read --format json` gives them, or
// gap and reason.
std::string MonitorJsonLine(const MonitorSample& sample);
// A measurement's value as text with its decimals ("" without a value).
std::string MonitorValueText(const Measurement& m);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_MONITOR_FORMAT_H_

// Turns a read reply into the parameter report text (UTF-8, lines ending in
// "\r\n"). The record starts at frame byte 5; its type code chooses the layout.
#ifndef BRANTEL_REPORT_PARAM_REPORT_H_
#define BRANTEL_REPORT_PARAM_REPORT_H_

#include <string>

#include "link/frame.h"

namespace brantel {

// `reply` holds an accepted reply frame from byte 0; bytes past the frame are
// whatever the buffer holds (zero after a fresh command). Empty text for type
// codes 0 and 11..255.
std::string BuildParamReport(const FrameBuffer& reply);

// The product a type code names in the report's first line
// ("控制恒流一体机升压型"); empty outside 1..10.
std::string ReportProductName(int type_code);

}  // namespace brantel

#endif  // BRANTEL_REPORT_PARAM_REPORT_H_

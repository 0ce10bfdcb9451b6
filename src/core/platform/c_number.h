// strtod in the "C" locale, whatever locale the program has set, so that '.'
// is always the decimal point.
#ifndef BRANTEL_PLATFORM_C_NUMBER_H_
#define BRANTEL_PLATFORM_C_NUMBER_H_

namespace brantel {

double StrtodC(const char* text);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_C_NUMBER_H_

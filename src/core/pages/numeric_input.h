// Input rules of the numeric edit boxes, free of any toolkit: which typed
// character a box accepts, and the range message shown when it loses focus.
#ifndef BRANTEL_PAGES_NUMERIC_INPUT_H_
#define BRANTEL_PAGES_NUMERIC_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pages/page_definition.h"

namespace brantel {

// Whether a box of `kind` whose whole current text is `current_text` passes
// the typed character `ch` (a Unicode code point) on to the edit control.
// Backspace is code 8.
bool AcceptsChar(InputKind kind, std::string_view current_text, char32_t ch);

// The leading decimal number of a text, as the C library reads it; empty or
// non-numeric text gives 0. Always reads '.' as the decimal point, whatever
// locale the program runs under.
double ParseLeadingDouble(std::string_view text);
// The leading decimal integer of a text (optional white space and sign, then
// digits); empty or non-numeric text gives 0. Digits beyond the range of
// long long wrap modulo 2^64, so the low bits are always those of the number
// as typed.
long long ParseLeadingInteger(std::string_view text);

// `value` with `decimals` digits after the point, like printf's "%.Nf" in
// the C locale ("12.60"; 0 decimals gives "65535").
std::string FormatFixed(double value, int decimals);

// The message for a value outside [min, max] on leaving a box:
// "值范围必须在%.2f-%.2f之间" (decimal) or "值范围必须在%.0f-%.0f之间" (whole);
// nothing when the value is in range (bounds included) or the kind has no
// range message. A text that reads as no number at all ("nan") is out of range.
std::optional<std::string> RangeMessage(InputKind kind, double min, double max,
                                        std::string_view text);

}  // namespace brantel

#endif  // BRANTEL_PAGES_NUMERIC_INPUT_H_

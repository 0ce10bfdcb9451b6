#include "platform/c_number.h"

#include <locale.h>

#include <cstdlib>

namespace brantel {
namespace {

// The "C" locale, created once and never freed: strtod under it always reads
// '.' as the decimal point, even when the window has set a locale that uses ','.
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

double StrtodC(const char* text) {
  const locale_t c_locale = CLocale();
  // uselocale changes the locale of this thread only, and only for the call.
  const locale_t previous =
      c_locale != static_cast<locale_t>(0) ? uselocale(c_locale) : static_cast<locale_t>(0);
  const double value = std::strtod(text, nullptr);
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  return value;
}

}  // namespace brantel

#include "platform/c_number.h"

#include <locale.h>
#include <stdlib.h>

namespace brantel {

double StrtodC(const char* text) {
  // The "C" locale, created once and never freed.
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  if (c_locale == nullptr) return std::strtod(text, nullptr);
  return _strtod_l(text, nullptr, c_locale);
}

}  // namespace brantel

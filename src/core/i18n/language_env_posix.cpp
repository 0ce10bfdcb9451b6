/*
 * Chooses the language from the locale variables; unset ones arrive as null and are skipped.
 */
#include <cstdlib>

#include "i18n/tr.h"

namespace brantel {

Language LanguageFromEnvironment() {
  return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace brantel

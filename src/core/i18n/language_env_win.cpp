#include <windows.h>

#include <string>

#include "i18n/tr.h"
#include "i18n/ui_language.h"

namespace brantel {
namespace {

// A locale variable from the process environment (its values are ASCII);
// empty when unset.
std::string Variable(const wchar_t* name) {
  wchar_t value[256];
  const DWORD got = GetEnvironmentVariableW(name, value, 256);
  if (got == 0 || got >= 256) return {};
  std::string narrow;
  for (DWORD i = 0; i < got; ++i) narrow += value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
  return narrow;
}

}  // namespace

// A locale variable set on purpose (a shell that sets LANG, a test) decides
// as elsewhere; otherwise the language the user reads Windows in.
Language LanguageFromEnvironment() {
  const std::string lc_all = Variable(L"LC_ALL");
  const std::string lc_messages = Variable(L"LC_MESSAGES");
  const std::string lang = Variable(L"LANG");
  if (!lc_all.empty() || !lc_messages.empty() || !lang.empty()) {
    return LanguageFromLocale(lc_all.c_str(), lc_messages.c_str(), lang.c_str());
  }
  return LanguageFromLangId(GetUserDefaultUILanguage());
}

}  // namespace brantel

/*
 * Translates the program's texts using the Chinese text itself as the lookup key. The current
 * language is one process-wide atomic: while it is Chinese, Tr returns its input without touching
 * the catalogue, otherwise it searches the English one. A text with no translation comes back
 * unchanged. The functions that work out a language only return it; SetLanguage puts it into
 * effect.
 */
#include "i18n/tr.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "i18n/embedded_catalog.h"
#include "i18n/ui_language.h"
#include "i18n/mo_catalog.h"

namespace brantel {
namespace {

// Relaxed access is enough because the value guards no other data; the catalogue has its own
// one-time initialisation.
std::atomic<Language> g_language{Language::kChinese};

// Parsed on first use, once even if several threads arrive together. The entries point into the
// embedded bytes, not into the local object, so returning it leaves them valid.
const MoCatalog& English() {
  static const MoCatalog catalog = [] {
    // The catalogue is built into the program; were it ever malformed, the
    // texts would stay in Chinese rather than fail.
    MoCatalog parsed;
    parsed.Parse(EmbeddedEnglishCatalog());
    return parsed;
  }();
  return catalog;
}

}  // namespace

Language CurrentLanguage() { return g_language.load(std::memory_order_relaxed); }

void SetLanguage(Language language) { g_language.store(language, std::memory_order_relaxed); }

std::optional<Language> ParseLanguage(std::string_view code) {
  if (code == "zh") return Language::kChinese;
  if (code == "en") return Language::kEnglish;
  return std::nullopt;
}

// The first non-empty value decides, even when it is not English: LC_ALL=C with LANG=en_US.UTF-8
// gives Chinese.
Language LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || value[0] == '\0') continue;
    return std::string_view(value).substr(0, 2) == "en" ? Language::kEnglish : Language::kChinese;
  }
  return Language::kChinese;
}

Language LanguageFromLangId(unsigned lang_id) {
  constexpr unsigned kPrimaryEnglish = 0x09;  // PRIMARYLANGID(LANG_ENGLISH)
  // The low ten bits hold the primary language, the bits above them the regional variant: 0x0409
  // and 0x0809 both reduce to 0x09.
  return (lang_id & 0x3FFu) == kPrimaryEnglish ? Language::kEnglish : Language::kChinese;
}

// The last occurrence wins, and the code is returned unchecked. A final "--lang" without a value
// leaves an earlier find in place.
std::optional<std::string> FindLangArgument(const std::vector<std::string>& args) {
  std::optional<std::string> found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "--lang") {
      if (i + 1 < args.size()) found = args[++i];
    } else if (arg.rfind("--lang=", 0) == 0) {
      found = arg.substr(7);
    }
  }
  return found;
}

// The result can be zh itself, so it must not outlive the argument; the string overload returns a
// copy instead.
const char* Tr(const char* zh) {
  if (CurrentLanguage() == Language::kChinese || zh == nullptr || zh[0] == '\0') return zh;
  const char* en = English().Find(zh);
  return en != nullptr ? en : zh;
}

std::string Tr(const std::string& zh) {
  if (CurrentLanguage() == Language::kChinese || zh.empty()) return zh;
  const char* en = English().Find(zh);
  return en != nullptr ? std::string(en) : zh;
}

// Unlike Tr, looks up the English text whatever the current language is.
const char* ToEnglish(const char* zh) {
  if (zh == nullptr || zh[0] == '\0') return zh;
  const char* en = English().Find(zh);
  return en != nullptr ? en : zh;
}

// Arguments are inserted as they are and not scanned again for placeholders. "%s" takes them in
// turn, and numbered ones do not advance that turn: "%2$s %1$s" with a and b gives "b a". A
// placeholder without an argument prints nothing.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  const std::string_view* next = args.begin();
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i++];
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (pattern[i + 1] == 's') {
      if (next != args.end()) out += *next++;
      i += 2;
      continue;
    }
    // "%N$s": argument N, counted from 1.
    std::size_t j = i + 1;
    std::size_t n = 0;
    // The bound on n ends the loop after a few digits, so a long number cannot overflow.
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && n < 100) {
      n = n * 10 + static_cast<std::size_t>(pattern[j] - '0');
      ++j;
    }
    if (j > i + 1 && j + 1 < pattern.size() && pattern[j] == '$' && pattern[j + 1] == 's') {
      if (n >= 1 && n <= args.size()) out += args.begin()[n - 1];
      i = j + 2;
      continue;
    }
    // Not a placeholder after all: the percent sign is copied and scanning goes on behind it, so
    // "%d" stays "%d".
    out += pattern[i++];
  }
  return out;
}

std::size_t EnglishCatalogSize() { return English().size(); }

}  // namespace brantel

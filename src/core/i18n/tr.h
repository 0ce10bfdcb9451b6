// The program's two languages. Texts are written in Chinese in the sources;
// Tr() gives them back unchanged in Chinese mode (the default) and looks up
// their English form in the catalogue built into the program in English
// mode. Every layer of the core and both front ends use it.
#ifndef BRANTEL_I18N_TR_H_
#define BRANTEL_I18N_TR_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Marks a text in a static table for extraction; it is translated where it
// is shown, with Tr().
#define N_(text) text

namespace brantel {

enum class Language { kChinese, kEnglish };

Language CurrentLanguage();
// Set once at start, before any text is shown (and before worker threads run).
void SetLanguage(Language language);

// "zh" or "en"; nothing for anything else.
std::optional<Language> ParseLanguage(std::string_view code);
// The first non-empty of LC_ALL, LC_MESSAGES and LANG: English when it begins
// with "en", Chinese otherwise. Needs no installed locale.
Language LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang);
Language LanguageFromEnvironment();
// The value of the last "--lang X" or "--lang=X" before a "--", if any, so a
// program can pick its language before it reports anything about its other
// arguments. `args` excludes the program name.
std::optional<std::string> FindLangArgument(const std::vector<std::string>& args);

// `zh` itself in Chinese mode, its English form in English mode (`zh` again
// when the catalogue has none). The result lives as long as the program.
const char* Tr(const char* zh);
std::string Tr(const std::string& zh);
// The English form of `zh` whatever the current language (`zh` when the
// catalogue has none), so input may be given in either language.
const char* ToEnglish(const char* zh);

// `pattern` with each "%s" replaced by the next argument and each "%N$s" by
// argument N (from 1), so a translation may reorder them; "%%" gives '%'.
// Any other character, a lone '%' included, is copied unchanged.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// How many translations the built-in English catalogue holds (0 when it
// could not be read, which the tests treat as a fault).
std::size_t EnglishCatalogSize();

}  // namespace brantel

#endif  // BRANTEL_I18N_TR_H_

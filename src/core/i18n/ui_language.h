// The language of a Windows UI language identifier, for the Windows form of
// LanguageFromEnvironment() (language_env_win.cpp), which falls back to the
// user's UI language when no locale variable is set. Portable, so it is
// tested everywhere.
#ifndef BRANTEL_I18N_UI_LANGUAGE_H_
#define BRANTEL_I18N_UI_LANGUAGE_H_

#include "i18n/tr.h"

namespace brantel {

// A Windows language identifier (LANGID): English when its primary language
// is English, Chinese otherwise.
Language LanguageFromLangId(unsigned lang_id);

}  // namespace brantel

#endif  // BRANTEL_I18N_UI_LANGUAGE_H_

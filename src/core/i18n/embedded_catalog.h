// The English catalogue, compiled from po/en.po with msgfmt at build time and
// built into the program, so no file has to be installed or found at run time.
#ifndef BRANTEL_I18N_EMBEDDED_CATALOG_H_
#define BRANTEL_I18N_EMBEDDED_CATALOG_H_

#include <string_view>

namespace brantel {

// The .mo bytes (defined in a source file generated into the build tree).
std::string_view EmbeddedEnglishCatalog();

}  // namespace brantel

#endif  // BRANTEL_I18N_EMBEDDED_CATALOG_H_

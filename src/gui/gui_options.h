// The window program's command line, read with Qt's parser before the
// toolkit starts: the program's own options and the toolkit's (-platform,
// -style, ...), which are accepted here and left for QApplication to apply.
#ifndef BRANTEL_GUI_GUI_OPTIONS_H_
#define BRANTEL_GUI_GUI_OPTIONS_H_

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/settings.h"
#include "base/status.h"
#include "i18n/tr.h"

namespace brantel {

struct GuiOptions {
  AppOptions app;
  bool demo = false;
  int demo_type = 1;
  std::string screenshot;  // hidden: grab the window into this PNG and exit
  QString control_dump;    // hidden: keep a text picture of the controls here
  std::string platform;    // the toolkit's -platform, when given
  bool style_given = false;  // -style or QT_STYLE_OVERRIDE: keep the user's style
  bool help = false;
  bool version = false;
  std::optional<Language> language;  // --lang zh|en
};

// Parses the program's arguments (without the program name) into `options`;
// refuses a bad one, saying why.
Status ParseGuiOptions(const std::vector<std::string>& args, GuiOptions* options);
// The window's language: --lang, else the settings' lang, else the locale.
Language ChooseGuiLanguage(const GuiOptions& options, const Settings& settings);
// The complete help: the program's options, then the toolkit's.
std::string GuiUsage();
// "brantel VERSION".
std::string GuiVersion();

// Refuses when no window can be opened here, saying what is missing. Judged
// from `platform` (the -platform option) or else QT_QPA_PLATFORM, and
// DISPLAY and WAYLAND_DISPLAY.
Status CheckDisplay(const std::string& platform = {});

}  // namespace brantel

#endif  // BRANTEL_GUI_GUI_OPTIONS_H_

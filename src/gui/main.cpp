// The window program. Options are read, and the display checked, before the
// toolkit starts, so a bad option or a missing display gives a clear message
// instead of an abort.
#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "gui/application.h"
#include "platform/args.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = brantel::ProgramArguments(argc, argv);
  // The language first, so that the help after a bad option comes in it.
  brantel::GuiOptions options;
  if (const auto lang = brantel::FindLangArgument(args)) {
    options.language = brantel::ParseLanguage(*lang);
  }
  // The settings file is read once, here, and handed on to the window.
  brantel::Settings settings = brantel::LoadSettings(brantel::DefaultSettingsFile());
  brantel::SetLanguage(brantel::ChooseGuiLanguage(options, settings));
  if (const brantel::Status parsed = brantel::ParseGuiOptions(args, &options); !parsed) {
    std::fprintf(stderr, "brantel: %s\n%s", parsed.message.c_str(), brantel::GuiUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(brantel::GuiUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(brantel::GuiVersion().c_str(), stdout);
    return 0;
  }
  if (const brantel::Status display = brantel::CheckDisplay(options.platform); !display) {
    std::fprintf(stderr,
                 "brantel: cannot open the window: %s.\n"
                 "Run it from a desktop session, or under a virtual display "
                 "(xvfb-run -a brantel --demo);\n"
                 "the command-line tool brantel-cli does the same work without a window.\n",
                 display.message.c_str());
    return 2;
  }
  options.app.settings = std::move(settings);
  brantel::Application app(argc, argv, std::move(options));
  return app.Run();
}

// The window program. Options are read, and the display checked, before the
// toolkit starts, so a bad option or a missing display gives a clear message
// instead of an abort.
#include <cstdio>
#include <string>
#include <vector>

#include "gui/brantel_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  brantel::GuiOptions options;
  const std::string error = brantel::ParseGuiOptions(args, &options);
  if (!error.empty()) {
    std::fprintf(stderr, "brantel: %s\n%s", error.c_str(), brantel::GuiUsage().c_str());
    return 2;
  }
  brantel::SetLanguage(
      brantel::ChooseGuiLanguage(options, brantel::LoadSettings(brantel::DefaultSettingsFile())));
  if (options.help) {
    std::fputs(brantel::GuiUsage().c_str(), stdout);
    return 0;
  }
  std::string why;
  if (!brantel::HaveDisplay(&why)) {
    std::fprintf(stderr,
                 "brantel: cannot open the window: %s.\n"
                 "Run it from a desktop session, or under a virtual display "
                 "(xvfb-run -a brantel --demo);\n"
                 "the command-line tool brantel-cli does the same work without a window.\n",
                 why.c_str());
    return 2;
  }
  brantel::CBrantelApp app(argc, argv, std::move(options));
  return app.Run();
}

// Whether a window can be shown: a Windows session always has its desktop.
#include <string>

#include "gui/gui_options.h"

namespace brantel {

bool HaveDisplay(std::string* /*why*/, const std::string& /*platform*/) { return true; }

}  // namespace brantel

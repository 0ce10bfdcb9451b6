// Whether a window can be shown: a Windows session always has its desktop.
#include <string>

#include "gui/gui_options.h"

namespace brantel {

Status CheckDisplay(const std::string& /*platform*/) { return Status::Ok(); }

}  // namespace brantel

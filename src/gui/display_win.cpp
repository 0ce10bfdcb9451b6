// Whether a window can be shown: a Windows session always has its desktop.
#include <string>

#include "gui/brantel_app.h"

namespace brantel {

bool HaveDisplay(std::string* /*why*/) { return true; }

}  // namespace brantel

#include "platform/console.h"

#include <unistd.h>

namespace brantel {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void UseUtf8Console() {}

}  // namespace brantel

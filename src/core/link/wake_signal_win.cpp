#include "link/wake_signal.h"

namespace brantel {

// Windows ports have no descriptor to poll beside the wake signal, so a
// waiting exchange there looks at its cancel flag between short waits.
WakeSignal::WakeSignal() : error_("wake signal not available on this system") {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::Raise() {}

void WakeSignal::Clear() {}

bool WakeSignal::raised() const { return false; }

}  // namespace brantel

// Test programs below the whole program: no main window for the overlay to
// wait for.
#include "overlay/OverlayPorts.h"

namespace {
const bool filled = [] {
    overlayPorts = {.mainWindowShown = [] { return true; }};
    return true;
}();
}  // namespace

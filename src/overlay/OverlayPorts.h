#pragma once
// The calls the overlay makes into folders above it. app/ fills them at
// start-up.
#include <array>

#include "core/Ports.h"

struct OverlayPorts {
    // In the graphical run the overlay window waits until the main window is
    // shown; true while there is no main window to wait for.
    bool (*mainWindowShown)() = nullptr;

    std::array<PortSlot, 1> slots() const { return {{{"overlay.mainWindowShown", mainWindowShown != nullptr}}}; }
};
static_assert(namesEverySlot<OverlayPorts>());

extern OverlayPorts overlayPorts;

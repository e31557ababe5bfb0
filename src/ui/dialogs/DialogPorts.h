#pragma once
// The calls the dialogs make into app/, which fills them at start-up.
#include <array>

#include "core/Ports.h"

struct DialogPorts {
    // Starts a whole update check on the updater's worker (none while one
    // runs); "Check for Updates" calls it.
    void (*runUpdateCheck)(bool interactive) = nullptr;

    std::array<PortSlot, 1> slots() const { return {{{"dialogs.runUpdateCheck", runUpdateCheck != nullptr}}}; }
};
static_assert(namesEverySlot<DialogPorts>());

extern DialogPorts dialogPorts;

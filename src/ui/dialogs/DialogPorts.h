#pragma once
// The calls the dialogs make into app/, which fills them at start-up.
#include <array>

#include "core/Ports.h"

struct DialogPorts {
    // A whole, blocking update check; "Check for Updates" runs it on a worker
    // of its own.
    void (*runUpdateCheck)(bool interactive) = nullptr;

    std::array<PortSlot, 1> slots() const { return {{{"dialogs.runUpdateCheck", runUpdateCheck != nullptr}}}; }
};
static_assert(namesEverySlot<DialogPorts>());

extern DialogPorts dialogPorts;

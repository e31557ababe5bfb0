/*
 * Goes on past the first empty slot, so one run logs them all.
 */
#include "core/Ports.h"

#include "core/Log.h"

bool portsFilled(std::span<const PortSlot> slots) {
    bool all = true;
    for (const PortSlot& slot : slots) {
        if (slot.filled) continue;
        logPrintf("ERROR: port %s is not filled\n", slot.name);
        all = false;
    }
    return all;
}

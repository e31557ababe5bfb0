#pragma once
// The calls input makes into folders above it: the VR overlay's actions and
// the overlay window's coordinates. app/ fills them at start-up.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Ports.h"

struct InputPorts {
    // Fills ids with the hotkey ids whose VR actions were pressed since the
    // last call and returns their count (VR mode only; no input lock held).
    size_t (*pollVrActions)(uint32_t* pressedIds, size_t capacity) = nullptr;
    // Screen point to the overlay window's coordinates; leaves it as it is
    // while there is no window.
    void (*screenToOverlay)(float& x, float& y) = nullptr;

    std::array<PortSlot, 2> slots() const {
        return {{{"input.pollVrActions", pollVrActions != nullptr},
                 {"input.screenToOverlay", screenToOverlay != nullptr}}};
    }
};
static_assert(namesEverySlot<InputPorts>());

extern InputPorts inputPorts;

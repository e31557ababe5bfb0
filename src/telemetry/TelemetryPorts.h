#pragma once
// The calls telemetry makes into folders above it: the overlay, which the
// cycle draws and hides, and the windows that show a database update. app/
// fills them at start-up, before the worker runs.
#include <array>
#include <cstdint>

#include "core/Ports.h"
#include "telemetry/FMUpdate.h"

struct TelemetryPorts {
    // Overlay: compose and publish the cycle's frame (the indicator set
    // held; true when its page changed), hand it to the outputs; whether it
    // is ready for a new vehicle's reset.
    bool (*composeOverlay)() = nullptr;
    void (*drawOverlay)(bool published) = nullptr;
    bool (*overlayReady)() = nullptr;
    // Sets or clears the mark that hides the overlay (any thread).
    void (*setOverlayHidden)(bool hidden) = nullptr;
    void (*updateOverlayTextureSize)() = nullptr;
    // Queues a database update's display step onto the main thread (any
    // thread); drops it while no window shows them.
    void (*postDatabaseStep)(FMOnline::UpdateStep step, int32_t textId) = nullptr;

    std::array<PortSlot, 6> slots() const {
        return {{{"telemetry.composeOverlay", composeOverlay != nullptr},
                 {"telemetry.drawOverlay", drawOverlay != nullptr},
                 {"telemetry.overlayReady", overlayReady != nullptr},
                 {"telemetry.setOverlayHidden", setOverlayHidden != nullptr},
                 {"telemetry.updateOverlayTextureSize", updateOverlayTextureSize != nullptr},
                 {"telemetry.postDatabaseStep", postDatabaseStep != nullptr}}};
    }
};
static_assert(namesEverySlot<TelemetryPorts>());

extern TelemetryPorts telemetryPorts;

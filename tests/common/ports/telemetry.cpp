// Test programs below the whole program: the cycle meets an overlay that is
// always ready and draws nothing, and no window for database updates.
#include "telemetry/TelemetryPorts.h"

namespace {
const bool filled = [] {
    telemetryPorts = {
        .composeOverlay = [] { return false; },
        .drawOverlay = [](bool) {},
        .overlayReady = [] { return true; },
        .setOverlayHidden = [](bool) {},
        .updateOverlayTextureSize = [] {},
        .postDatabaseStep = [](FMOnline::UpdateStep, int32_t) {},
    };
    return true;
}();
}  // namespace

#pragma once

namespace VehicleProcessing {

// Whether the overlay is ready for a new vehicle's reset; OSD::isReady
// unless replaced (tests). Null restores the default.
using OverlayReadyFn = bool (*)();
void setOverlayReadyCheck(OverlayReadyFn fn);

// The vehicle processing of one cycle with a vehicle (globalMutex held).
void processVehicle();
// The processing of a cycle without a vehicle (takes globalMutex itself).
void processNoVehicle();
// Engine and crash checks; every cycle, takes globalMutex itself.
void checkEvents();

}  // namespace VehicleProcessing

// Resets the per-vehicle state: benchmark block, CSV logging, alert sounds,
// overlay hidden mark. globalMutex held.
void resetState();

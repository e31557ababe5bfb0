#pragma once

namespace VehicleProcessing {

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

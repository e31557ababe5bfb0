#pragma once
// The calls the telemetry cycle makes into other subsystems, in one place.
namespace TelemetryHooks {

void soundApplyChanges();
void soundStart();
void soundStop();
// globalMutex held.
void vehicleProcessing();
// Takes globalMutex itself.
void noVehicleProcessing();
void eventCheck();
void drawOverlay();
// The previous cycle processed vehicle data.
bool hadVehicleLastCycle();

}  // namespace TelemetryHooks

#pragma once
// The calls the telemetry cycle makes into the folders below it, in one place
// (those up go through telemetry/TelemetryPorts.h).
namespace TelemetryHooks {

void soundApplyChanges();
void soundStart();
void soundStop();
// The telemetry worker, no lock held (see telemetry/VehicleProcessing.h).
void vehicleProcessing();
void noVehicleProcessing();
void eventCheck();
// The previous cycle processed vehicle data.
bool hadVehicleLastCycle();

}  // namespace TelemetryHooks

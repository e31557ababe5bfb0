/*
 * Passes each of the telemetry cycle's calls straight on to the sound, vehicle processing and
 * vehicle code, keeping no state of its own, so the cycle needs none of their headers.
 */
#include "telemetry/TelemetryHooks.h"

#include "sound/Sound.h"
#include "telemetry/VehicleProcessing.h"
#include "vehicle/Vehicle.h"

namespace TelemetryHooks {

void soundApplyChanges() { Sound::applyChanges(); }
void soundStart() { Sound::startThread(); }
void soundStop() { Sound::stopThread(); }

void vehicleProcessing() { VehicleProcessing::processVehicle(); }
void noVehicleProcessing() { VehicleProcessing::processNoVehicle(); }
void eventCheck() { VehicleProcessing::checkEvents(); }

bool hadVehicleLastCycle() { return Vehicle::hadVehicleLastCycle(); }

}  // namespace TelemetryHooks

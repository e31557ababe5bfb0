#include "telemetry/TelemetryHooks.h"

#include "sound/Sound.h"
#include "telemetry/VehicleProcessing.h"
#include "vehicle/Vehicle.h"

namespace TelemetryHooks {

void soundApplyChanges() { Sound::applyChanges(); }
void soundStart() { Sound::startThread(); }
void soundStop() { Sound::stopThread(); }

void vehicleProcessing() { Vehicle::processVehicle(); }
void noVehicleProcessing() { Vehicle::processNoVehicle(); }
void eventCheck() { Vehicle::checkEvents(); }

bool hadVehicleLastCycle() { return Vehicle::hadVehicleLastCycle(); }

}  // namespace TelemetryHooks

#pragma once
// The vehicle processing of the telemetry worker. The state map, the derived
// values, the flight state and the current vehicle are the worker's own; the
// indicators are not.
#include "core/ScriptHeld.h"

namespace VehicleProcessing {

// The processing of one cycle with a vehicle, on the worker's copy of the
// indicator set for the steps on the indicators (their reset, update, alerts
// and log row). No lock.
void processVehicle();
// The processing of a cycle without a vehicle; no lock.
void processNoVehicle();
// Engine and crash checks; every cycle, no lock.
void checkEvents();
// Writes the values of the indicators that publish theirs into the state
// map (keys neither the game nor a derived value holds). The worker's copy
// of the indicator set, under the script lock.
void publishInStateIndicators(ScriptHeld scripts);

}  // namespace VehicleProcessing

// Resets the per-vehicle state: benchmark block, CSV logging, alert sounds,
// overlay hidden mark. Telemetry worker; no lock.
void resetState();

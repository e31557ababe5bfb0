#include "telemetry/TelemetryHooks.h"

#include <mutex>

#include "app/AppState.h"
#include "sound/Sound.h"

namespace {
// Until the vehicle processing keeps this itself.
bool processedVehicle = false;
}  // namespace

namespace TelemetryHooks {

void soundApplyChanges() {}
void soundStart() {}
void soundStop() { Sound::stopThread(); }

void vehicleProcessing() { processedVehicle = true; }

void noVehicleProcessing() {
    std::lock_guard lock(globalMutex);
    processedVehicle = false;
}

void eventCheck() {}
void drawOverlay() {}

bool hadVehicleLastCycle() { return processedVehicle; }

}  // namespace TelemetryHooks

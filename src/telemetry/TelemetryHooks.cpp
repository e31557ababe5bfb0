#include "telemetry/TelemetryHooks.h"

#include "sound/Sound.h"
#include "telemetry/VehicleProcessing.h"
#include "vehicle/Vehicle.h"

namespace TelemetryHooks {

namespace {
Overlay overlay;
}  // namespace

void soundApplyChanges() { Sound::applyChanges(); }
void soundStart() { Sound::startThread(); }
void soundStop() { Sound::stopThread(); }

void vehicleProcessing() { VehicleProcessing::processVehicle(); }
void noVehicleProcessing() { VehicleProcessing::processNoVehicle(); }
void eventCheck() { VehicleProcessing::checkEvents(); }

bool hadVehicleLastCycle() { return Vehicle::hadVehicleLastCycle(); }

void setOverlay(const Overlay& hooks) { overlay = hooks; }

void drawOverlay() {
    if (overlay.draw) overlay.draw();
}

bool overlayReady() { return overlay.isReady ? overlay.isReady() : true; }

void setOverlayHidden(bool hidden) {
    if (overlay.setHidden) overlay.setHidden(hidden);
}

void updateOverlayTextureSize() {
    if (overlay.updateTextureSize) overlay.updateTextureSize();
}

}  // namespace TelemetryHooks

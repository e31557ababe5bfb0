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
// The previous cycle processed vehicle data.
bool hadVehicleLastCycle();

// What the cycle asks of the overlay, which stands above telemetry. app/
// installs these once at start-up, before the worker runs; until then each
// call is skipped and the overlay counts as ready.
struct Overlay {
    void (*draw)() = nullptr;
    bool (*isReady)() = nullptr;
    // Sets or clears the mark that hides the overlay (globalMutex held).
    void (*setHidden)(bool hidden) = nullptr;
    void (*updateTextureSize)() = nullptr;
};
void setOverlay(const Overlay& hooks);

void drawOverlay();
bool overlayReady();
void setOverlayHidden(bool hidden);
void updateOverlayTextureSize();

}  // namespace TelemetryHooks

/*
 * Fills tables of function pointers and hands them to the indicator, telemetry, input and vehicle
 * code, which can then call the sound, overlay, script and profile code without including its
 * headers. Each table is filled completely before it is passed on.
 */
#include "app/ServiceHooks.h"

#include "indicators/IndicatorHooks.h"
#include "input/Input.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"
#include "profiles/Profiles.h"
#include "scripting/CustomUpdate.h"
#include "sound/Sound.h"
#include "telemetry/TelemetryHooks.h"
#include "vehicle/Vehicle.h"

void installServiceHooks() {
    IndicatorHooks indicators;
    indicators.removeSound = &Sound::removeSound;
    indicators.finishSoundLoop = &Sound::finishLoop;
    indicators.wakeSound = &Sound::wake;
    indicators.registerCustomUpdate = &registerCustomUpdate;
    indicators.setScriptIndicatorId = &setScriptIndicatorId;
    indicators.settingsModified = &setSettingsModified;
    setIndicatorHooks(indicators);

    TelemetryHooks::Overlay overlay;
    overlay.draw = &OSD::draw;
    overlay.isReady = &OSD::isReady;
    // hideOsdHold is assigned, not called, so this entry needs a lambda where the others take a
    // function's address.
    overlay.setHidden = [](bool hidden) { OSD::hideOsdHold = hidden; };
    overlay.updateTextureSize = &OSD::updateTextureSize;
    TelemetryHooks::setOverlay(overlay);

    setVrActionPoll(&VR::pollActions);
    Vehicle::setProfileChoiceHook(&selectProfileForVehicle);
}

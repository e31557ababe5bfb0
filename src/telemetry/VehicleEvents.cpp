/*
 * Decides in each cycle whether alert sounds may play and whether the vehicle has crashed.
 * checkEvents lets the engine speed gate the sounds, then runs checkCrash while the altitude is
 * known and no crash is recorded. The crashed flag latches: nothing here clears it, so the sounds
 * are stopped again in each later cycle until the flight state is replaced.
 */
#include <cmath>
#include <cstdio>

#include "core/AppState.h"
#include "core/Log.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "telemetry/Derived.h"
#include "telemetry/DerivedRead.h"
#include "telemetry/TelemetryPorts.h"
#include "telemetry/VehicleProcessing.h"
#include "vehicle/Vehicle.h"

namespace VehicleProcessing {

namespace {

// Sum of "RPM 1" .. "RPM 8" up to the first missing key.
int64_t engineSpeedSum() {
    static constexpr const char* kKeys[8] = {"RPM 1", "RPM 2", "RPM 3", "RPM 4", "RPM 5", "RPM 6", "RPM 7", "RPM 8"};
    int64_t sum = 0;
    for (const char* key : kKeys) {
        int32_t rpm = 0;
        // With RPM 1 = 2000, RPM 2 = 1900 and no RPM 3 the sum is 3900; with no RPM 1 it is 0,
        // which checkEvents takes as engines off.
        if (!derived::readInt(key, rpm)) break;
        sum += rpm;
    }
    return sum;
}

void stopSounds() {
    Sound::stopAll();
    alertSoundsAllowed = false;
}

void checkCrash(FlightState& fs) {
    if (fs.altitude < -0.001f && fs.thrustTotal < 50.0f) {
        fs.crashed = true;
        logPrintf("INFO: Vehicle: Drowned: alt: %.1f\n", static_cast<double>(fs.altitude));
    } else if (fs.acceleration < -25.0f) {
        fs.crashed = true;
        logPrintf("INFO: Vehicle: Over ACC: %.3f m/s^2\n", static_cast<double>(fs.acceleration));
    } else if (std::fabs(fs.ny) > 35.0f) {
        fs.crashed = true;
        logPrintf("INFO: Vehicle: Over G: %.1f\n", static_cast<double>(fs.ny));
    }

    // A wreck lies still: controls neutral, banked, no energy gain.
    float aileron = 0.0f, elevator = 0.0f, bank = 0.0f, sep = 0.0f;
    const bool all = getStateValueFloat(aileron, "aileron, %") && getStateValueFloat(elevator, "elevator, %") &&
                     getStateValueFloat(bank, "bank") && getStateValueFloat(sep, "SEP, m/s");
    const double dt = appState.updateTime.load();
    if (all) {
        // The score gains the cycle time while all four hold and loses it otherwise. With a cycle
        // time of 0.5 it needs seven such cycles from zero to pass 3.0.
        if (std::fabs(aileron) < 0.01f && std::fabs(elevator) < 0.01f && std::fabs(bank) > 1.0f && sep < 0.3f) {
            fs.crashScore += dt;
        } else {
            fs.crashScore -= dt;
            // Written as a negated test so that a NaN score is also set back to 0.
            if (!(fs.crashScore > 0.0)) {
                fs.crashScore = 0.0;
                return;
            }
        }
    }
    if (fs.crashScore > 3.0) {
        fs.crashed = true;
        logPrintf("INFO: Vehicle: Looks like you 'crashed'.\n");
    }
}

}  // namespace

void checkEvents() {
    FlightState& fs = flightState;
    if (appState.vehicleActive.load()) {
        if (settings().stop_play_sounds_when_engine_off) {
            // The limit applies to the sum: two engines at 300 give 600 and count as running.
            if (engineSpeedSum() < 450)
                stopSounds();
            else if (alertSoundsEnabled)
                alertSoundsAllowed = true;
        }
        if (settings().crash_check_system && fs.altitudeKnown && !fs.crashed) checkCrash(fs);
    }
    // Tested after checkCrash, so a crash found in this cycle acts at once.
    if (fs.crashed) {
        stopSounds();
        if (settings().hide_osd_when_crashed) telemetryPorts.setOverlayHidden(true);
    }
}

}  // namespace VehicleProcessing

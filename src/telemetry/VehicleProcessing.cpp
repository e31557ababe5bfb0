/*
 * Runs one telemetry cycle for a vehicle: it notes what asks for a reset, resets once the overlay
 * is ready, derives values, updates the indicators, then checks and publishes their alerts.
 * Indicators that write into the state map are updated first, so that the others can read what
 * they wrote. Requests for a full reset wait in two flags local to this file, while profileChanged
 * asks for the smaller reinitialise. processNoVehicle handles the cycles between vehicles.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "core/Log.h"
#include "indicators/IndicatorRegistry.h"
#include "scripting/ScriptDoor.h"
#include "sound/Sound.h"
#include "telemetry/Benchmark.h"
#include "telemetry/Derived.h"
#include "telemetry/TelemetryPorts.h"
#include "telemetry/VehicleProcessing.h"
#include "settings/ProfileChanged.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

namespace {

// The telemetry worker's own state of the vehicle processing.
// A refuelled or respawned vehicle of the same type waits here for its reset.
bool pendingCondition = true;
// A vehicle change waits here until the overlay is ready for the reset.
bool pendingChange = false;
// False until the first cycle, which adopts the current tick, so that a tick counted before it
// does not set off a round of alert checks.
bool alertTickSeen = false;
uint32_t lastAlertTick = 0;
// The active alerts handed to the alert-sound worker each cycle; room kept.
std::vector<ActiveAlert> activeAlerts;

void reinitialise() {
    {
        const scriptdoor::Hold scripts;  // their scripts' runs, once for all
        // Cleared first: a profile loaded after the inits asks again.
        profileChanged = false;
        const IndicatorSet& set = readIndicatorSet();
        // live() may yield nothing for an id in the list, so each record is tested before use.
        for (uint32_t id : set.displayOrder)
            if (const indicatorset::Live rec = indicatorset::live(id)) rec.rt->init(*rec.def, scripts);
    }
    resetState();
}

// Clears both pending flags, so one reset answers a vehicle change and a new condition that arrive
// together. The flight state, including the crashed flag, starts afresh, and valuesReady stays
// false until processVehicle has updated the indicators.
void fullReset() {
    flightState = FlightState{};
    pendingCondition = false;
    pendingChange = false;
    Vehicle::setHadVehicleLastCycle(false);
    currentVehicle.flapsOverspeedTime = 0.0f;
    currentVehicle.gearOverspeedTime = 0.0f;
    currentVehicle.flapsBroken = false;
    currentVehicle.gearBroken = false;
    appState.vehicleActive.exchange(false);
    appState.valuesReady = false;
    logPrintf("INFO: Vehicle: A New Vehicle\n");
    reinitialise();
}

}  // namespace

void resetState() {
    logPrintf("INFO: State Reset\n");
    {
        std::lock_guard lock(benchmarkLogMutex);
        benchmarkLog.zeroBenchmarkBlock();
        if (appState.loggingEnabled.load()) appState.loggingEnabled.exchange(false);
    }
    alertSoundsEnabled = true;
    alertSoundsAllowed = true;
    telemetryPorts.setOverlayHidden(false);
}

namespace VehicleProcessing {

void publishInStateIndicators(ScriptHeld scripts) {
    char key[128];
    const IndicatorSet& set = readIndicatorSet();
    for (uint32_t id : set.inStateIndicators) {
        const indicatorset::Live rec = indicatorset::live(id);
        if (!rec) continue;
        const Indicator& def = *rec.def;
        IndicatorRuntime& ind = *rec.rt;
        // Updated here, before the texts are read, so the map receives this cycle's values.
        ind.update(def, stateMap, scripts);
        if (!ind.available || ind.value_count == 0) continue;
        // Bounded by the slots as well as by the value count, so texts[i - 1] stays in range.
        const unsigned count = std::min<unsigned>(ind.value_count, ind.texts.count());
        for (unsigned i = 1; i <= count; ++i) {
            if (def.state_name_indexed) {
                // The state name was made a safe one-number format when it was
                // set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                std::snprintf(key, sizeof key, def.state_name.c_str(), i);
#pragma GCC diagnostic pop
            } else {
                // "name" for one value, "name <i>" for several, cut as the key
                // buffer is.
                const std::string& name = def.state_name;
                size_t n = std::min(name.size(), sizeof key - 1);
                std::memcpy(key, name.data(), n);
                // One byte is kept for the ending zero. A name "Flaps" with two values gives the
                // keys "Flaps 1" and "Flaps 2".
                if (ind.value_count != 1 && n + 1 < sizeof key) {
                    key[n++] = ' ';
                    n = static_cast<size_t>(std::to_chars(key + n, key + sizeof key - 1, i).ptr - key);
                }
                key[n] = 0;
            }
            const Indicator::TextSlot& slot = ind.texts[i - 1];
            if (!slot.text || liveValueKnown(key)) continue;
            stateInsertIfAbsent(stateMap, key, slot.text);
        }
    }
}

void processVehicle() {
    if (Vehicle::checkChange()) pendingChange = true;

    FlightState& fs = flightState;
    // Fuel is compared only while the load is near that of steady flight, between -0.1 and 1.3.
    // With a reference of 100, a reading of 104 asks for a reset, while 102 just becomes the new
    // reference.
    if (!pendingCondition && fs.firstSampleTaken && fs.ny > -0.1f && fs.ny < 1.3f) {
        if (fs.fuelMass - fs.fuelReference > 3.0f) {
            logPrintf("INFO: Vehicle: A New Vehicle Condition\n");
            pendingCondition = true;
        }
        fs.fuelReference = fs.fuelMass;
    }

    // The reset waits for the overlay; what asked for it stays pending.
    if (telemetryPorts.overlayReady()) {
        // fullReset ends in reinitialise, which also clears profileChanged, so one branch is
        // enough.
        if (pendingChange || pendingCondition)
            fullReset();
        else if (profileChanged)
            reinitialise();
    }

    // Taken out before computeDerivedValues runs, so the derivation does not see the game's
    // readings for this engine kind.
    if (currentVehicle.engineKind == 2) {
        for (const char* key : {"power 1, hp", "manifold pressure 1, atm", "efficiency 1, %"}) {
            auto it = stateMap.find(std::string_view(key));
            if (it != stateMap.end()) stateMap.erase(it);
        }
    }

    computeDerivedValues();

    {
        const IndicatorSet& set = readIndicatorSet();
        {
            const scriptdoor::Hold scripts;  // their scripts' runs, once for all
            publishInStateIndicators(scripts);
            const bool skipPublished = !set.inStateIndicators.empty();
            for (uint32_t id : set.displayOrder) {
                const indicatorset::Live rec = indicatorset::live(id);
                if (!rec) continue;
                // Those with a state name were updated by publishInStateIndicators above; this
                // keeps them from running a second time in the cycle.
                if (skipPublished && !rec.def->state_name.empty()) continue;
                rec.rt->update(*rec.def, stateMap, scripts);
            }
        }
        // Set once the indicators hold this cycle's values, and not earlier.
        appState.valuesReady = true;

        const uint32_t tick = static_cast<uint32_t>(appState.alertTick.load());
        if (!alertTickSeen) {
            alertTickSeen = true;
            lastAlertTick = tick;
        }
        // Alerts are published twice: here as the update left them, and again below after
        // checkAlerts may have changed them.
        collectActiveAlerts(activeAlerts);
        Sound::publishAlerts(activeAlerts, takeAlertEntered());
        // Alerts are checked once per new tick, however many cycles pass between two ticks or
        // ticks between two cycles.
        if (tick != lastAlertTick) {
            for (uint32_t id : set.displayOrder)
                if (const indicatorset::Live rec = indicatorset::live(id)) rec.rt->checkAlerts(*rec.def, tick);
            lastAlertTick = tick;
        }
        collectActiveAlerts(activeAlerts);
        Sound::publishAlerts(activeAlerts, takeAlertEntered());

        if (appState.benchmarkMode.load()) Logging::writeCsv();
    }

    Vehicle::setHadVehicleLastCycle(true);
}

void processNoVehicle() {
    // Tests the type name so that listeners are told once, when the vehicle goes, and not in each
    // empty cycle.
    if (!currentVehicle.typeName.empty()) {
        currentVehicle = CurrentVehicle{};
        Vehicle::notifyChange();
    }
    appState.valuesReady = false;
    Vehicle::setHadVehicleLastCycle(false);
}

}  // namespace VehicleProcessing

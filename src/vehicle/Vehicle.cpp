/*
 * Keeps the record of the vehicle in play and publishes copies of it for other threads. On each
 * call checkChange() first applies what other threads asked for, then compares the state map's
 * "type" with the record and, on a difference, rebuilds the record from the tables and the state
 * map. The record and the rows' generation belong to the telemetry worker and are plain variables;
 * damage resets reach it through an atomic mask. Readers hold immutable views, so a change to the
 * record's identity or rows shows only after publishView().
 */
#include "vehicle/Vehicle.h"

#include <cstdio>

#include "core/Log.h"
#include "core/Published.h"
#include "core/Util.h"
#include "settings/Settings.h"
#include "core/StateMap.h"
#include "settings/SettingsDoor.h"
#include "vehicle/VehiclePorts.h"

CurrentVehicle currentVehicle;

std::atomic<bool> alertSoundsEnabled{true};
std::atomic<bool> alertSoundsAllowed{true};

namespace Vehicle {

namespace {

struct ClassName {
    uint32_t code;
    const char* name;
};
// The first entry doubles as the fallback of getTypeName(), so "fighter" has to stay in front.
constexpr ClassName classNames[] = {
    {ClassFighter, "fighter"},
    {ClassStrike, "strike"},
    {ClassBomber, "bomber"},
    {ClassHelicopter, "helicopter"},
    {ClassGround, "ground"},
    {ClassShip, "ship"},
};

// The folder must be given in lower case, since only the type's letters are lowered:
// "tankModels/x" matches "tankmodels". The size check comes first to keep the slash lookup in
// range.
bool startsWithFolder(std::string_view type, std::string_view folder) {
    if (type.size() <= folder.size() || type[folder.size()] != '/') return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        const char c = type[i] >= 'A' && type[i] <= 'Z' ? static_cast<char>(type[i] - 'A' + 'a') : type[i];
        if (c != folder[i]) return false;
    }
    return true;
}

bool hadVehicle = false;

Published<VehicleView> published;
// Stands in until the first publish, so that view() never returns null.
const std::shared_ptr<const VehicleView> emptyView = std::make_shared<const VehicleView>();

// Damage resets asked for by other threads: bit 0 flaps, bit 1 gear.
std::atomic<unsigned> damageResets{0};
// Tables generation the record's rows were read from.
uint64_t rowsGeneration = 0;

void resetCurrentVehicle() { currentVehicle = CurrentVehicle{}; }

// What other threads asked of the record since the last cycle.
void takeRequests() {
    // Reading and clearing in one step keeps a request that arrives meanwhile for the next cycle;
    // a separate load and store could wipe it.
    const unsigned resets = damageResets.exchange(0);
    if (resets & 1u) {
        currentVehicle.flapsOverspeedTime = 0.0f;
        currentVehicle.flapsBroken = false;
    }
    if (resets & 2u) {
        currentVehicle.gearOverspeedTime = 0.0f;
        currentVehicle.gearBroken = false;
    }
    const uint64_t generation = FM::tablesGeneration();
    if (generation == rowsGeneration) return;
    rowsGeneration = generation;
    if (currentVehicle.typeName.empty()) return;
    FM::refreshCurrentVehicle();
    publishView();
}

}  // namespace

std::shared_ptr<const VehicleView> view() {
    std::shared_ptr<const VehicleView> v = published.get();
    return v ? v : emptyView;
}

void publishView() {
    // Each publish fills a new object, so a reader still holding the previous view sees it
    // unchanged.
    auto v = std::make_shared<VehicleView>();
    v->typeName = currentVehicle.typeName;
    v->displayName = currentVehicle.displayName;
    v->vehicleClass = currentVehicle.vehicleClass;
    v->engineKind = currentVehicle.engineKind;
    v->fmData = currentVehicle.fmData;
    v->fmInfo = currentVehicle.fmInfo;
    published.publish(std::move(v));
}

void requestDamageReset(bool flaps, bool gear) {
    const unsigned bits = (flaps ? 1u : 0u) | (gear ? 2u : 0u);
    // OR-ing adds to requests the worker has not taken yet: flaps, then gear, leaves 3 and both
    // are reset.
    if (bits) damageResets.fetch_or(bits);
}

void watchSettings(settingsdoor::Watch& watch) {
    watch.listen<&Settings::detect_flaps_broken, &Settings::detect_gear_broken>(
        [](const Settings& before, const Settings& now) {
            requestDamageReset(before.detect_flaps_broken != now.detect_flaps_broken,
                               before.detect_gear_broken != now.detect_gear_broken);
        });
}

void notifyChange() {
    // The view goes out first, so whoever reacts to the port can read the new vehicle. The port is
    // called unchecked and must be set by then.
    publishView();
    vehiclePorts.vehicleChanged();
}

// Number of consecutive keys of the format for 1, 2, ... max.
int32_t countStateKeys(const char* format, int32_t max) {
    char key[64];
    int32_t n = 0;
    while (n < max) {
        std::snprintf(key, sizeof key, format, n + 1);
        // The first gap ends the count: keys for 1, 2 and 4 give 2.
        if (stateMap.find(std::string_view(key)) == stateMap.end()) break;
        ++n;
    }
    return n;
}

bool hadVehicleLastCycle() { return hadVehicle; }
void setHadVehicleLastCycle(bool had) { hadVehicle = had; }

const char* getTypeName(uint32_t classCode) {
    for (const ClassName& c : classNames) {
        if (c.code == classCode) return c.name;
    }
    // A code of 0 or a mask of several classes, such as 3, matches no entry and reads "fighter".
    return classNames[0].name;
}

uint32_t typeFromName(const std::string& name) {
    for (const ClassName& c : classNames) {
        if (name == c.name) return c.code;
    }
    return ClassFighter;
}

std::string readableTypeName(std::string_view type) {
    const size_t slash = type.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view rest = type.substr(slash + 1);
    // The game's country prefixes, when a name follows.
    static constexpr std::string_view kCountries[] = {"us", "germ", "ussr", "uk", "jp", "cn", "it", "fr", "sw", "il"};
    // The prefix goes only when something follows it: "us_" has its underscore at 2, 3 < 3 fails,
    // and the result is "Us".
    if (const size_t cut = rest.find('_'); cut != std::string_view::npos && cut + 1 < rest.size()) {
        const std::string_view first = rest.substr(0, cut);
        for (std::string_view country : kCountries)
            if (first == country) {
                rest.remove_prefix(cut + 1);
                break;
            }
    }
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [&](char c) { return lower(c) ? static_cast<char>(c - 'a' + 'A') : c; };
    std::string out;
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find('_', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view word = rest.substr(at, end - at);
        if (!word.empty()) {
            if (!out.empty()) out += ' ';
            // One digit raises the whole word: "type_9b" reads "Type 9B".
            const bool digit = word.find_first_of("0123456789") != std::string_view::npos;
            for (size_t i = 0; i < word.size(); ++i) out += digit || i == 0 ? upper(word[i]) : word[i];
        }
        at = end + 1;
    }
    return out;
}

uint32_t surfaceClass(std::string_view type, std::string_view army) {
    if (army == "tank" || startsWithFolder(type, "tankmodels")) return ClassGround;
    if (army == "ship" || startsWithFolder(type, "ships")) return ClassShip;
    return 0;
}

bool checkChange() {
    takeRequests();
    auto it = stateMap.find(std::string_view("type"));
    if (it == stateMap.end()) {
        // The record is empty already, so leaving a vehicle is announced once and not in every
        // cycle.
        if (currentVehicle.typeName.empty()) return false;
        resetCurrentVehicle();
        logPrintf("INFO: Vehicle: Reset Current Vehicle Data\n");
        notifyChange();
        return false;
    }
    // The cut comes before the comparison: an uncut long type would differ from the stored text
    // and be taken over again every cycle.
    const std::string_view type = Util::utf8Prefix(it->second, kMaxTypeBytes);
    if (!hadVehicleLastCycle() && !currentVehicle.typeName.empty()) {
        // A vehicle coming back after a pause is taken over again.
        resetCurrentVehicle();
        logPrintf("INFO: Vehicle: Reset Current Vehicle Data\n");
        // The emptied name makes even the same type differ below. An empty type returns there, so
        // the cleared view has to go out here.
        publishView();
    }
    if (type == currentVehicle.typeName) return false;

    resetCurrentVehicle();
    currentVehicle.typeName.assign(type);
    logPrintf("INFO: Vehicle: Type Name: %s\n", currentVehicle.typeName.c_str());
    if (type.empty()) {
        logPrintf("INFO: Vehicle: Vehicle changed\n");
        notifyChange();
        return true;
    }

    // One snapshot serves both lookups and keeps the entry reference valid even when the tables
    // are replaced meanwhile.
    const FM::Tables tables = FM::tables();
    // A replacement after this snapshot has a higher generation, so takeRequests() reads the rows
    // again in the next cycle.
    rowsGeneration = tables.generation;
    const FM::NameEntry& entry = tables.name(currentVehicle.typeName);
    currentVehicle.fmData = tables.row(entry.fmName);
    currentVehicle.displayName = settings().vehicle_info.use_fm_names ? entry.fmName : entry.displayName;
    if (currentVehicle.displayName.empty()) currentVehicle.displayName = readableTypeName(currentVehicle.typeName);
    const auto army = stateMap.find(std::string_view("army"));
    const uint32_t surface =
        surfaceClass(currentVehicle.typeName, army == stateMap.end() ? std::string_view() : army->second);
    currentVehicle.vehicleClass = surface ? surface : entry.classCode;
    // An aircraft the tables do not hold has no class of its own.
    logPrintf("INFO: Vehicle: FM: %s TYPE: %s\n", entry.fmName.c_str(),
              currentVehicle.vehicleClass ? getTypeName(currentVehicle.vehicleClass) : "aircraft");
    FM::loadVehicleData(&currentVehicle.fmInfo, currentVehicle.typeName);
    currentVehicle.extraMass = settings().vehicle_info.extra_mass;

    if (currentVehicle.fmData.numEngines == 0) currentVehicle.fmData.numEngines = countStateKeys("thrust %d, kgs", 8);

    const bool hasPitch = stateMap.find(std::string_view("pitch 1, deg")) != stateMap.end();
    const bool hasEfficiency = stateMap.find(std::string_view("efficiency 1, %")) != stateMap.end();
    // The reset record starts at 1, and only efficiency without pitch turns it into 2; with
    // neither key it stays 1.
    if (surface)
        currentVehicle.engineKind = 0;
    else if (!hasPitch && hasEfficiency)
        currentVehicle.engineKind = 2;

    // The profile choice runs on the filled record, but Vehicle::view() still shows the earlier
    // publish until notifyChange() below.
    if (settings().auto_load_prof) vehiclePorts.chooseProfile();

    logPrintf("INFO: Vehicle: Vehicle changed\n");
    notifyChange();
    return true;
}

}  // namespace Vehicle

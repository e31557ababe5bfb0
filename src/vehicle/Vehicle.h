#pragma once
// The current vehicle and its per-cycle processing on the telemetry worker.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vehicle/FMDatabase.h"

// The current vehicle's record, the telemetry worker's own: only its thread
// reads or writes it (tests stand in for it). Other threads read
// Vehicle::view(). A default-constructed record is the empty one.
struct CurrentVehicle {
    FM::VehicleData fmData;
    FM::VehicleInfo fmInfo;
    uint32_t vehicleClass = 1;
    int32_t engineKind = 1;  // 1 propeller, 2 jet
    float extraMass = 0.0f;
    float massApprox = 0.0f;
    float critG = 0.0f;
    float critGPos = 0.0f;
    float critGNeg = 0.0f;
    float flapsOverspeedTime = 0.0f;
    float gearOverspeedTime = 0.0f;
    bool flapsBroken = false;
    bool gearBroken = false;
    std::string typeName;
    std::string displayName;
};

extern CurrentVehicle currentVehicle;

// What other threads see of the current vehicle: its identity and rows,
// published by the worker whenever it takes a vehicle over, leaves it or
// reads its rows again.
struct VehicleView {
    std::string typeName;
    std::string displayName;
    uint32_t vehicleClass = 1;
    int32_t engineKind = 1;
    FM::VehicleData fmData;
    FM::VehicleInfo fmInfo;
};

// Vehicle class codes (a set of classes is a bit mask).
enum VehicleClass : uint32_t {
    ClassFighter = 1,
    ClassStrike = 2,
    ClassBomber = 4,
    ClassHelicopter = 8,
    // Not aircraft: no flight-model class, no propulsion.
    ClassGround = 16,
    ClassShip = 32,
};

// Process-wide switches read by the alert-sound worker and the overlay.
extern std::atomic<bool> alertSoundsEnabled;  // the user's switch
extern std::atomic<bool> alertSoundsAllowed;  // sounds may play now

namespace settingsdoor {
class Watch;
}

namespace Vehicle {

// Longest vehicle type text taken over; a longer one is cut at a whole
// character (the type comes from outside).
inline constexpr size_t kMaxTypeBytes = 128;

const char* getTypeName(uint32_t classCode);
uint32_t typeFromName(const std::string& name);
// A name to show for a vehicle type the tables do not name: a ground
// vehicle's "tankModels/us_m1a2_sep2_abrams" reads "M1A2 SEP2 Abrams" (the
// folder and the country left out, a word with a digit in capitals, others
// capitalised); empty for a type without a folder.
std::string readableTypeName(std::string_view type);
// The class a vehicle is by what the game says of it (its "army" and the
// folder of its type): ground or ship; 0 for an aircraft.
uint32_t surfaceClass(std::string_view type, std::string_view army);

// The latest view of the current vehicle; never null. Any thread.
std::shared_ptr<const VehicleView> view();
// Publishes the record's identity and rows as the view. Telemetry worker.
void publishView();

// Asks the worker to forget the flaps' or gear's over-speed damage (its
// detection was switched); done at its next vehicle cycle. Any thread.
void requestDamageReset(bool flaps, bool gear);
// The damage detection switches' owner: a switch a commit turned asks for a
// reset of that damage.
void watchSettings(settingsdoor::Watch& watch);

// Takes what other threads asked for (damage resets, rows to read again
// after the tables changed), then compares the state's "type" with the
// current vehicle and takes a new one over; true when it did. Telemetry
// worker, with the state map.
bool checkChange();

// Tells the windows that the vehicle in play changed or was left
// (vehiclePorts.vehicleChanged). Telemetry worker.
void notifyChange();

// Number of consecutive StateMap keys of the format (one %d) for 1, 2, ...
// up to max.
int32_t countStateKeys(const char* format, int32_t max);

// True while the previous worker cycle processed vehicle data; written by
// the vehicle processing only.
bool hadVehicleLastCycle();
void setHadVehicleLastCycle(bool had);

}  // namespace Vehicle

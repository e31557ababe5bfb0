#pragma once
// Flight-model database: the names table (vehicle identifier -> flight-model
// name, class, display name) and the data table (flight-model name -> row).
// The tables in use are published whole and never changed afterwards: any
// thread reads them through the pair tables() hands out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace FM {

struct NameEntry {
    std::string fmName;
    std::string type;         // class word as written in the file
    std::string displayName;  // English cell, or fmName when that is empty
    uint32_t classCode = 0;
};

struct VehicleData {
    float length = 0.0f;
    float wingSpan = 0.0f;
    float wingSpanSwept = 0.0f;
    float wingArea = 0.0f;
    float wingAreaSwept = 0.0f;
    float emptyMass = 0.0f;
    float maxFuelMass = 0.0f;
    float critSpeed = 0.0f;
    float critSpeedSwept = 0.0f;
    float critMach = 0.0f;
    float critMachSwept = 0.0f;
    float critGearSpeed = 0.0f;
    int32_t combatFlaps = 0;
    int32_t takeoffFlaps = 0;
    int32_t numEngines = 0;
    float maxNitro = 0.0f;
    float nitroConsumption = 0.0f;
    std::vector<float> critSpeedCurve;    // (sweep, km/h) pairs, variable sweep only
    std::vector<float> critMachCurve;     // (sweep, Mach) pairs, variable sweep only
    std::vector<float> critAoa;           // 2 or 4 angles, or rows of five with sweep
    std::vector<float> critFlapsSpeed;    // (deflection 0..1, km/h) pairs
    std::vector<float> critWingOverload;  // (neg, pos) or rows of (sweep, neg, pos)
    std::vector<float> rpm;               // three engine speeds, last = maximum
};

// Figures of one vehicle derived from its row.
struct VehicleInfo {
    float length = 0.0f;
    float wingSpan = 0.0f;
    float wingSpanSwept = 0.0f;
    float wingArea = 0.0f;
    float wingAreaSwept = 0.0f;
    float emptyMass = 0.0f;
    float totalMass = 0.0f;
    float maxFuelMass = 0.0f;
    float critSpeed = 0.0f;
    float critSpeedSwept = 0.0f;
    float critMach = 0.0f;
    float critMachSwept = 0.0f;
    float critGearSpeed = 0.0f;
    float critCombatFlapsSpeed = 0.0f;
    float critTakeoffFlapsSpeed = 0.0f;
    float critLandingFlapsSpeed = 0.0f;
    float maxLoadFactor = 0.0f;
    float minLoadFactor = 0.0f;
    float maxLoadFactorSwept = 0.0f;
    float minLoadFactorSwept = 0.0f;
    float critAoa[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float critAoaSwept[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string name;
};

using NameTable = std::unordered_map<std::string, NameEntry>;
using DataTable = std::unordered_map<std::string, VehicleData>;
using Version = std::array<uint32_t, 4>;

inline constexpr Version builtinDbVersion = {1, 5, 15, 0};
inline constexpr Version builtinGameVersion = {2, 41, 0, 19};

// Size limits of the files.
inline constexpr size_t maxCsvBytes = 8388608;
inline constexpr size_t maxVersionBytes = 1024;
// A table with fewer rows than this is rejected.
inline constexpr size_t minTableRows = 128;

// The tables in use, kept alive by whoever holds the pair. The lookups never
// add to the tables: an unknown key gives an empty entry (names come from
// outside, so they must not grow the tables).
struct Tables {
    std::shared_ptr<const NameTable> names;
    std::shared_ptr<const DataTable> data;
    uint64_t generation = 0;  // grows with every replacement
    const NameEntry& name(const std::string& vehicleId) const;
    const VehicleData& row(const std::string& fmName) const;
};
// Any thread.
Tables tables();
uint64_t tablesGeneration();
// The tables in use, valid until they are next replaced: for the thread that
// replaces them (start-up, tests).
const NameTable& names();
const DataTable& data();

// Splits a list cell ("1, 2,3") into numbers; null gives the empty list.
std::vector<float> parseFloatList(const char* cell);
std::vector<float> parseFloatList(std::string_view cell);

// Parse a whole CSV text into a new table; on success it replaces the
// current one, otherwise the current one stays as it was.
bool parseNames(const char* text, size_t length);
bool parseData(const char* text, size_t length);

// Read the files (size-limited) and parse them.
bool loadNames(const std::string& path);
bool loadData(const std::string& path);

// The same into a table of the caller's, leaving the current tables alone.
bool parseNames(const char* text, size_t length, NameTable& table);
bool parseData(const char* text, size_t length, DataTable& table);
bool readNames(const std::string& path, NameTable& table);
bool readData(const std::string& path, DataTable& table);
// Puts both tables in place. Any thread.
void installTables(NameTable&& names, DataTable&& data);

// Parses "a.b.c.d\ne.f.g.h"; at least the first four numbers must convert,
// missing ones are 0. Does not log.
bool parseVersionText(std::string_view text, Version& db, Version& game);
// Reads the version file; logs the versions it read.
bool readVersion(const std::string& path, Version& db, Version& game);

// Compares versions number by number: <0, 0, >0.
int compareVersions(const Version& a, const Version& b);

// Puts the built-in tables in place and sets the built-in versions.
void loadBuiltin();
// Loads the folder copy ("<base>/FM") when useFolder is set and it is valid
// and newer than the built-in one; otherwise the built-in copy. True only
// when the folder copy was loaded.
bool loadDatabase(bool useFolder);
// Switches between the folder and the built-in copy; returns the new value of
// "use_builded_fm_db". Takes the settings door's lock itself. Main thread.
bool toggleSource();

// Fills info for the vehicle identifier (nothing when info is null).
// Takes no lock.
void loadVehicleData(VehicleInfo* info, const std::string& vehicleId);

// Re-reads the current vehicle's row and figures from the tables in use.
// Telemetry worker, which calls it once the tables were replaced.
void refreshCurrentVehicle();

// The folder of the database files: "<base folder>/FM".
std::string folderPath();

}  // namespace FM

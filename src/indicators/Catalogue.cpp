/*
 * Turns two constant tables into the lookup maps that the rest of the program reads. One table row
 * per indicator supplies both its definition and its category, so the two maps are built from the
 * same ids and cannot drift apart; the second table gives a unit-system bit for each units code. A
 * definition's units code is the link between the maps: id to definition, then code to unit
 * system. The tables are constant data and the maps are filled during static initialisation, so
 * static initialisers in other source files must not depend on the maps being ready. Later, only
 * the category map can change.
 */
#include "indicators/Catalogue.h"

#include "indicators/Converters.h"

namespace {

// Each value is a single bit, so a mask can hold several categories and be tested with a bitwise
// and. The bits start at 8 and so do not overlap the unit-system bits 1, 2 and 4. The enum is
// unscoped with a uint32_t base, which lets a category go straight into a map of uint32_t without
// a cast.
enum Category : uint32_t {
    // Ids 1 to 36, and also 45 and 49: the load factor and angle of attack limits are grouped
    // here, while the limits for speed, gear and flaps are under Controls.
    Flight = 8,
    // Ids 37 to 44: excess power, drag, the masses and the ratio of thrust to mass.
    FM = 16,
    // Ids 46 to 48, 51 to 55 and 59 to 62. The ids of a category need not be contiguous, so test
    // the mask instead of an id range.
    Controls = 32,
    // Ids 50, 56 to 58 and 63 to 81. Every row here has %d in its key, because the value exists
    // once per engine.
    Engine = 64,
    // Ids 82 to 94. The last two belong here although their key is a throttle: their converters
    // produce times, not throttle positions.
    Fuel = 128,
};

// One table line. It is a plain aggregate of numbers, string literals and function pointers, so
// the table needs no run-time construction and is ready before the maps are built from it. Its
// fields are filled by position: a new field in the middle shifts the meaning of each later
// column. Several rows may share a key and differ in units and converter: ids 1 and 2 both read
// the altitude in metres, and id 2 turns 1000 into 3280.84 feet.
struct Row {
    // Must be unique. The maps are filled with emplace, which ignores an id that is already
    // present, so a repeated id would silently lose the later row in both maps.
    uint32_t id;
    // The unit inside the key is that of the source value, not the displayed one: id 6 reads "IAS,
    // m/s" and shows km/h. A key with %d is a printf pattern for the engine number, so a percent
    // sign in it is doubled: "throttle %d, %%" with 1 gives "throttle 1, %". Keys without a
    // number, such as "flaps, %", hold a single percent sign and must not be used as patterns.
    const char* key;
    // The displayed unit, as an index into kUnitSystems, so it must stay below kUnitsCodeCount. It
    // has to match what conv yields: "TAS, m/s" appears with code 12 after convKmh, but with code
    // 1, metres, after convTurnRadius.
    uint32_t units;
    // Each row with -1 has a formatter other than formatFixed. The reverse does not hold: ids 8
    // and 78 combine formatInteger with 0.
    int precision;  // -1: no rounding
    // Null or convIdentity where the source value is already what is shown. A converter may do
    // more than scale its input: convThrustToWeight receives the mass and looks up the thrust
    // itself, and the rate and timer converters keep state between calls.
    ValueConverter conv;
    // A second source for the same indicator, or an empty string when there is none. It may hold
    // another quantity than key: id 21 has an angle in key and a climb speed in m/s here.
    const char* key2;
    // Kept apart from conv because the two sources can need different arithmetic. For id 21, conv
    // only flips the sign of the angle, while convPitchFromClimb works an angle out of climb
    // speed, airspeed and angle of attack.
    ValueConverter key2Conv;
    // Set only by id 83, the fuel time, which names the fuel mass here; the other rows leave it
    // empty.
    const char* key3;
    // Besides writing the text, this decides which Indicator constructor buildCatalogue uses.
    ValueFormatter format;
    // Exactly one category per row. It is not passed to the Indicator; buildCategories puts it
    // into a map of its own, where the id is the only connection.
    Category category;
};

// clang-format off
// id, key, units, precision, converter, key2, key2 converter, key3, formatter, category
const Row kRows[] = {
    {1,  "altitude, m",               1,  0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {2,  "altitude, m",               4,  0,  convFeet,              "",                    nullptr,                   "",          formatFixed,      Flight},
    {3,  "radio_altitude, m",         1,  0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {4,  "radio_altitude, m",         4,  0,  convFeet,              "",                    nullptr,                   "",          formatFixed,      Flight},
    {5,  "compass",                   0,  0,  convHeading,           "compass1",            nullptr,                   "",          formatFixed,      Flight},
    {6,  "IAS, m/s",                  12, 0,  convKmh,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {7,  "IAS, m/s",                  13, 0,  convMph,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {8,  "IAS, m/s",                  14, 0,  convKnots,             "",                    nullptr,                   "",          formatInteger,    Flight},
    {9,  "TAS, m/s",                  12, 0,  convKmh,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {10, "TAS, m/s",                  13, 0,  convMph,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {11, "TAS, m/s",                  14, 0,  convKnots,             "",                    nullptr,                   "",          formatFixed,      Flight},
    {12, "horizontal_speed, m/s",     12, 0,  convKmh,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {13, "horizontal_speed, m/s",     13, 0,  convMph,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {14, "horizontal_speed, m/s",     14, 0,  convKnots,             "",                    nullptr,                   "",          formatFixed,      Flight},
    {15, "glide_distance, m",         1,  0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {16, "glide_distance, m",         4,  0,  convFeet,              "",                    nullptr,                   "",          formatFixed,      Flight},
    {17, "M",                         0,  2,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {18, "AoA, deg",                  8,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {19, "AoS, deg",                  8,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {20, "aviahorizon_roll",          8,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {21, "aviahorizon_pitch",         8,  1,  convNegate,            "vario, m/s",          convPitchFromClimb,        "",          formatFixed,      Flight},
    {22, "acceleration",              3,  2,  convIdentity,          "",                    nullptr,                   "",          formatFixed,      Flight},
    {23, "acceleration",              6,  2,  convFeet,              "",                    nullptr,                   "",          formatFixed,      Flight},
    {24, "vario, m/s",                2,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {25, "vario, m/s",                7,  1,  convFeetPerMin,        "",                    nullptr,                   "",          formatFixed,      Flight},
    {26, "Wx, deg/s",                 9,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {27, "Wx, deg/s",                 15, 1,  convRollTime,          "",                    nullptr,                   "",          formatFixed,      Flight},
    {28, "turn_rate, rad/s",          10, 3,  nullptr,               "turn",                nullptr,                   "",          formatFixed,      Flight},
    {29, "turn_rate, rad/s",          9,  1,  convDegPerSec,         "turn",                nullptr,                   "",          formatFixed,      Flight},
    {30, "turn_rate, rad/s",          15, 1,  convTurnTime,          "turn",                nullptr,                   "",          formatFixed,      Flight},
    {31, "TAS, m/s",                  1,  0,  convTurnRadius,        "",                    nullptr,                   "",          formatFixed,      Flight},
    {32, "TAS, m/s",                  4,  0,  convTurnRadiusFeet,    "",                    nullptr,                   "",          formatFixed,      Flight},
    {33, "Ny",                        11, 1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {34, "Specific energy, J/kg",     31, 1,  convIdentity,          "",                    nullptr,                   "",          formatFixed,      Flight},
    {35, "SEP, m/s",                  2,  1,  convIdentity,          "",                    nullptr,                   "",          formatFixed,      Flight},
    {36, "SEP, m/s",                  7,  1,  convFeetPerMin,        "",                    nullptr,                   "",          formatFixed,      Flight},
    {37, "excess_power, W",           32, 1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      FM},
    {38, "drag, kgf",                 21, 1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      FM},
    {39, "drag, kgf",                 25, 1,  convPounds,            "",                    nullptr,                   "",          formatFixed,      FM},
    {40, "mass_total",                20, 1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      FM},
    {41, "mass_total",                24, 1,  convPounds,            "",                    nullptr,                   "",          formatFixed,      FM},
    {42, "mass_no_fuel",              20, 1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      FM},
    {43, "mass_no_fuel",              24, 1,  convPounds,            "",                    nullptr,                   "",          formatFixed,      FM},
    {44, "mass_total",                0,  2,  convThrustToWeight,    "",                    nullptr,                   "",          formatFixed,      FM},
    {45, "crit_g",                    17, 0,  convCriticalG,         "",                    nullptr,                   "",          formatFixed,      Flight},
    {46, "crit_ias, %",               17, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Controls},
    {47, "crit_gear, %",              17, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Controls},
    {48, "crit_flaps, %",             17, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Controls},
    {49, "crit_aoa, %",               17, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Flight},
    {50, "throttle %d, %%",           17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Engine},
    {51, "flaps, %",                  17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {52, "gear, %",                   17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {53, "wing_sweep_indicator",      17, 0,  convPercent,           "",                    nullptr,                   "",          formatFixed,      Controls},
    {54, "wing_sweep_lever",          17, 0,  convPercent,           "",                    nullptr,                   "",          formatFixed,      Controls},
    {55, "nozzle_angle",              8,  1,  convNegate,            "",                    nullptr,                   "",          formatFixed,      Controls},
    {56, "mixture %d, %%",            17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Engine},
    {57, "radiator %d, %%",           17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Engine},
    {58, "oil_radiator_lever%d_1",    17, -1, convPercent,           "",                    nullptr,                   "",          formatInteger,    Engine},
    {59, "airbrake, %",               17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {60, "aileron, %",                17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {61, "elevator, %",               17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {62, "rudder, %",                 17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Controls},
    {63, "efficiency %d, %%",         17, -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Engine},
    {64, "RPM throttle %d, %%",       17, -1, convIdentity,          "",                    nullptr,                   "",          formatInteger,    Engine},
    {65, "pitch %d, deg",             8,  1,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Engine},
    {66, "head_temperature%d",        28, 0,  convIdentity,          "water_temperature%d", convWaterTempFallback,     "",          formatFixed,      Engine},
    {67, "head_temperature%d",        29, 2,  convEngineTempRate,    "water_temperature%d", convWaterTempFallbackRate, "",          formatFixed,      Engine},
    {68, "head_temperature%d",        30, 0,  convFahrenheitRounded, "water_temperature%d", convWaterTempFallbackF,    "",          formatFixed,      Engine},
    {69, "oil temp %d, C",            28, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Engine},
    {70, "oil_temperature%d",         29, 2,  convOilTempRate,       "",                    nullptr,                   "",          formatFixed,      Engine},
    {71, "oil temp %d, C",            30, 0,  convFahrenheit,        "",                    nullptr,                   "",          formatFixed,      Engine},
    {72, "water temp %d, C",          28, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Engine},
    {73, "water_temperature%d",       29, 2,  convWaterTempRate,     "",                    nullptr,                   "",          formatFixed,      Engine},
    {74, "water temp %d, C",          30, 0,  convFahrenheit,        "",                    nullptr,                   "",          formatFixed,      Engine},
    {75, "manifold pressure %d, atm", 18, 2,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Engine},
    {76, "compressor stage %d",       0,  0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Engine},
    {77, "RPM %d",                    0,  -1, nullptr,               "",                    nullptr,                   "",          formatInteger,    Engine},
    {78, "RPM %d",                    17, 0,  convCriticalRpm,       "",                    nullptr,                   "",          formatInteger,    Engine},
    {79, "power %d, hp",              19, 0,  convIdentity,          "",                    nullptr,                   "",          formatFixed,      Engine},
    {80, "thrust %d, kgs",            21, 0,  convIdentity,          "",                    nullptr,                   "",          formatFixed,      Engine},
    {81, "thrust %d, kgs",            25, 0,  convPounds,            "",                    nullptr,                   "",          formatFixed,      Engine},
    {82, "Mfuel, kg",                 17, -1, convFuelPercent,       "",                    nullptr,                   "",          formatInteger,    Fuel},
    {83, "fuel",                      0,  -1, convFuelTime,          "fuel1",               nullptr,                   "Mfuel, kg", formatMinSec,     Fuel},
    {84, "Mfuel, kg",                 20, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Fuel},
    {85, "Mfuel, kg",                 24, 0,  convPounds,            "",                    nullptr,                   "",          formatFixed,      Fuel},
    {86, "fuel_consume, kg/min",      22, 2,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Fuel},
    {87, "fuel_consume, kg/min",      26, 2,  convPounds,            "",                    nullptr,                   "",          formatFixed,      Fuel},
    {88, "fuel_consume, kg/min",      0,  2,  convBsfc,              "",                    nullptr,                   "",          formatFixed,      Fuel},
    {89, "fuel_consume, kg/min",      0,  2,  convTsfc,              "",                    nullptr,                   "",          formatFixed,      Fuel},
    {90, "Mfuel 1, kg",               17, -1, convBoosterPercent,    "",                    nullptr,                   "",          formatInteger,    Fuel},
    {91, "Mfuel 1, kg",               20, 0,  nullptr,               "",                    nullptr,                   "",          formatFixed,      Fuel},
    {92, "Mfuel 1, kg",               24, 0,  convPounds,            "",                    nullptr,                   "",          formatFixed,      Fuel},
    {93, "throttle 1, %",             0,  -1, convWepTime,           "",                    nullptr,                   "",          formatMinSec,     Fuel},
    {94, "throttle 1, %",             0,  -1, convWepRemain,         "",                    nullptr,                   "",          formatMinSecCeil, Fuel},
};

// Units code -> unit system (1 both, 2 SI, 4 US).
const uint32_t kUnitSystems[kUnitsCodeCount] = {
    1, 2, 2, 2, 4, 4, 4, 4, 1, 1, 1,   //  0 none,  1 m,    2 m/s,   3 m/s^2, 4 ft, 5 ft/s, 6 ft/s^2, 7 ft/min, 8 deg, 9 deg/s, 10 rad/s
    1, 2, 4, 4, 1, 1, 1, 1, 1, 2, 2,   // 11 g,    12 km/h, 13 mph, 14 kt, 15 s, 16 ms, 17 %, 18 atm, 19 hp, 20 kg, 21 kgf
    2, 2, 4, 4, 4, 4, 2, 2, 4, 1, 1,   // 22 kg/min, 23 kg/kgh, 24 lb, 25 lbf, 26 lb/min, 27 lb/lbh, 28 degC, 29 degC/s, 30 degF, 31 J/kg, 32 W
};
// clang-format on

std::unordered_map<uint32_t, Indicator> buildCatalogue() {
    // Reserving room for all rows up front avoids rehashing while the map fills.
    std::unordered_map<uint32_t, Indicator> map;
    map.reserve(std::size(kRows));
    // The order of the rows does not matter to the result, since lookups go by id and an unordered
    // map keeps no order. Rows may therefore be grouped freely in the table as long as their ids
    // stay the same.
    for (const Row& r : kRows) {
        // The function address tells the two kinds of row apart. Fixed-point rows use the
        // constructor that takes no formatter; the others pass theirs explicitly, along with a
        // null last argument. A row with a new formatter needs no change here, because it takes
        // the second branch.
        if (r.format == formatFixed)
            map.emplace(r.id, Indicator(r.key, r.units, r.precision, r.conv, r.key2, r.key2Conv, r.key3));
        else
            map.emplace(r.id, Indicator(r.key, r.units, r.precision, r.format, r.conv, r.key2,
                                        r.key2Conv, r.key3, nullptr));
    }
    // Returned by value into the global it initialises, so the definitions are not copied one by
    // one.
    return map;
}

// Gives every code from 0 to 32 an entry, including code 0 for values without a unit, so any units
// code that a row may legally use is found. The value is a bit, not a running number: metres, code
// 1, give 2 for SI; feet, code 4, give 4 for US; degrees, code 8, give 1 for both.
std::unordered_map<uint32_t, uint32_t> buildUnitSystems() {
    std::unordered_map<uint32_t, uint32_t> map;
    // The position in kUnitSystems is the code itself, so a new unit goes at the end and
    // kUnitsCodeCount grows with it. Inserting one in the middle would shift the codes after it
    // and change what the table rows mean. If the count grew without a new value, the last code
    // would get 0, which is none of the three systems.
    for (uint32_t code = 0; code < kUnitsCodeCount; ++code) map.emplace(code, kUnitSystems[code]);
    return map;
}

// Reads the same rows as buildCatalogue, so each built-in definition starts with a category entry
// under the same id. Adding a row to the table is enough to update both.
std::unordered_map<uint32_t, uint32_t> buildCategories() {
    std::unordered_map<uint32_t, uint32_t> map;
    // The enum value converts to uint32_t here. If an id were repeated, the first row would win,
    // just as it does for the definitions.
    for (const Row& r : kRows) map.emplace(r.id, r.category);
    return map;
}

}  // namespace

// Being const, it has no operator[]; readers need find or at, which do not insert an entry for an
// unknown code.
const std::unordered_map<uint32_t, uint32_t> unitSystemMask = buildUnitSystems();
// Not const, because custom indicators get entries too. The map has no lock of its own, so a read
// on another thread must not overlap a change. Using operator[] with an unknown id would insert a
// category of 0; find leaves the map as it is.
std::unordered_map<uint32_t, uint32_t> indicatorCategoryMask = buildCategories();
// Within this source file the maps are initialised in the order written, and none of the three
// depends on another, so their order may change. They do depend on the tables, which hold only
// constants and are therefore ready first.
const std::unordered_map<uint32_t, Indicator> builtinIndicators = buildCatalogue();

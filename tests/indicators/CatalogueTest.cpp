/*
 * Checks the table of built-in indicators as a whole: its ids and masks, the text each entry
 * prints for one fixed game state, the fallback keys of some entries and the independence of
 * entries that share a key. The fixture keeps the vehicle tables found at the start and installs
 * them again at the end, since one test adds a plane of its own. Values travel from stateMap
 * through a placed indicator's update to its texts, so a test fills the state first, then updates,
 * then compares. Entries with time-based converters need many updates before their text settles.
 */
#include <set>

#include "IndicatorFixture.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/Converters.h"
#include "vehicle/FMDatabase.h"
#include "indicators/IndicatorSet.h"

namespace {

// Keeps the vehicle tables in use before the test, because they are shared by the whole program
// and a changed row would reach later tests.
class Catalogue : public IndicatorTest {
protected:
    void SetUp() override {
        IndicatorTest::SetUp();
        saved = FM::tables();
    }
    void TearDown() override {
        // Copies are handed over, so the tables that saved points to are not themselves moved
        // from.
        FM::installTables(FM::NameTable(*saved.names), FM::DataTable(*saved.data));
        IndicatorTest::TearDown();
    }
    FM::Tables saved;
};

// One game state for the whole catalogue: two engines, a propeller plane
// with WEP and a booster.
void fillGameState() {
    // Some values sit on an edge on purpose. Compass 370.5 is past a full turn and is expected as
    // 11; 99.9 for the second throttle is expected as 99, cut and not rounded, while 77.5 for
    // crit_aoa is expected as 78.
    const std::pair<const char*, const char*> state[] = {
        {"altitude, m", "1234.4"}, {"radio_altitude, m", "150.6"}, {"compass", "370.5"},
        {"IAS, m/s", "100"}, {"TAS, m/s", "120"}, {"horizontal_speed, m/s", "50"},
        {"glide_distance, m", "5000"}, {"M", "0.853"}, {"AoA, deg", "5.25"}, {"AoS, deg", "-1.04"},
        {"aviahorizon_roll", "30.0"}, {"aviahorizon_pitch", "10.0"}, {"acceleration", "2.5"},
        {"vario, m/s", "5.0"}, {"Wx, deg/s", "90.0"}, {"turn_rate, rad/s", "0.2"}, {"Ny", "3.0"},
        {"Specific energy, J/kg", "12345.67"}, {"SEP, m/s", "10.0"}, {"excess_power, W", "1500.0"},
        {"drag, kgf", "200.0"}, {"mass_total", "5000.0"}, {"mass_no_fuel", "4000.0"},
        {"thrust_total, kgf", "6000"}, {"crit_g", "10.0"}, {"crit_ias, %", "45.6"},
        {"crit_gear, %", "12"}, {"crit_flaps, %", "0"}, {"crit_aoa, %", "77.5"},
        {"throttle 1, %", "110"}, {"throttle 2, %", "99.9"}, {"flaps, %", "99.9"}, {"gear, %", "100"},
        {"wing_sweep_indicator", "0.35"}, {"wing_sweep_lever", "0.5"}, {"nozzle_angle", "15.0"},
        {"mixture 1, %", "100"}, {"radiator 1, %", "40"}, {"radiator 2, %", "60"},
        {"oil_radiator_lever1_1", "0.25"}, {"airbrake, %", "0"}, {"aileron, %", "-12.7"},
        {"elevator, %", "5"}, {"rudder, %", "3.3"}, {"efficiency 1, %", "85"},
        {"RPM throttle 1, %", "95.5"}, {"pitch 1, deg", "35.12"}, {"head_temperature", "200.4"},
        {"head_temperature1", "210.6"}, {"oil temp 1, C", "80.4"}, {"oil_temperature1", "80.4"},
        {"water temp 1, C", "90.0"}, {"water_temperature1", "90.0"},
        {"manifold pressure 1, atm", "1.456"}, {"compressor stage 1", "2"}, {"RPM 1", "2700"},
        {"RPM 2", "2650"}, {"power 1, hp", "1500.4"}, {"thrust 1, kgs", "300"},
        {"Mfuel, kg", "400.0"}, {"Mfuel0, kg", "800"}, {"fuel_consume, kg/min", "12.0"},
        {"Mfuel 1, kg", "50"}, {"Mfuel0 1, kg", "100"},
    };
    for (const auto& [k, v] : state) stateMap[k] = v;
}

// One row per id; the values of an indicator with several engines stand in one text, separated by
// "|".
struct Expect {
    uint32_t id;
    const char* text;
};

// Texts after 60 cycles of 50 ms over the state above: the rate converters
// have then measured at least one full one-second window of the constant
// state, the fuel time has been refreshed.
const Expect kExpected[] = {
    {1, "1234"},     {2, "4050"},     {3, "151"},      {4, "494"},       {5, "11"},
    {6, "360"},      {7, "224"},      {8, "194"},      {9, "432"},       {10, "268"},
    {11, "233"},     {12, "180"},     {13, "112"},     {14, "97"},       {15, "5000"},
    {16, "16404"},   {17, "0.85"},    {18, "5.3"},     {19, "-1.0"},     {20, "30.0"},
    {21, "-10.0"},   {22, "2.50"},    {23, "8.20"},    {24, "5.0"},      {25, "984.3"},
    {26, "90.0"},    {27, "4.0"},     {28, "0.200"},   {29, "11.5"},     {30, "31.4"},
    {31, "600"},     {32, "1969"},    {33, "3.0"},     {34, "12345.7"},  {35, "10.0"},
    {36, "1968.5"},  {37, "1500.0"},  {38, "200.0"},   {39, "440.9"},    {40, "5000.0"},
    {41, "11023.1"}, {42, "4000.0"},  {43, "8818.5"},  {44, "1.20"},     {45, "30"},
    {46, "46"},      {47, "12"},      {48, "0"},       {49, "78"},       {50, "110|99"},
    {51, "99"},      {52, "100"},     {53, "35"},      {54, "50"},       {55, "-15.0"},
    {56, "100"},     {57, "40|60"},   {58, "25"},      {59, "0"},        {60, "-12"},
    {61, "5"},       {62, "3"},       {63, "85"},      {64, "95"},       {65, "35.1"},
    {66, "200|211"}, {67, "0.00|0.00"}, {68, "393|411"}, {69, "80"},     {70, "0.00"},
    {71, "177"},     {72, "90"},      {73, "0.00"},    {74, "194"},      {75, "1.46"},
    {76, "2"},       {77, "2700|2650"}, {78, "90|88"}, {79, "1500"},     {80, "300"},
    {81, "661"},     {82, "50"},      {83, "33:19"},   {84, "400"},      {85, "882"},
    {86, "12.00"},   {87, "26.46"},   {88, "1.06"},    {89, "2.40"},     {90, "50"},
    {91, "50"},      {92, "110"},     {93, "00:00"},   {94, "05:00"},
};

// The size and the presence of each id from 1 to 94 together prove that no other id is in the
// table. unitSystemMask is keyed by unit code, indicatorCategoryMask by indicator id, so their
// sizes need not agree.
TEST_F(Catalogue, HoldsExactlyIdsOneToNinetyFour) {
    EXPECT_EQ(builtinIndicators.size(), 94u);
    for (uint32_t id = 1; id <= 94; ++id) EXPECT_TRUE(builtinIndicators.count(id)) << id;
    EXPECT_FALSE(builtinIndicators.count(0));
    EXPECT_FALSE(builtinIndicators.count(95));
    EXPECT_EQ(unitSystemMask.size(), 33u);
    for (uint32_t code : {5u, 16u, 23u, 27u}) EXPECT_TRUE(unitSystemMask.count(code));
    for (uint32_t id = 1; id <= 94; ++id) EXPECT_TRUE(indicatorCategoryMask.count(id)) << id;
}

// A new or changed built-in needs its row in kExpected, and a new key needs a value in
// fillGameState, because both the text and the available flag are checked for each id.
TEST_F(Catalogue, EveryBuiltinPrintsItsValueForAFixedState) {
    // The new rows go into copies of the current tables, which are then installed as a whole; the
    // rows already there stay.
    FM::NameTable names = FM::names();
    FM::DataTable data = FM::data();
    // The lookup has two steps: the vehicle's type name finds this entry, and its first field
    // "test_fm" names the data row. Both tables need their part.
    names["test_plane"] = FM::NameEntry{"test_fm", "fighter", "Test", 1};
    FM::VehicleData row;
    row.numEngines = 2;
    // 600 of nitro at a consumption of 1 for each of two engines lasts 300 s, the "05:00" expected
    // of id 94.
    row.maxNitro = 600.0f;
    row.nitroConsumption = 1.0f;
    data["test_fm"] = row;
    FM::installTables(std::move(names), std::move(data));
    currentVehicle.typeName = "test_plane";
    currentVehicle.engineKind = 1;
    // The last of the three speeds is the limit the critical RPM is measured against: 2700 / 3000
    // is 90 % and 2650 / 3000 is 88 %, giving "90|88" for id 78.
    currentVehicle.fmData.rpm = {2000.0f, 2500.0f, 3000.0f};
    fillGameState();

    ASSERT_EQ(std::size(kExpected), 94u);
    // All are placed before the first cycle, since the loop below fetches them with at(), which
    // throws for an id that is absent.
    for (const auto& [id, def] : builtinIndicators) place(id, def);
    for (int cycle = 0; cycle < 60; ++cycle)
        for (uint32_t id = 1; id <= 94; ++id) testrt::of(id).update(indicatorSet().liveIndicators.at(id), stateMap);

    for (const Expect& e : kExpected) {
        const IndicatorRuntime& ind = testrt::of(e.id);
        EXPECT_EQ(texts(ind), e.text) << "id " << e.id;
        EXPECT_TRUE(ind.available) << "id " << e.id;
    }
}

// Each part sets only the keys it needs, and then adds a key of higher rank to see the result
// change.
TEST_F(Catalogue, FallbackKeysOfBuiltins) {
    Placed fuel = place(83, builtinIndicators.at(83));
    Placed pitch = place(21, builtinIndicators.at(21));
    Placed oilRate = place(70, builtinIndicators.at(70));
    Placed engineTemp = place(66, builtinIndicators.at(66));

    // Fuel time tries "fuel", "fuel1", then "Mfuel, kg".
    // At 1 kg/s (plus the 0.000001 guard) 150 kg last 149.99985 s.
    setState({{"fuel_consume, kg/min", "60"}, {"Mfuel, kg", "150"}});
    // Fuel time is refreshed only about once per second, so a single update could still show the
    // old text; 25 cycles of 50 ms make 1.25 s.
    for (int i = 0; i < 25; ++i) fuel.update(stateMap);
    EXPECT_EQ(texts(fuel), "02:29");
    // "Mfuel, kg" is still 150 here, so the new text proves the order of the keys: 90 kg last just
    // under 90 s, which is cut to 01:29.
    stateMap["fuel1"] = "90";
    for (int i = 0; i < 25; ++i) fuel.update(stateMap);
    EXPECT_EQ(texts(fuel), "01:29");
    stateMap["fuel"] = "30";
    for (int i = 0; i < 25; ++i) fuel.update(stateMap);
    EXPECT_EQ(texts(fuel), "00:29");

    // Pitch from the climb rate while the horizon pitch is missing.
    setState({{"vario, m/s", "10"}, {"TAS, m/s", "20"}, {"AoA, deg", "2"}});
    // The fallback keeps the sign of the climb, whereas the horizon pitch of 10.0 in the fixed
    // state is printed as -10.0.
    pitch.update(stateMap);
    EXPECT_EQ(texts(pitch), "32.0");  // asin(0.5) = 30 deg plus 2 deg AoA

    // Oil temperature rate: without the temperature key the value is missing,
    // never another key's value.
    setState({{"oil_pressure1", "3"}});
    oilRate.update(stateMap);
    EXPECT_FALSE(oilRate.rt.available);

    // Engine temperature falls back to water temperature only without the
    // "water temp 1, C" key.
    setState({{"water_temperature1", "95"}});
    engineTemp.update(stateMap);
    EXPECT_EQ(texts(engineTemp), "95");
    stateMap["water temp 1, C"] = "95";
    engineTemp.update(stateMap);
    EXPECT_FALSE(engineTemp.rt.available);
}

// Ids 1 and 2 read "altitude, m" with different converters: 1000 m stay 1000 or become 3280.84 ft,
// printed as 3281. Neither update may alter what the other one reads.
TEST_F(Catalogue, SameKeyDifferentUnitsAreIndependent) {
    Placed metres = place(1, builtinIndicators.at(1));
    Placed feet = place(2, builtinIndicators.at(2));
    stateMap["altitude, m"] = "1000";
    metres.update(stateMap);
    feet.update(stateMap);
    EXPECT_EQ(texts(metres), "1000");
    EXPECT_EQ(texts(feet), "3281");
    EXPECT_EQ(unitSystemMask.at(metres.def.units), kUnitsSI);
    EXPECT_EQ(unitSystemMask.at(feet.def.units), kUnitsUS);
}

// Ids 93 and 94 show one time for the whole vehicle, unlike id 50, which prints a value for each
// engine, such as "110|99".
TEST_F(Catalogue, WepIndicatorsAreSingleValued) {
    for (uint32_t id : {93u, 94u}) {
        EXPECT_FALSE(builtinIndicators.at(id).multi_value) << id;
    }
    EXPECT_TRUE(builtinIndicators.at(50).multi_value);
}

}  // namespace

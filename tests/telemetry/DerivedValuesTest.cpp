/*
 * Feeds hand-made game states to the derived-value code and compares the results with numbers
 * worked out by hand. A test fills stateMap with texts as the game sends them, runs a cycle, which
 * computes the derived values and then publishes indicator values, and reads back through the
 * live-state lookup, where a game entry goes before a derived one. The code under test keeps its
 * data in globals such as currentVehicle and flightState, so the fixture resets them before each
 * test. What carries over from one cycle to the next is itself checked by several tests. The later
 * fixtures extend the first for damage limits, published indicators and readers of the live state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "core/AppState.h"
#include "IndicatorRuntimes.h"
#include "core/DerivedValues.h"
#include "core/StateSnapshot.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "scripting/ScriptDoor.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Critical.h"
#include "telemetry/Derived.h"
#include "telemetry/VehicleProcessing.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

namespace {

using State = std::map<std::string, std::string>;

class Derived : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = settings();
        stateMap.clear();
        currentVehicle = CurrentVehicle{};
        // This mass is part of the approximate total: an empty mass of 3714 gives 3864 before any
        // fuel is counted.
        currentVehicle.extraMass = 150.0f;
        flightState = FlightState{};
        // The filters keep values from earlier cycles, so without this a test would start from the
        // numbers of the one before.
        resetDerivedFilters();
        appState.updateTime = 0.1f;
        // Tests start as if the vehicle had been there already; those that need a first cycle set
        // this to false themselves.
        Vehicle::setHadVehicleLastCycle(true);
        indicatorSet().inStateIndicators.clear();
    }
    void TearDown() override {
        *testsettings::write() = savedSettings_;
        stateMap.clear();
        derivedValues.clear();
        currentVehicle = CurrentVehicle{};
        flightState = FlightState{};
        Vehicle::setHadVehicleLastCycle(false);
    }
    // The map is replaced, not merged: a key left out of the next state counts as one the game has
    // stopped sending.
    static void setState(const State& s) {
        stateMap.clear();
        for (const auto& [k, v] : s) stateMap.emplace(k, v);
    }
    // The cycle's derived values, then the published indicators, as the
    // vehicle processing runs them.
    static void cycle(const State& s) {
        // The order matters: indicators may show derived values, so these must be computed before
        // the indicators are published.
        setState(s);
        computeDerivedValues();
        const scriptdoor::Hold scripts;
        VehicleProcessing::publishInStateIndicators(scripts);
    }
    // The live state as readers see it: the game's entries, then the derived values.
    static bool has(const char* key) { return liveValueKnown(key); }
    static std::string text(const char* key) {
        char buf[kDerivedTextMax];
        // The text may lie in the local buffer, so it is copied into a string before the buffer
        // goes away.
        return std::string(liveValueText(findLiveValue(key), buf));
    }
    static double num(const char* key) {
        EXPECT_TRUE(has(key)) << key;
        // A missing key gives NAN, which fails any comparison with a tolerance, so it cannot pass
        // for a real 0.
        return has(key) ? std::strtod(text(key).c_str(), nullptr) : NAN;
    }

    Settings savedSettings_;
};

// Fixed inputs and hand-computed results of one cycle.
TEST_F(Derived, ValuesOfOneCycle) {
    // The altitude cases compare two keys: 9840 against a height of 3000 m fits feet, as 9840 x
    // 0.30487806 is 3000, and then the radio altitude is converted too; 3000 against 3000 is left
    // as it is. In the climb case a speed of 100 m/s with 10 m/s upwards leaves 99.5 m/s along the
    // ground, and 1000 m of height at 10 m/s lasts 100 s, so the glide distance is 9950 m.
    struct Case {
        const char* what;
        State state;
        std::map<std::string, double> want;  // key -> value (tolerance 1e-3 relative)
        // Keys that must stay unknown, which is not the same as being 0: without a vertical speed,
        // for example, there is no vario value.
        std::vector<std::string> absent;
    } cases[] = {
        {"altitude reported in feet",
         {{"altitude_10k", "9840"}, {"H, m", "3000"}, {"radio_altitude", "100"}},
         {{"altitude, m", 9840 * 0.30487806}, {"radio_altitude, m", 30.487806}},
         {}},
        {"altitude already in metres", {{"altitude_10k", "3000"}, {"H, m", "3000"}}, {{"altitude, m", 3000}}, {}},
        {"hour altitude alone is not trusted", {{"altitude_hour", "1200"}}, {}, {"altitude, m"}},
        {"airspeed from the game's speed, density corrected",
         {{"TAS, km/h", "500"}, {"IAS, km/h", "360"}, {"speed", "100"}, {"H, m", "5000"}, {"AoA, deg", "2"}},
         // sigma(5000) = 0.6014345
         {{"TAS, m/s", 100 / std::sqrt(0.6014345)}, {"IAS, m/s", 100}},
         {"speed_correct"}},
        {"speed corrected for the flow angles",
         {{"TAS, km/h", "500"}, {"IAS, km/h", "360"}, {"speed", "100"}, {"H, m", "0"}, {"AoA, deg", "10"}, {"AoS, deg", "0"}},
         {{"speed_correct", 100 / std::cos(10 * M_PI / 180)}, {"IAS, m/s", 100 / std::cos(10 * M_PI / 180)}},
         {}},
        {"no speed value: plain conversion",
         {{"TAS, km/h", "720"}, {"IAS, km/h", "540"}},
         {{"TAS, m/s", 200}, {"IAS, m/s", 150}},
         {"vario, m/s", "turn_rate, rad/s", "thrust_total, kgf"}},
        {"climb, horizontal speed and glide distance",
         {{"TAS, km/h", "360"}, {"IAS, km/h", "300"}, {"H, m", "1000"}, {"vario", "10"}},
         {{"vario, m/s", 10},
          {"horizontal_speed, m/s", std::sqrt(0.99) * 100},
          {"glide_distance, m", 1000.0 / 10 * std::sqrt(0.99) * 100},
          {"Specific energy, J/kg", 0.5 * 100 * 100 + 9.81 * 1000}},
         {}},
        {"turn rate from the load factor",
         {{"TAS, km/h", "360"}, {"Ny", "2"}},
         {{"turn_rate, rad/s", std::sqrt(3.0) * 9.81 / 100}},
         {}},
        {"load factor below one: no turn", {{"TAS, km/h", "360"}, {"Ny", "0.5"}}, {{"turn_rate, rad/s", 0}}, {}},
        {"thrust of eight engines",
         {{"thrust 1, kgs", "100"}, {"thrust 2, kgs", "100"}, {"thrust 3, kgs", "100"}, {"thrust 4, kgs", "100"},
          {"thrust 5, kgs", "100"}, {"thrust 6, kgs", "100"}, {"thrust 7, kgs", "100"}, {"thrust 8, kgs", "100"}},
         {{"thrust_total, kgf", 800}},
         {}},
        {"integer thrust keys stop at the point", {{"thrust 1, kgs", "1000.9"}, {"thrust 2, kgs", "1500"}}, {{"thrust_total, kgf", 2500}}, {}},
        {"compass copied from the first numbered key", {{"compass1", "45.5"}}, {{"compass", 45.5}}, {}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh vehicle and fresh filters. The settings are saved again as
        // well, with the same values, because no case changes them.
        SetUp();
        cycle(c.state);
        for (const auto& [key, value] : c.want) {
            // The tolerance is 0.01 % of the wanted value plus 0.0001, so a wanted 0 still has
            // some room.
            EXPECT_NEAR(num(key.c_str()), value, std::fabs(value) * 1e-4 + 1e-4) << c.what << ": " << key;
        }
        for (const std::string& key : c.absent) EXPECT_FALSE(has(key.c_str())) << c.what << ": " << key;
    }
}

TEST_F(Derived, GameKeysWin) {
    // From 540 km/h the derived value would be 150, so reading 1.5 shows that the game's entry was
    // kept.
    cycle({{"TAS, km/h", "720"}, {"IAS, km/h", "540"}, {"IAS, m/s", "1.5"}});
    EXPECT_EQ(stateMap.at("IAS, m/s"), "1.5");
    EXPECT_NEAR(num("TAS, m/s"), 200, 1e-6);
}

TEST_F(Derived, AltitudeOnceHeightWasSeen) {
    cycle({{"altitude_hour", "1200"}});
    EXPECT_FALSE(has("altitude, m"));
    cycle({{"altitude_hour", "1200"}, {"H, m", "800"}});
    EXPECT_NEAR(num("altitude, m"), 800, 1e-6);
    cycle({{"altitude_hour", "1300"}});  // H known before: the hour value is not used
    // Once a height has been seen the key stays known and reads 0, instead of being absent as in
    // the first cycle.
    EXPECT_NEAR(num("altitude, m"), 0, 1e-6);
}

TEST_F(Derived, TrueAirspeedStaysFiniteAboveTheDensityFormula) {
    // Below the top the density formula holds; above it the ratio at 24,000 m.
    EXPECT_NEAR(trueAirspeedFromSpeed(100.0, 10000.0f), 172.091, 0.01);
    const double atTop = trueAirspeedFromSpeed(100.0, 24000.0f);
    EXPECT_NEAR(atTop, 4060.4, 0.5);
    // Above 24,000 m the ratio no longer changes, so the results must equal the one at the top
    // exactly and not just come close.
    for (float h : {24040.0f, 24100.0f, 30000.0f, 100000.0f}) {
        const double tas = trueAirspeedFromSpeed(100.0, h);
        EXPECT_TRUE(std::isfinite(tas)) << h;
        EXPECT_GT(tas, 100.0) << h;
        EXPECT_DOUBLE_EQ(tas, atTop) << h;
    }
    // The same limit reached through a whole cycle, at 40,000 m.
    cycle({{"TAS, km/h", "500"}, {"IAS, km/h", "300"}, {"speed", "80"}, {"H, m", "40000"}});
    EXPECT_TRUE(std::isfinite(num("TAS, m/s")));
}

TEST_F(Derived, EngineCountAndFuelRateFromKeys) {
    // The two thrust keys set the engine count, which stays with the vehicle when the next state
    // sends no thrust at all.
    cycle({{"thrust 1, kgs", "1000"}, {"thrust 2, kgs", "1500"}});
    EXPECT_EQ(currentVehicle.fmData.numEngines, 2);

    // Two engines, only the first consumption key: the rate counts both.
    cycle({{"fuel_consume", "1.5"}});
    EXPECT_EQ(text("fuel_consume, kg/min"), "3.00000");

    // With no engines known and no thrust key sent, the count stays 0 and no total is made up.
    currentVehicle.fmData.numEngines = 0;
    cycle({});
    EXPECT_EQ(currentVehicle.fmData.numEngines, 0);
    EXPECT_FALSE(has("thrust_total, kgf"));
}

TEST_F(Derived, FuelConsumptionFromFuelMass) {
    Vehicle::setHadVehicleLastCycle(false);
    // Half a second per cycle with half a kilogram burnt in each makes 1 kg/s, or 60 kg/min.
    appState.updateTime = 0.5f;
    float fuel = 300.0f;
    for (int i = 0; i < 8; ++i) {
        cycle({{"Mfuel, kg", std::to_string(fuel)}, {"fuel", std::to_string(fuel)}});
        // Only the first pass runs as the first cycle of a vehicle; the later ones measure against
        // the fuel seen before.
        Vehicle::setHadVehicleLastCycle(true);
        fuel -= 0.5f;  // 1 kg/s
    }
    EXPECT_NEAR(num("fuel_consume, kg/min"), 60.0, 1.0);
}

TEST_F(Derived, CompassTurnWrapsAroundNorth) {
    appState.requestTime = 0.1f;
    computeTurnFromCompass(359.0f);
    stateMap.clear();
    computeTurnFromCompass(1.0f);
    // From 359 to 1 is a turn of 2 degrees, not -358. Over the request time of 0.1 s that is 20
    // degrees per second, about 0.349 rad/s.
    EXPECT_NEAR(num("turn"), 2.0 / 0.1 * 0.017453292, 1e-3);
}

TEST_F(Derived, MassEnergyAndCriticalLoadFactors) {
    currentVehicle.fmData.emptyMass = 3714;
    // The wing forces come as a pair, the negative limit first and the positive one second.
    currentVehicle.fmData.critWingOverload = {-220000, 750000};
    cycle({{"Ny", "1"}, {"Mfuel, kg", "200"}});  // fuel mass of this cycle is used from the next one
    EXPECT_NEAR(num("mass_total_approx, kg"), 3714 + 150, 1e-3);
    cycle({{"Ny", "-1"}, {"Mfuel, kg", "200"}, {"mass_total", "15000"}});
    // The 200 kg of fuel come from the cycle before, so the sum is now 4064 instead of 3864.
    EXPECT_NEAR(num("mass_total_approx, kg"), 3714 + 200 + 150, 1e-3);
    // W = 9.81 x 15000 / 2 = 73575
    EXPECT_NEAR(num("crit_g_pos"), 750000 / 73575.0, 1e-3);
    EXPECT_NEAR(num("crit_g_neg"), -220000 / 73575.0, 1e-3);
    // With Ny below zero crit_g takes the negative limit, about -2.99; the positive one is about
    // 10.19.
    EXPECT_NEAR(num("crit_g"), -220000 / 73575.0, 1e-3);
    EXPECT_FLOAT_EQ(currentVehicle.critGPos, 750000 / 73575.0f + 1e-6f);
}

TEST_F(Derived, NoMassMeansNoMassDependentValues) {
    currentVehicle.fmData.critWingOverload = {-220000, 750000};
    for (int i = 0; i < 4; ++i) cycle({{"Ny", "1"}, {"TAS, km/h", "360"}, {"vario", "5"}});
    EXPECT_FALSE(has("crit_g"));
    EXPECT_FALSE(has("excess_power, W"));
    EXPECT_FALSE(has("drag, kgf"));
    // SEP follows from climb and speed alone, so it is known even when no mass is.
    EXPECT_TRUE(has("SEP, m/s"));
}

TEST_F(Derived, ExcessPowerFromClimbAndAcceleration) {
    // Steady climb at 10 m/s, speed constant: SEP = 10, power = SEP x mass x g
    // in watts; the drag in kgf takes SEP x mass without g.
    Vehicle::setHadVehicleLastCycle(false);
    // The loop step sets the flag after each pass, so only the first of the 40 cycles is a
    // vehicle's first. The inputs never change, which lets the filtered values settle.
    for (int i = 0; i < 40; ++i, Vehicle::setHadVehicleLastCycle(true)) cycle({{"TAS, km/h", "360"}, {"vario", "10"}, {"thrust 1, kgs", "2000"}, {"mass_total", "5000"}});
    EXPECT_NEAR(num("SEP, m/s"), 10, 1e-3);
    EXPECT_NEAR(num("excess_power, W"), 490500, 1);
    // 10 m/s x 5000 kg is 50000, and divided by 100 m/s it takes 500 kgf of thrust for the climb.
    // Of the 2000 kgf the other 1500 balance the drag.
    EXPECT_NEAR(num("drag, kgf"), 2000 - 50000 / 100.0, 1e-1);
}

// Adds nothing to the fixture; it only gives the limit tests a suite name of their own.
class Critical : public Derived {};

TEST_F(Critical, AngleOfAttackPercent) {
    // Two pairs, positive limit before negative: clean wing first, then full flaps. At half flaps
    // the limits are 22.5 and -15.5. The percentage keeps the sign of the angle, so -8 against -16
    // gives -50.
    currentVehicle.fmData.critAoa = {21.5f, -16, 23.5f, -15};
    struct Case {
        const char* flaps;
        float aoa;
        float want;
    } cases[] = {
        {nullptr, 10.75f, 50}, {nullptr, -8, -50}, {nullptr, 0, 0},
        // Flaps at 50 % of full travel: halfway between the clean and flap limits.
        {"50", 11.25f, 11.25f / 22.5f * 100}, {"50", -7.75f, -7.75f / -15.5f * -100},
    };
    currentVehicle.fmData.critFlapsSpeed = {0.33f, 740, 1, 370.4f};
    for (const Case& c : cases) {
        // Without a flaps key the limits of the clean wing apply.
        setState(c.flaps ? State{{"flaps, %", c.flaps}} : State{});
        float p = -1;
        EXPECT_TRUE(critAoaPercent(p, c.aoa));
        EXPECT_NEAR(p, c.want, 1e-3) << c.aoa;
    }
}

TEST_F(Critical, FlapAndGearLimits) {
    FM::VehicleData& fm = currentVehicle.fmData;
    // Pairs of flap position and speed limit, with the position as a fraction of full travel and
    // the speed in km/h.
    fm.critFlapsSpeed = {0.33f, 740, 1, 370.4f};
    fm.critGearSpeed = 370;
    float p = -1, lim = 0;
    setState({{"flaps, %", "50"}, {"gear, %", "40"}});
    ASSERT_TRUE(critFlapsPercent(p, &lim, 323.1f));
    // A position of 0.5 lies about a quarter of the way from 0.33 to 1, so the limit is about 646
    // km/h and 323.1 is half of it.
    EXPECT_NEAR(lim, 740 - (0.5 - 0.33) / (1 - 0.33) * (740 - 370.4), 0.05);
    EXPECT_NEAR(p, 50, 0.05);
    // Cleared so that the flap limit from above cannot be taken for a gear limit.
    lim = 0;
    EXPECT_TRUE(critGearPercent(p, &lim, 300));
    EXPECT_EQ(p, 0);
    EXPECT_EQ(lim, 0) << "gear below half travel has no limit";

    // With this setting the limit of 370 applies although the gear is only at 40 %, and 185 is
    // half of it.
    testsettings::write()->gear_flutter_always_on = true;
    EXPECT_TRUE(critGearPercent(p, &lim, 185));
    EXPECT_NEAR(p, 50, 1e-4);
    EXPECT_EQ(lim, 370);

    setState({{"flaps, %", "0"}});
    EXPECT_TRUE(critFlapsPercent(p, &lim, 300));
    EXPECT_EQ(p, 0);
    // Both the current position of 0 and the takeoff position of 20 % lie below the curve's first
    // point at 0.33, so either way the limit is 740.
    fm.takeoffFlaps = 20;
    testsettings::write()->flaps_flutter_always_on = true;
    ASSERT_TRUE(critFlapsPercent(p, &lim, 370));
    EXPECT_NEAR(lim, 740, 1e-3) << "up to the first pair the first speed holds";

    setState({});
    // No flaps or gear key means no answer, which callers can tell from an answer of 0 %.
    EXPECT_FALSE(critFlapsPercent(p, &lim, 300));
    EXPECT_FALSE(critGearPercent(p, &lim, 300));
    fm.critFlapsSpeed = {0.5f};
    setState({{"flaps, %", "50"}});
    EXPECT_FALSE(critFlapsPercent(p, &lim, 300)) << "a curve without a whole pair is no curve";

    // Flaps beyond a curve that ends at 0.58: the last limit holds.
    fm.critFlapsSpeed = {0.2f, 500, 0.58f, 300};
    // The first position is the curve's last point and the others lie beyond it; 270 against 300
    // is 90 % each time.
    for (const char* flaps : {"58", "80", "100"}) {
        setState({{"flaps, %", flaps}});
        ASSERT_TRUE(critFlapsPercent(p, &lim, 270)) << flaps;
        EXPECT_NEAR(lim, 300, 1e-3) << flaps;
        EXPECT_NEAR(p, 90, 1e-3) << flaps;
    }
}

TEST_F(Critical, AirspeedAndMachPercent) {
    FM::VehicleData& fm = currentVehicle.fmData;
    fm.critSpeed = 874;
    fm.critMach = 0.8f;
    float p = 0;
    setState({{"IAS, m/s", "200"}});
    // The larger of two shares counts. 200 m/s is 720 km/h, or 82.4 % of 874, against 62.5 % for
    // Mach 0.5 of 0.8; at Mach 0.76 the Mach share of 95 % takes over.
    ASSERT_TRUE(critIasPercent(p, 0.5f));
    EXPECT_NEAR(p, 720 / 874.0 * 100, 1e-2);
    ASSERT_TRUE(critIasPercent(p, 0.76f));
    EXPECT_NEAR(p, 95, 1e-2);
    fm.critMach = 0;
    // Without a Mach limit there is no result, even though the speed limit is still set.
    EXPECT_FALSE(critIasPercent(p, 0.5f));
}

TEST_F(Critical, SweepRowsAreInterpolated) {
    FM::VehicleData& fm = currentVehicle.fmData;
    // Sweep 0, 0.5, 1: limits at 0.25 are the average of the first two rows.
    fm.critAoa = {0, 20, -10, 24, -12, 0.5f, 30, -20, 34, -22, 1, 40, -30, 44, -32};
    // Each row is the sweep followed by its negative and positive force. Halfway between the first
    // two rows that gives -150000 and 400000.
    fm.critWingOverload = {0, -100000, 300000, 0.5f, -200000, 500000, 1, -300000, 700000};
    fm.critMach = 1;
    fm.critSpeedCurve = {0, 800, 0.5f, 1000, 1, 1600};
    fm.critMachCurve = {0, 1, 0.5f, 2, 1, 3};
    float p = 0;
    setState({{"wing_sweep_indicator", "0.25"}, {"Ny", "1"}, {"IAS, m/s", "250"}});
    ASSERT_TRUE(critAoaPercent(p, 12.5f));
    // The clean positive limit at this sweep is 25, the mean of 20 and 30, so 12.5 is half of it.
    EXPECT_NEAR(p, 50, 1e-3);
    computeCritG(20000);
    EXPECT_NEAR(num("crit_g_pos"), 400000 / (9.81 * 10000), 1e-4);
    EXPECT_NEAR(num("crit_g_neg"), -150000 / (9.81 * 10000), 1e-4);
    ASSERT_TRUE(critIasPercent(p, 0.75f));
    EXPECT_NEAR(p, 900 / 900.0 * 100, 1e-2);  // 900 km/h against 900
    ASSERT_TRUE(critIasPercent(p, 1.8f));
    // The Mach limit here is 1.5 from the curve; the single critMach of 1 would have given 180 %.
    EXPECT_NEAR(p, 1.8 / 1.5 * 100, 1e-2);

    // Malformed rows: a table of seven forces is read as one pair.
    fm.critWingOverload = {-100000, 300000, 1, 2, 3, 4, 5};
    stateMap.erase("crit_g_pos");
    computeCritG(20000);
    // Only the first two numbers count, -100000 and 300000, so the positive limit is about 3.06.
    EXPECT_NEAR(num("crit_g_pos"), 300000 / (9.81 * 10000), 1e-4);
}

TEST_F(Critical, OverspeedBreaksFlapsAfterTenSeconds) {
    testsettings::write()->detect_flaps_broken = true;
    currentVehicle.fmData.critFlapsSpeed = {0.33f, 740, 1, 370.4f};
    appState.updateTime = 1.0f;
    // Flaps full: limit 370.4 km/h; IAS 110 % of it.
    const std::string ias = std::to_string(370.4 * 1.10);
    const State flying = {{"IAS, km/h", ias}, {"flaps, %", "100"}};
    // Each cycle adds one second. Ten seconds exactly are still allowed, so the flaps break only
    // in the eleventh cycle.
    for (int i = 0; i < 10; ++i) {
        cycle(flying);
        EXPECT_FALSE(currentVehicle.flapsBroken) << i;
    }
    EXPECT_NEAR(currentVehicle.flapsOverspeedTime, 10.0f, 1e-4);
    cycle(flying);
    EXPECT_TRUE(currentVehicle.flapsBroken);
    cycle(flying);
    // The game still sends the position, but from the cycle after the break it is taken out of the
    // live state, and the flap percentage goes with it.
    EXPECT_FALSE(has("flaps, %"));
    EXPECT_FALSE(has("crit_flaps, %"));
}

TEST_F(Critical, OverspeedThresholds) {
    currentVehicle.fmData.critGearSpeed = 300;
    setState({{"flaps, %", "50"}, {"gear, %", "100"}});
    // The speed is passed in m/s and the limit in km/h, hence the division by 3.6. Flaps tolerate
    // 7 % above their limit but not 9 %.
    checkFlapsDamage(400 * 1.07f / 3.6f, 400);
    EXPECT_EQ(currentVehicle.flapsOverspeedTime, 0.0f);
    checkFlapsDamage(400 * 1.09f / 3.6f, 400);
    EXPECT_GT(currentVehicle.flapsOverspeedTime, 0.0f);
    checkGearDamage(300 * 1.14f / 3.6f, 300);
    // Gear has a wider margin than flaps: 14 % over does not start the timer, 16 % does.
    EXPECT_EQ(currentVehicle.gearOverspeedTime, 0.0f);
    checkGearDamage(300 * 1.16f / 3.6f, 300);
    EXPECT_GT(currentVehicle.gearOverspeedTime, 0.0f);
    checkGearDamage(300 * 1.16f / 3.6f, 0);
    EXPECT_GT(currentVehicle.gearOverspeedTime, 0.0f) << "no limit this cycle leaves the timer alone";
    checkGearDamage(100 / 3.6f, 300);
    // Falling back below the limit sets the timer to zero, so short excesses do not add up.
    EXPECT_EQ(currentVehicle.gearOverspeedTime, 0.0f);
}

}  // namespace

namespace {

class InState : public Derived {
protected:
    void TearDown() override {
        indicatorSet().liveIndicators.erase(900);
        indicatorSet().liveIndicators.erase(901);
        indicatorSet().liveIndicators.erase(902);
        indicatorSet().inStateIndicators.clear();
        // The override replaces the base version, so that one must be called here or the settings
        // and vehicle would not be put back.
        Derived::TearDown();
    }
    static Indicator& add(uint32_t id, const char* key, const char* stateName) {
        Indicator& ind = indicatorSet().liveIndicators[id] = Indicator(key, 0, 1, nullptr, nullptr);
        ind.shown = 1;
        ind.setStateName(stateName);
        // The runtime starts anew for the definition just stored, so nothing remains from an
        // earlier indicator with the same id.
        testrt::restart(id);
        indicatorSet().inStateIndicators.push_back(id);
        return ind;
    }
};

TEST_F(InState, PublishesEachValueUnderItsStateName) {
    add(900, "Ny", "my_ny");
    add(901, "thrust %d, kgs", "eng%d");
    // This state name has no %d for its two values, so they are published with a space and a
    // number added.
    add(902, "RPM %d", "rpm");
    cycle({{"Ny", "2.5"}, {"thrust 1, kgs", "10"}, {"thrust 2, kgs", "20"}, {"thrust 3, kgs", "30"},
           {"RPM 1", "1000"}, {"RPM 2", "2000"}, {"my_ny", "game"}});
    EXPECT_EQ(stateMap.at("my_ny"), "game") << "a key the game sends wins";
    // The %d in the key stands for the engine number, and the three thrust keys give three values,
    // published as eng1 to eng3.
    ASSERT_EQ(testrt::of(901).value_count, 3u);
    EXPECT_TRUE(has("eng1") && has("eng2") && has("eng3"));
    EXPECT_FALSE(has("eng4"));
    EXPECT_EQ(stateMap.at("eng2"), testrt::of(901).texts[1].text);
    EXPECT_TRUE(has("rpm 1") && has("rpm 2"));
}

}  // namespace

namespace {

// What readers of the live state get when the derived values are kept apart
// from the game's entries.
class LiveState : public Derived {
protected:
    void TearDown() override {
        // The window flag and the snapshot are globals that the base fixture does not reset.
        stateWindowOpen = false;
        stateSnapshot.clear();
        Derived::TearDown();
    }
    // A definition with its own runtime, outside the set.
    struct Shown {
        Indicator def;
        IndicatorRuntime rt;
        void update(const StateMap& map) { rt.update(def, map); }
    };
    static Shown shown(const char* key, int precision, const char* key2 = "") {
        Shown ind{Indicator(key, 0, precision, nullptr, key2), {}};
        ind.def.shown = 1;
        ind.rt.start(ind.def);
        return ind;
    }
};

TEST_F(LiveState, IndicatorsReadTheGameValueFirstThenTheDerivedOne) {
    // Made before the first cycle, as a profile load makes them.
    Shown ias = shown("IAS, m/s", 1);
    Shown tas = shown("TAS, m/s", 1);
    Shown sep = shown("SEP, m/s", 1);
    // The first key is never sent, so this one has to fall back to the second: a load factor of 2
    // at 200 m/s gives about 0.085 rad/s.
    Shown turn = shown("no such key", 3, "turn_rate, rad/s");
    Indicator::Range below;
    // Below 5 is chosen because a missing SEP taken for 0 would set this alert off.
    below.op = 1;  // less than
    below.value1 = 5.0f;
    sep.def.alert_ranges.push_back(below);
    const struct {
        const char* what;
        State state;
        const char* ias;
        // The number read keeps its full value while the indicator's text is rounded: 2.25 is
        // shown as 2.3.
        float read;
    } cases[] = {
        {"the game sends the derived key itself", {{"TAS, km/h", "720"}, {"IAS, km/h", "540"}, {"IAS, m/s", "1.5"}, {"Ny", "2"}}, "1.5", 1.5f},
        {"the game stops sending it", {{"TAS, km/h", "720"}, {"IAS, km/h", "540"}, {"Ny", "2"}}, "150.0", 150.0f},
        {"again", {{"TAS, km/h", "720"}, {"IAS, km/h", "540"}, {"IAS, m/s", "2.25"}, {"Ny", "2"}}, "2.3", 2.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cycle(c.state);
        // The same four indicators go through all cases, so a source found in one cycle must not
        // stick when the game starts or stops sending the key.
        for (Shown* ind : {&ias, &tas, &sep, &turn}) ind->update(stateMap);
        EXPECT_STREQ(ias.rt.texts[0].text, c.ias);
        EXPECT_STREQ(tas.rt.texts[0].text, "200.0");
        EXPECT_STREQ(turn.rt.texts[0].text, "0.085") << "a fallback key finds the derived value";
        float read = 0.0f;
        ASSERT_TRUE(getStateValueFloat(read, "IAS, m/s"));
        EXPECT_FLOAT_EQ(read, c.read);
        // No vertical speed: no SEP; its alert must not fire on a value that was not sent.
        EXPECT_FALSE(sep.rt.available);
        sep.rt.checkAlerts(sep.def, 0);
        EXPECT_EQ(sep.rt.alert_range[0], -1);
    }
}

TEST_F(LiveState, AKeyPublishedDuringTheCycleIsFoundByABoundIndicator) {
    Shown reader = shown("my_ny", 1);
    reader.update(stateMap);  // bound while the key is absent
    EXPECT_FALSE(reader.rt.available);
    Indicator& publisher = indicatorSet().liveIndicators[903] = shown("Ny", 2).def;
    publisher.setStateName("my_ny");
    testrt::restart(903);
    indicatorSet().inStateIndicators.push_back(903);
    cycle({{"Ny", "2.5"}});
    // The key appeared only at the end of the cycle, so the reader is updated after it and has to
    // look again.
    reader.update(stateMap);
    EXPECT_TRUE(reader.rt.available);
    EXPECT_STREQ(reader.rt.texts[0].text, "2.5");
    // The fixture removes no indicators, so the one added here is erased by hand.
    indicatorSet().liveIndicators.erase(903);
}

TEST_F(LiveState, StateWindowShowsDerivedValuesAsTheyWereWritten) {
    // With one engine the fuel rate stays at 1.5; each further engine would multiply it.
    currentVehicle.fmData.numEngines = 1;
    stateWindowOpen = true;
    cycle({{"TAS, km/h", "720"}, {"IAS, km/h", "540"}, {"IAS, m/s", "1.5"}, {"compass1", "045.50 "}, {"fuel_consume", "1.5"}});
    updateStateSnapshot();
    const State want = {
        {"TAS, m/s", "200.000000"},         // "%f"
        {"IAS, m/s", "1.5"},                // the game's own
        {"compass", "045.50 "},             // a copy of the game's text
        {"compass1", "045.50 "},
        {"fuel_consume, kg/min", "1.50000"},  // five decimals
        {"acceleration", "0.00000"},
    };
    for (const auto& [key, text] : want) {
        auto it = stateSnapshot.find(key);
        ASSERT_NE(it, stateSnapshot.end()) << key;
        EXPECT_EQ(it->second, text) << key;
    }
    // The snapshot merges both sources, while the map itself keeps just the entries that were sent
    // or published.
    EXPECT_FALSE(stateMap.count("TAS, m/s")) << "derived values stay out of the game's map";
    size_t derivedShown = 0;
    for (size_t i = 0; i < kDerivedCount; ++i)
        if (derivedValues.known(i) && !stateMap.count(derivedKeyName(static_cast<DerivedKey>(i)))) ++derivedShown;
    // A derived key the game sends as well, like the indicated airspeed here, is already counted
    // in the map, so the loop leaves it out and no key counts twice.
    EXPECT_EQ(stateSnapshot.size(), stateMap.size() + derivedShown);
}

}  // namespace

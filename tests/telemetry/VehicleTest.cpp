/*
 * Drives the vehicle part of the telemetry cycle on the test's own thread: key and value texts go
 * into stateMap, a step such as checkChange or processVehicle runs, and the tests then look at
 * currentVehicle, the published view, flightState and the log. These records are globals, so a
 * fixture resets them around each test and swaps in telemetry ports that report to variables here.
 * Whether two calls count as consecutive cycles with a vehicle depends on the flag behind
 * setHadVehicleLastCycle, so the order of calls matters. A second fixture runs the crash and sound
 * checks alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "GlobalLockHeld.h"
#include "vehicle/FMTestSupport.h"
#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "core/StateSnapshot.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "telemetry/Derived.h"
#include "telemetry/NetInternal.h"
#include "telemetry/TelemetryPorts.h"
#include "vehicle/FMDatabase.h"
#include "core/StateMap.h"
#include "telemetry/TelemetryCycle.h"
#include "telemetry/VehicleProcessing.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VehiclePorts.h"

using fmtest::LogCapture;

namespace {

using State = std::map<std::string, std::string>;

// Answer of the overlayReady port. Setting it to false holds back the reset that follows a new
// vehicle; SetUp turns it on again.
bool overlayReadyValue = true;
bool overlayReadyForTest() { return overlayReadyValue; }

// The overlay stands above telemetry: its hide mark is recorded here.
bool overlayHidden = false;

// Settings and telemetryPorts are saved in SetUp and put back in TearDown, so a test may overwrite
// either. vehiclePorts is not covered, and the FM tables are reloaded in SetUp alone.
class VehicleCycle : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = settings();
        FM::loadBuiltin();
        stateMap.clear();
        currentVehicle = CurrentVehicle{};
        flightState = FlightState{};
        resetDerivedFilters();
        // The crash score grows by this time per cycle: 20 wreck cycles at 0.1 s make 2.0 s. A
        // test that needs exact sums sets its own value.
        appState.updateTime = 0.1f;
        Vehicle::setHadVehicleLastCycle(false);
        overlayReadyValue = true;
        // Must be saved before the ports below are replaced, or TearDown would put the test's own
        // functions back.
        savedPorts_ = telemetryPorts;
        telemetryPorts.overlayReady = overlayReadyForTest;
        telemetryPorts.setOverlayHidden = [](bool hidden) { overlayHidden = hidden; };
        indicatorSet().displayOrder.clear();
        indicatorSet().inStateIndicators.clear();
        // Leave the worker's pending state settled: one vehicle cycle and a
        // cycle without one.
        setState({{"type", "settle"}});
        // Needs overlayReadyValue to be true and the port in place by now: while the overlay is
        // not ready the new-vehicle reset stays pending, and it would then fire inside the test's
        // first cycle.
        VehicleProcessing::processVehicle();
        VehicleProcessing::processNoVehicle();
    }
    void TearDown() override {
        telemetryPorts = savedPorts_;
        *testsettings::write() = savedSettings_;
        stateMap.clear();
        derivedValues.clear();
        currentVehicle = CurrentVehicle{};
        flightState = FlightState{};
        Vehicle::setHadVehicleLastCycle(false);
        appState.loggingEnabled = false;
        appState.benchmarkMode = false;
        alertSoundsEnabled = alertSoundsAllowed = true;
        overlayHidden = false;
    }
    // Replaces the whole map, so a key left out of s is really absent, which the code under test
    // tells apart from a key with an empty value.
    static void setState(const State& s) {
        stateMap.clear();
        for (const auto& [k, v] : s) stateMap.emplace(k, v);
    }
    // One cycle's change check without the rest of processVehicle. The flag is set after the
    // check, so the next call counts as a consecutive cycle and the same type then reports no
    // change.
    static bool change(const State& s) {
        setState(s);
        const bool changed = Vehicle::checkChange();
        Vehicle::setHadVehicleLastCycle(true);
        return changed;
    }
    // A whole cycle with a vehicle. processVehicle keeps the had-vehicle flag itself, so unlike
    // change() nothing is set here.
    static void vehicleCycle(const State& s) {
        setState(s);
        VehicleProcessing::processVehicle();
    }

    Settings savedSettings_;
    TelemetryPorts savedPorts_;
};

// Other threads see the vehicle through the view; what they ask of the
// record (rows after new tables, a damage reset) the worker does at its next
// cycle, and a table a reader holds stays whole when it is replaced.
TEST_F(VehicleCycle, OtherThreadsReadTheViewAndAskTheWorker) {
    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    const std::shared_ptr<const VehicleView> taken = Vehicle::view();
    EXPECT_EQ(taken->typeName, "p-51d-5");
    EXPECT_EQ(taken->displayName, "P-51D-5");
    EXPECT_FLOAT_EQ(taken->fmData.emptyMass, 3714);

    // Holding the pair keeps the old tables alive. The copies below are edited and installed as
    // new tables, so the row behind held still reads 3714 while the installed one reads 1000.
    const FM::Tables held = FM::tables();
    FM::NameTable names = *held.names;
    FM::DataTable data = *held.data;
    data[names.at("p-51d-5").fmName].emptyMass = 1000.0f;
    currentVehicle.flapsBroken = currentVehicle.gearBroken = true;
    currentVehicle.flapsOverspeedTime = currentVehicle.gearOverspeedTime = 5.0f;
    // The lambda takes names and data by reference and moves them out, so they must outlive the
    // thread and are not used after the join.
    std::thread other([&] {
        FM::installTables(std::move(names), std::move(data));
        Vehicle::requestDamageReset(true, false);
    });
    other.join();
    EXPECT_FLOAT_EQ(held.row("p-51d-5").emptyMass, 3714) << "the pair held keeps its tables";
    EXPECT_FLOAT_EQ(currentVehicle.fmData.emptyMass, 3714) << "the record waits for the worker";

    // No change is reported as the type is the same, yet this one call brings in both requests:
    // the mass goes from 3714 to 1000 and the flap damage is cleared.
    EXPECT_FALSE(change({{"type", "p-51d-5"}}));
    EXPECT_FLOAT_EQ(currentVehicle.fmData.emptyMass, 1000);
    EXPECT_FLOAT_EQ(Vehicle::view()->fmData.emptyMass, 1000);
    EXPECT_FLOAT_EQ(taken->fmData.emptyMass, 3714) << "a view taken earlier stays as it was";
    EXPECT_FALSE(currentVehicle.flapsBroken);
    EXPECT_EQ(currentVehicle.flapsOverspeedTime, 0.0f);
    EXPECT_TRUE(currentVehicle.gearBroken) << "only the flaps were asked for";
    EXPECT_EQ(currentVehicle.gearOverspeedTime, 5.0f);

    VehicleProcessing::processNoVehicle();
    EXPECT_TRUE(Vehicle::view()->typeName.empty()) << "leaving the vehicle empties the view";
    // The edited row went into the tables the whole program uses, so the built-in ones are loaded
    // again.
    FM::loadBuiltin();
}

TEST_F(VehicleCycle, TakesOverAKnownVehicle) {
    LogCapture log;
    // Set before the take-over, which is when the record picks the value up.
    testsettings::write()->vehicle_info.extra_mass = 99.0f;
    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    EXPECT_EQ(currentVehicle.typeName, "p-51d-5");
    EXPECT_EQ(currentVehicle.displayName, "P-51D-5");
    EXPECT_EQ(currentVehicle.vehicleClass, 1u);
    EXPECT_FLOAT_EQ(currentVehicle.fmData.emptyMass, 3714);
    EXPECT_FLOAT_EQ(currentVehicle.fmInfo.emptyMass, 3714);
    EXPECT_FLOAT_EQ(currentVehicle.extraMass, 99.0f);
    EXPECT_EQ(currentVehicle.engineKind, 1);
    EXPECT_TRUE(log.contains("INFO: Vehicle: Type Name: p-51d-5\n"));
    EXPECT_TRUE(log.contains("INFO: Vehicle: FM: p-51d-5 TYPE: fighter\n"));
    EXPECT_TRUE(log.contains("INFO: Vehicle: Vehicle changed\n"));

    EXPECT_FALSE(change({{"type", "p-51d-5"}})) << "same type, consecutive cycles";

    // Shows which name is used: the type is a_10a_early with an underscore, the FM name
    // a-10a_early with a hyphen.
    testsettings::write()->vehicle_info.use_fm_names = true;
    ASSERT_TRUE(change({{"type", "a_10a_early"}}));
    EXPECT_EQ(currentVehicle.displayName, "a-10a_early");
    EXPECT_EQ(currentVehicle.vehicleClass, 2u);
}

// What the game says of a vehicle decides its kind: a tank or a ship is
// logged and classed as one (no aircraft profile fits it), an aircraft the
// tables lack has no class.
TEST_F(VehicleCycle, GroundVehiclesShipsAndAircraftAreWhatTheyAre) {
    struct Case {
        State state;
        uint32_t vehicleClass;
        int32_t engineKind;
        const char* logged;
    };
    // The second row has no army key, so the tankmodels/ prefix alone must decide, in lower case
    // too. The unknown aircraft gets class 0 but still engine kind 1. Neighbouring rows differ in
    // type, so each one counts as a change.
    const Case cases[] = {
        {{{"type", "tankModels/us_m1a2_sep2_abrams"}, {"army", "tank"}}, ClassGround, 0, " TYPE: ground\n"},
        {{{"type", "tankmodels/medium_tank_a"}}, ClassGround, 0, " TYPE: ground\n"},
        {{{"type", "ships/us_destroyer"}, {"army", "ship"}}, ClassShip, 0, " TYPE: ship\n"},
        {{{"type", "unknown_plane"}, {"army", "air"}}, 0, 1, " TYPE: aircraft\n"},
        {{{"type", "p-51d-5"}, {"army", "air"}}, ClassFighter, 1, " TYPE: fighter\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ASSERT_TRUE(change(c.state));
        SCOPED_TRACE(currentVehicle.typeName);
        EXPECT_EQ(currentVehicle.vehicleClass, c.vehicleClass);
        EXPECT_EQ(currentVehicle.engineKind, c.engineKind);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // Fails only when the fighter text appears for something that is not a fighter; the
        // p-51d-5 row may log it.
        EXPECT_FALSE(log.contains("TYPE: fighter") && c.vehicleClass != ClassFighter) << log.text();
    }
}

TEST_F(VehicleCycle, PushedTypeTextIsBoundedAndNeverGrowsTheTables) {
    // Sizes before any unknown type is looked up: a lookup that inserted missing keys would add a
    // row for each new text.
    const size_t names = FM::names().size(), rows = FM::data().size();
    LogCapture log;
    for (char c : std::string("abc")) {
        const std::string type = std::string(100000, c) + "\xD0\x96";
        ASSERT_TRUE(change({{"type", type}}));
        EXPECT_EQ(currentVehicle.typeName, std::string(Vehicle::kMaxTypeBytes, c));
        EXPECT_FALSE(change({{"type", type}})) << "the cut type is the same vehicle";
    }
    EXPECT_EQ(FM::names().size(), names);
    EXPECT_EQ(FM::data().size(), rows);
    // The three types come to about 300,000 bytes together, so even one logged whole would break
    // this bound.
    EXPECT_LT(log.text().size(), 3000u) << "no type text is logged whole";
    // A cut never splits a character.
    ASSERT_TRUE(change({{"type", std::string(Vehicle::kMaxTypeBytes - 1, 'd') + "\xD0\x96"}}));
    // With N for kMaxTypeBytes, the text is N - 1 letters and one two-byte character, N + 1 bytes
    // in all. A plain cut at N would leave half of that character, so the cut falls back to N - 1.
    EXPECT_EQ(currentVehicle.typeName, std::string(Vehicle::kMaxTypeBytes - 1, 'd'));
}

TEST_F(VehicleCycle, ChangeCases) {
    // The engine count comes from the thrust keys only where the tables give none: unknown_jet
    // gets 2, while p-51d-5 keeps its 1 despite two keys. An efficiency key without a pitch key
    // makes kind 2, even at the value 0.
    struct Case {
        const char* what;
        State state;
        int32_t engines;
        int32_t kind;
    } cases[] = {
        {"two thrust keys", {{"type", "unknown_jet"}, {"thrust 1, kgs", "1"}, {"thrust 2, kgs", "1"}, {"efficiency 1, %", "0"}}, 2, 2},
        {"no thrust keys", {{"type", "unknown_a"}}, 0, 1},
        {"pitch wins over efficiency", {{"type", "unknown_b"}, {"pitch 1, deg", "1"}, {"efficiency 1, %", "0"}}, 0, 1},
        {"row count kept", {{"type", "p-51d-5"}, {"thrust 1, kgs", "1"}, {"thrust 2, kgs", "1"}}, 1, 1},
    };
    for (const Case& c : cases) {
        currentVehicle = CurrentVehicle{};
        ASSERT_TRUE(change(c.state)) << c.what;
        EXPECT_EQ(currentVehicle.fmData.numEngines, c.engines) << c.what;
        EXPECT_EQ(currentVehicle.engineKind, c.kind) << c.what;
    }
    // A vehicle the database does not hold: empty row, class 0.
    currentVehicle = CurrentVehicle{};
    ASSERT_TRUE(change({{"type", "not_in_db"}}));
    EXPECT_EQ(currentVehicle.vehicleClass, 0u);
    EXPECT_TRUE(currentVehicle.displayName.empty());
}

// A ground vehicle the tables do not name gets a readable name from its
// type, which the status line and the overlay show.
TEST_F(VehicleCycle, AGroundVehicleGetsAReadableName) {
    // The part up to the slash and the leading us are dropped, underscores become spaces, m1a2 and
    // sep2 turn to capitals throughout, and abrams gets a capital first letter.
    ASSERT_TRUE(change({{"type", "tankModels/us_m1a2_sep2_abrams"}}));
    EXPECT_EQ(currentVehicle.displayName, "M1A2 SEP2 Abrams");
    EXPECT_EQ(Vehicle::view()->displayName, "M1A2 SEP2 Abrams");
    const struct {
        const char* type;
        const char* name;
    } cases[] = {
        {"tankModels/ussr_t_34_1941", "T 34 1941"},
        {"tankModels/germ_pzkpfw_VI_ausf_e_tiger", "Pzkpfw VI Ausf E Tiger"},
        {"tankModels/uk__centurion_", "Centurion"},
        {"tankmodels/medium_tank_a", "Medium Tank A"},
        {"tankModels/solo", "Solo"},
        {"tankModels/", ""},
        {"p-51d-5", ""},
    };
    // The leading ussr, germ and uk go, but medium and a lone solo stay. Doubled or trailing
    // underscores leave no extra spaces, VI keeps its capitals, and a type without the tank prefix
    // gives an empty name.
    for (const auto& c : cases) EXPECT_EQ(Vehicle::readableTypeName(c.type), c.name) << c.type;
}

TEST_F(VehicleCycle, VehicleComingBackIsTakenOverAgain) {
    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    currentVehicle.flapsBroken = true;
    // Plays a cycle without a vehicle. The type does not change, so this flag alone makes the next
    // check a take-over.
    Vehicle::setHadVehicleLastCycle(false);
    setState({{"type", "p-51d-5"}});
    EXPECT_TRUE(Vehicle::checkChange());
    EXPECT_FALSE(currentVehicle.flapsBroken) << "a take-over starts from the empty record";
    Vehicle::setHadVehicleLastCycle(true);

    // The type text turning empty empties the record and reports a change.
    EXPECT_TRUE(change({{"type", ""}}));
    EXPECT_TRUE(currentVehicle.typeName.empty());

    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    LogCapture log;
    // A missing type key, unlike the empty text above, empties the record without reporting a
    // change, so a caller can't rely on the return value to notice it.
    EXPECT_FALSE(change({}));
    EXPECT_TRUE(currentVehicle.typeName.empty());
    EXPECT_TRUE(log.contains("INFO: Vehicle: Reset Current Vehicle Data\n"));
}

TEST_F(VehicleCycle, NewVehicleResetWaitsForTheOverlay) {
    overlayReadyValue = false;
    LogCapture log;
    // The take-over is seen in this first cycle, and the second one no longer reports a change.
    // The reset can therefore come later only if the change is remembered across cycles.
    vehicleCycle({{"type", "p-51d-5"}, {"H, m", "100"}});
    vehicleCycle({{"type", "p-51d-5"}, {"H, m", "100"}});
    EXPECT_FALSE(log.contains("INFO: Vehicle: A New Vehicle\n"));
    EXPECT_TRUE(liveValueKnown("altitude, m")) << "derived values run while the reset waits";

    overlayReadyValue = true;
    vehicleCycle({{"type", "p-51d-5"}, {"H, m", "100"}});
    EXPECT_EQ(log.count("INFO: Vehicle: A New Vehicle\n"), 1u) << "the change was remembered";
    EXPECT_TRUE(log.contains("INFO: State Reset\n"));
    vehicleCycle({{"type", "p-51d-5"}, {"H, m", "100"}});
    EXPECT_EQ(log.count("INFO: Vehicle: A New Vehicle\n"), 1u);
    EXPECT_TRUE(Vehicle::hadVehicleLastCycle());
}

TEST_F(VehicleCycle, RefuelOfTheSameVehicleResetsIt) {
    // Sets the fuel reference to 100 at Ny 1. The log is captured only after these cycles, which
    // keeps the take-over's own reset out of it.
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "1"}, {"Mfuel, kg", "100"}});
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "1"}, {"Mfuel, kg", "100"}});
    LogCapture log;
    // Hard turn: the reference waits.
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "3"}, {"Mfuel, kg", "80"}});
    // 90 is below the reference of 100, so nothing happens. Had the 80 from the turn been taken as
    // the reference, this would be a rise of 10.
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "1"}, {"Mfuel, kg", "90"}});
    // Without a line end the text matches both messages, the new vehicle and the new condition.
    EXPECT_FALSE(log.contains("A New Vehicle"));
    // From 90 to 200 is a real rise. The log is read after both cycles, so the test does not fix
    // which of them makes the reset.
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "1"}, {"Mfuel, kg", "200"}});
    vehicleCycle({{"type", "p-51d-5"}, {"Ny", "1"}, {"Mfuel, kg", "200"}});
    EXPECT_TRUE(log.contains("INFO: Vehicle: A New Vehicle Condition\n"));
    EXPECT_TRUE(log.contains("INFO: Vehicle: A New Vehicle\n"));
}

TEST_F(VehicleCycle, JetDropsPropellerKeys) {
    // One cycle does both steps: the efficiency key marks the vehicle as kind 2, and only then is
    // it removed with the other propeller keys.
    vehicleCycle({{"type", "jet_x"}, {"efficiency 1, %", "0"}, {"power 1, hp", "5"}, {"manifold pressure 1, atm", "1"}});
    EXPECT_EQ(currentVehicle.engineKind, 2);
    EXPECT_FALSE(stateMap.count("power 1, hp"));
    EXPECT_FALSE(stateMap.count("manifold pressure 1, atm"));
    EXPECT_FALSE(stateMap.count("efficiency 1, %"));
}

TEST_F(VehicleCycle, LeavingTheVehicleEmptiesTheRecordOnce) {
    vehicleCycle({{"type", "p-51d-5"}});
    ASSERT_FALSE(currentVehicle.typeName.empty());
    VehicleProcessing::processNoVehicle();
    EXPECT_TRUE(currentVehicle.typeName.empty());
    // The class reads 1 here, as it did for the p-51d-5, not 0. An empty type name is what tells
    // that there is no vehicle.
    EXPECT_EQ(currentVehicle.vehicleClass, 1u);
    EXPECT_FALSE(Vehicle::hadVehicleLastCycle());
}

// Each switch is first moved away from its resting value, so a field that resetState skips shows
// up. The hide mark comes back through the setOverlayHidden port.
TEST_F(VehicleCycle, ResetStateRestoresSwitches) {
    appState.loggingEnabled = true;
    benchmarkLog.started = true;
    benchmarkLog.elapsed = 5;
    alertSoundsEnabled = alertSoundsAllowed = false;
    overlayHidden = true;
    resetState();
    EXPECT_FALSE(appState.loggingEnabled.load());
    EXPECT_FALSE(benchmarkLog.started);
    EXPECT_EQ(benchmarkLog.elapsed, 0.0f);
    EXPECT_TRUE(alertSoundsEnabled && alertSoundsAllowed);
    EXPECT_FALSE(overlayHidden);
}

// Runs the event checks with a vehicle marked active and crash checks on. The base SetUp goes
// first, as it saves the settings before crash_check_system is changed; vehicleActive is cleared
// here because the base does not touch it.
class VehicleEvents : public VehicleCycle {
protected:
    void SetUp() override {
        VehicleCycle::SetUp();
        appState.vehicleActive = true;
        testsettings::write()->crash_check_system = true;
    }
    void TearDown() override {
        appState.vehicleActive = false;
        VehicleCycle::TearDown();
    }
    // Runs neither a take-over nor the derived values, so a test sets the flightState it wants by
    // hand beforehand.
    static void events(const State& s) {
        setState(s);
        VehicleProcessing::checkEvents();
    }
};

TEST_F(VehicleEvents, EngineSpeedGatesSounds) {
    // The engines count together: 400 + 60 = 460 passes, while 449 from one engine does not, so
    // neither of these would pass alone.
    events({{"RPM 1", "400"}, {"RPM 2", "60"}});
    EXPECT_TRUE(alertSoundsAllowed);
    events({{"RPM 1", "449"}});
    EXPECT_FALSE(alertSoundsAllowed);
    events({});
    EXPECT_FALSE(alertSoundsAllowed) << "a missing first key counts as engines off";
    // The two flags differ: Enabled is the user's choice, Allowed the result of the checks.
    // Running engines must not override the first.
    alertSoundsEnabled = false;
    events({{"RPM 1", "2000"}});
    EXPECT_FALSE(alertSoundsAllowed) << "the user's switch stays off";
}

TEST_F(VehicleEvents, CrashEventsAreLoggedOnce) {
    // Pairs that differ in one respect mark the limits: at altitude -0.5 a thrust of 10 is a
    // drowning and 60 is not. Acceleration and Ny are judged by size, so -30 and -36 count. A null
    // line means no crash is expected.
    struct Case {
        const char* what;
        FlightState fs;
        const char* line;
    } cases[] = {
        {"drowned", {.altitude = -0.5f, .altitudeKnown = true, .thrustTotal = 10}, "INFO: Vehicle: Drowned: alt: -0.5\n"},
        {"engine running under water is no crash", {.altitude = -0.5f, .altitudeKnown = true, .thrustTotal = 60}, nullptr},
        {"over acceleration", {.altitude = 10, .altitudeKnown = true, .acceleration = -30}, "INFO: Vehicle: Over ACC: -30.000 m/s^2\n"},
        {"over g, sign kept", {.altitude = 10, .altitudeKnown = true, .ny = -36}, "INFO: Vehicle: Over G: -36.0\n"},
        {"no altitude seen yet", {.altitude = -5, .altitudeKnown = false}, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Replaces the whole state, which also clears the crashed mark of the case before.
        flightState = c.fs;
        alertSoundsAllowed = true;
        // RPM 2000 keeps the engine check satisfied, so silenced sounds can only come from the
        // crash. The second call must not log the event again.
        events({{"RPM 1", "2000"}});
        events({{"RPM 1", "2000"}});
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1u) << c.what << ": " << log.text();
            EXPECT_TRUE(flightState.crashed) << c.what;
            EXPECT_FALSE(alertSoundsAllowed) << c.what;
        } else {
            EXPECT_FALSE(flightState.crashed) << c.what;
            EXPECT_TRUE(alertSoundsAllowed) << c.what;
        }
    }
}

TEST_F(VehicleEvents, WreckPatternAfterThreeSeconds) {
    flightState.altitudeKnown = true;
    flightState.altitude = 100;
    testsettings::write()->hide_osd_when_crashed = true;
    // 0.125 has an exact binary form, so 24 cycles sum to exactly 3.0 and the 25th gives 3.125.
    // With 0.1 rounding could tip the limit a cycle early or late.
    appState.updateTime = 0.125f;
    LogCapture log;
    // The wreck pattern is both controls at zero, a bank that is not zero and no SEP. The altitude
    // of 100 keeps the drowning check out of it.
    const State wreck = {{"aileron, %", "0"}, {"elevator, %", "0"}, {"bank", "5"}, {"SEP, m/s", "0"}, {"RPM 1", "2000"}};
    for (int i = 0; i < 24; ++i) events(wreck);
    EXPECT_FALSE(flightState.crashed) << "3.0 s is not yet more than 3 s";
    events(wreck);
    EXPECT_TRUE(flightState.crashed);
    for (int i = 0; i < 5; ++i) events(wreck);
    EXPECT_EQ(log.count("INFO: Vehicle: Looks like you 'crashed'.\n"), 1u);
    EXPECT_TRUE(overlayHidden);

    // Checks switched off after the crash: it still holds until a new vehicle.
    testsettings::write()->crash_check_system = false;
    // Both results are undone by hand, so the next call has to set them again from the crashed
    // mark alone.
    alertSoundsAllowed = true;
    overlayHidden = false;
    events({{"RPM 1", "2000"}});
    EXPECT_FALSE(alertSoundsAllowed);
    EXPECT_TRUE(overlayHidden);
}

TEST_F(VehicleEvents, WreckScoreFallsWhenThePatternBreaks) {
    flightState.altitudeKnown = true;
    flightState.altitude = 100;
    const State wreck = {{"aileron, %", "0"}, {"elevator, %", "0"}, {"bank", "5"}, {"SEP, m/s", "0"}};
    // Differs from the wreck in the aileron only: one moved control is enough to break the
    // pattern.
    const State flying = {{"aileron, %", "10"}, {"elevator, %", "0"}, {"bank", "5"}, {"SEP, m/s", "0"}};
    for (int i = 0; i < 20; ++i) events(wreck);
    // More cycles than the 20 that built the score up, and the comparison is exact, so the score
    // must stop at zero instead of going negative.
    for (int i = 0; i < 30; ++i) events(flying);
    EXPECT_EQ(flightState.crashScore, 0.0);
    // 25 cycles are 2.5 s, below the limit of 3 s. Any leftover above 0.5 s from the first 2.0 s
    // would make this a crash.
    for (int i = 0; i < 25; ++i) events(wreck);
    EXPECT_FALSE(flightState.crashed);
}

}  // namespace

TEST_F(VehicleCycle, TheChangePortHearsEachNewAndLeftVehicleOnce) {
    // Static, so the lambda can reach it without a capture. It is set to zero separately because a
    // static keeps its value when the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    const VehiclePorts saved = vehiclePorts;
    vehiclePorts.vehicleChanged = [] { ++calls; };
    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    EXPECT_FALSE(change({{"type", "p-51d-5"}}));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(change({{"type", "a_10a_early"}}));
    EXPECT_EQ(calls, 2);
    VehicleProcessing::processNoVehicle();
    VehicleProcessing::processNoVehicle();
    // Two changes and one departure make 3: the second processNoVehicle finds no vehicle to leave
    // and stays silent.
    EXPECT_EQ(calls, 3);
    // The fixture does not restore vehiclePorts. The take-over after this shows that the counter
    // is no longer called.
    vehiclePorts = saved;
    ASSERT_TRUE(change({{"type", "p-51d-5"}}));
    EXPECT_EQ(calls, 3);
}

// The steps on the worker's own records (the refill, the vehicle, the derived
// values, the checks, the State window's copy) take no global lock: they all
// finish while another thread holds it.
TEST_F(VehicleCycle, TheWorkersOwnStepsFinishWhileAnotherThreadHoldsTheGlobalLock) {
    TelemetryWorker worker;
    worker.probeOnly = false;
    appState.gameAnswering = true;
    const std::string documents[] = {R"({"valid": true, "H, m": 1500, "TAS, km/h": 720, "IAS, km/h": 540, "Ny": 1})",
                                     R"({"valid": true, "type": "p-51d-5"})"};
    // The two replies go straight into the worker's buffers, so rebuildState can run without a
    // game or a connection.
    NETBase::appendBody(worker.buf[TelemetryWorker::ReqState], documents[0].data(), documents[0].size());
    NETBase::appendBody(worker.buf[TelemetryWorker::ReqIndicators], documents[1].data(), documents[1].size());
    stateWindowOpen = true;

    // Another thread holds the global lock from here until release(), so the setup is done before
    // and the copy is read after.
    testsupport::GlobalLockHeld held;
    int midWaitMs = 0;
    // The calls follow the order of a cycle: refill, take-over, derived values, checks, copy.
    // Leaving the vehicle comes last, so the copy still holds the type when the view is already
    // empty.
    const bool vehicle = worker.rebuildState(CycleConfig{}, false, midWaitMs);
    Vehicle::checkChange();
    computeDerivedValues();
    VehicleProcessing::checkEvents();
    updateStateSnapshot();
    VehicleProcessing::processNoVehicle();
    EXPECT_TRUE(held.release()) << "a step waited for the global lock";
    EXPECT_TRUE(vehicle);
    {
        // The copy has its own mutex, separate from the global lock.
        std::lock_guard lock(stateSnapshotMutex);
        EXPECT_EQ(stateSnapshot["type"], "p-51d-5");
        // 720 km/h divided by 3.6 is 200 m/s. The key is in neither document, so it must have been
        // computed before the copy was taken.
        EXPECT_EQ(stateSnapshot["TAS, m/s"], "200.000000") << "the derived values reach the copy";
        stateSnapshot.clear();
    }
    stateWindowOpen = false;
    EXPECT_TRUE(Vehicle::view()->typeName.empty());
}

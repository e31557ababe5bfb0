/*
 * Feeds hand-written response bodies to a TelemetryWorker and checks what a cycle makes of them,
 * with no network involved. The document tests fill the worker's buffer slots, run httpPath
 * through Cycle, and compare the returned vehicle flag, the worker's request flags and the values
 * left in stateMap. The scheduling tests call planRequests and timeBookkeeping directly with
 * chosen times, so they need no waiting. stateMap and appState outlive a single test, so a test
 * sets the parts it depends on before it runs the worker.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/AppState.h"
#include "core/Util.h"
#include "telemetry/NetInternal.h"
#include "core/StateMap.h"
#include "telemetry/TelemetryCycle.h"

namespace {

// Setting the length to zero first makes a second call replace the earlier body instead of
// extending it. Tests that refill a slot between two runs rely on this.
void setBody(NETUserDataVec& b, const std::string& text) {
    b.length = 0;
    NETBase::appendBody(b, text.data(), text.size());
}

std::string value(const char* key) {
    auto it = stateMap.find(std::string_view(key));
    return it == stateMap.end() ? "<none>" : it->second;
}

// A worker past the probe-only start, with the given documents.
struct Cycle {
    TelemetryWorker w;
    CycleConfig cfg;
    bool hadVehicle = false;

    Cycle() {
        w.probeOnly = false;
        // An earlier test may have left this flag either way, and it takes part in choosing what
        // decides the vehicle in every mode. Tests that need it false store that after
        // constructing the Cycle.
        appState.gameAnswering.store(true);
        stateMap.clear();
    }
    bool run() {
        // Values seen after a run therefore come from that run alone. The bodies in w.buf are not
        // cleared here, so a later run can use them again.
        stateMap.clear();
        return w.httpPath(cfg, hadVehicle);
    }
};

const char* kPlaneState = R"({"valid": true, "H, m": 1523, "TAS, km/h": 452, "Ny": 1.02, "Mfuel, kg": 312})";
// "H, m" is in both documents with different values, 1523 and 9999, so a test can tell which one
// was kept. "type" is in this one only.
const char* kPlaneInstruments = R"({"valid": true, "type": "bf-109f-4", "speed": 116.1, "H, m": 9999})";

}  // namespace

// Only the JSON boolean true ends the probe-only state. An answer that parses to something else,
// such as {"valid": 1}, still marks the game as answering and seen, but probeOnly stays set and Ny
// is not in the map. A broken or absent answer changes no flag, and the state document is still
// read.
TEST(TelemetryCycle, ProbeAnswerDecidesProbeOnly) {
    struct Case {
        const char* body;  // null: no answer
        bool probeOnlyAfter;
        bool answering;
        bool stateKept;
    };
    const Case cases[] = {
        {R"({"valid": true})", false, true, true},
        {R"({"valid": false})", true, true, false},
        {R"({"valid": "true"})", true, true, false},
        {R"({"valid": 1})", true, true, false},
        {R"({"other": true})", true, true, false},
        {R"([true])", true, true, false},
        {R"({"valid": tr)", true, false, true},   // unparseable: nothing changes
        {nullptr, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "(no answer)");
        Cycle cy;
        // Both flags start false, undoing what the Cycle constructor stored, so a true value after
        // the run must have come from the run.
        appState.gameAnswering.store(false);
        appState.gameSeen.store(false);
        cy.w.probeOnly = true;
        if (c.body) setBody(cy.w.buf[TelemetryWorker::ReqProbe], c.body);
        // Filled for every case, so a missing Ny afterwards means the cycle left the document out,
        // not that there was nothing to read.
        setBody(cy.w.buf[TelemetryWorker::ReqState], kPlaneState);
        cy.run();
        EXPECT_EQ(cy.w.probeOnly, c.probeOnlyAfter);
        EXPECT_EQ(appState.gameAnswering.load(), c.answering);
        EXPECT_EQ(appState.gameSeen.load(), c.answering);
        EXPECT_EQ(value("Ny") != "<none>", c.stateKept);
    }
}

// One worker gets both answers. The first lacks its closing brace and leaves probeOnly set; the
// second replaces it and clears the flag, so a cut-off body does not stop a later one from
// counting.
TEST(TelemetryCycle, MalformedProbeThenValidLeavesProbeOnlyOnTheSecond) {
    Cycle cy;
    cy.w.probeOnly = true;
    setBody(cy.w.buf[TelemetryWorker::ReqProbe], "{\"valid\": true");
    cy.run();
    EXPECT_TRUE(cy.w.probeOnly);
    setBody(cy.w.buf[TelemetryWorker::ReqProbe], "{\"valid\": true}");
    cy.run();
    EXPECT_FALSE(cy.w.probeOnly);
}

// Each document has its own marker key, a or b, which shows whether it was read. In "first not
// valid" the result is false, a is stored and b is not, because the second document is left out.
// Every mode reads the second one anyway and its "valid" then gives the vehicle. Unlike in the
// probe, the string "true" is accepted here.
TEST(TelemetryCycle, DocumentsDecideTheVehicle) {
    struct Case {
        const char* name;
        const char* first;  // null: no body
        const char* second;
        bool everyMode;
        bool vehicle;
        bool secondParsed;
    };
    const Case cases[] = {
        {"both valid", R"({"valid": true, "a": 1})", R"({"valid": true, "b": 2})", false, true, true},
        {"second not valid", R"({"valid": true, "a": 1})", R"({"valid": false, "b": 2})", false, false, true},
        {"first not valid", R"({"valid": false, "a": 1})", R"({"valid": true, "b": 2})", false, false, false},
        {"first not valid, every mode", R"({"valid": false, "a": 1})", R"({"valid": true, "b": 2})", true, true, true},
        {"valid as a string", R"({"valid": "true", "a": 1})", R"({"valid": "true", "b": 2})", false, true, true},
        {"valid missing", R"({"a": 1})", R"({"valid": true, "b": 2})", false, false, false},
        {"valid as True", R"({"valid": True, "a": 1})", R"({"valid": true, "b": 2})", false, false, false},
        {"second missing", R"({"valid": true, "a": 1})", nullptr, false, true, false},
        {"first missing", nullptr, R"({"valid": true, "b": 2})", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cycle cy;
        cy.cfg.everyMode = c.everyMode;
        // Every mode decides by map objects; this table is about documents.
        appState.gameAnswering.store(!c.everyMode);
        if (c.first) setBody(cy.w.buf[TelemetryWorker::ReqState], c.first);
        if (c.second) setBody(cy.w.buf[TelemetryWorker::ReqIndicators], c.second);
        EXPECT_EQ(cy.run(), c.vehicle);
        // "valid" steers the cycle but must not show up among the stored values, whichever way the
        // case goes.
        EXPECT_EQ(stateMap.count("valid"), 0u);
        // The first document's values are stored even if it is not valid, including the case where
        // True is not proper JSON.
        EXPECT_EQ(value("a") == "1", c.first != nullptr);
        EXPECT_EQ(value("b") == "2", c.secondParsed);
    }
}

TEST(TelemetryCycle, FirstDocumentWinsForAKeyInBoth) {
    Cycle cy;
    setBody(cy.w.buf[TelemetryWorker::ReqState], kPlaneState);
    setBody(cy.w.buf[TelemetryWorker::ReqIndicators], kPlaneInstruments);
    EXPECT_TRUE(cy.run());
    EXPECT_EQ(value("H, m"), "1523");
    EXPECT_EQ(value("type"), "bf-109f-4");
}

// Two valid documents can still be refused as a vehicle, but only if the previous cycle had none.
// With the parked values, speed 0.05 is refused and 0.1 is accepted; without Ny, or with TAS as
// text, even 0.0 is accepted. Without a type, H 31.5 and no fuel are refused in every mode only,
// and H 33 passes there.
TEST(TelemetryCycle, WithdrawingTestsRunOnlyAfterACycleWithoutVehicle) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool everyMode;
        bool vehicleFresh;
    };
    const Case cases[] = {
        {"plane in flight", kPlaneState, kPlaneInstruments, false, true},
        {"loading screen", R"({"valid": true, "H, m": 31})", R"({"valid": true, "type": "dummy_plane"})", false, false},
        {"parked artefact", R"({"valid": true, "Ny": 1, "TAS, km/h": 150})", R"({"valid": true, "type": "x", "speed": 0.05})", false, false},
        {"speed at 0.1", R"({"valid": true, "Ny": 1, "TAS, km/h": 150})", R"({"valid": true, "type": "x", "speed": 0.1})", false, true},
        {"no Ny", R"({"valid": true, "TAS, km/h": 150})", R"({"valid": true, "type": "x", "speed": 0.0})", false, true},
        {"TAS text", R"({"valid": true, "Ny": 1, "TAS, km/h": "fast"})", R"({"valid": true, "type": "x", "speed": 0.0})", false, true},
        {"no type, H and fuel, every mode", R"({"valid": true, "H, m": 31.5, "Mfuel, kg": 0})", R"({"valid": true})", true, false},
        {"no type, H 33, every mode", R"({"valid": true, "H, m": 33, "Mfuel, kg": 0})", R"({"valid": true})", true, true},
        {"no type, H and fuel", R"({"valid": true, "H, m": 31.5, "Mfuel, kg": 0})", R"({"valid": true})", false, true},
    };
    // The every-mode cases need a player among the map objects, since the game counts as answering
    // here. Without it they would give no vehicle for a different reason than the one under test.
    const char* players = R"([{"icon": "Player", "dx": 1, "dy": 0}])";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool had : {false, true}) {
            Cycle cy;
            cy.cfg.everyMode = c.everyMode;
            cy.hadVehicle = had;
            setBody(cy.w.buf[TelemetryWorker::ReqState], c.first);
            setBody(cy.w.buf[TelemetryWorker::ReqIndicators], c.second);
            setBody(cy.w.buf[TelemetryWorker::ReqMapObjects], players);
            // With had true the expected result is true in every row, even for the loading screen,
            // because the refusing checks are then skipped.
            EXPECT_EQ(cy.run(), had || c.vehicleFresh) << "had vehicle " << had;
        }
    }
}

// The steps share one worker and build on each other: bodies and mapObjRequest carry over from run
// to run, so their order matters.
TEST(TelemetryCycle, EveryModeLetsTheMapObjectsDecide) {
    Cycle cy;
    cy.cfg.everyMode = true;
    setBody(cy.w.buf[TelemetryWorker::ReqState], R"({"valid": false, "H, m": 100})");
    setBody(cy.w.buf[TelemetryWorker::ReqIndicators], R"({"valid": false})");
    // No map-objects answer yet: no vehicle, ask for it next cycle.
    EXPECT_FALSE(cy.run());
    EXPECT_TRUE(cy.w.mapObjRequest);
    setBody(cy.w.buf[TelemetryWorker::ReqMapObjects], R"([{"icon": "Player", "dx": 0, "dy": -1}])");
    EXPECT_TRUE(cy.run());
    EXPECT_TRUE(cy.w.mapObjRequest);
    // The direction dx 0, dy -1 is expected as compass 0, stored as text with six decimals.
    EXPECT_EQ(value("compass"), "0.000000");
    // Player gone: no vehicle and no request next cycle, then asked again.
    setBody(cy.w.buf[TelemetryWorker::ReqMapObjects], "[]");
    EXPECT_FALSE(cy.run());
    EXPECT_FALSE(cy.w.mapObjRequest);
    // Zero length stands for no answer, which makes the cycle ask again. The "[]" above is an
    // answer without a player, which drops the request for one cycle.
    cy.w.buf[TelemetryWorker::ReqMapObjects].length = 0;
    EXPECT_FALSE(cy.run());
    EXPECT_TRUE(cy.w.mapObjRequest);
    // Valid documents without a map answer still give no vehicle.
    setBody(cy.w.buf[TelemetryWorker::ReqState], kPlaneState);
    setBody(cy.w.buf[TelemetryWorker::ReqIndicators], kPlaneInstruments);
    EXPECT_FALSE(cy.run());
    // Without an answering game the documents decide again.
    appState.gameAnswering.store(false);
    EXPECT_TRUE(cy.run());
    EXPECT_FALSE(cy.w.mapObjRequest);
}

TEST(TelemetryCycle, MassIsReadOnlyWithVehicleAndFmMode) {
    // No comma separates the first line from the second, so the text as a whole is not strict
    // JSON, yet the total must still be read from it.
    const char* mass = "{\"n\": 1\n\"type\": \"x\", \"mass\": {\"total\": 3000, \"noFuel\": 2500}}";
    for (bool fm : {false, true}) {
        for (bool vehicle : {false, true}) {
            SCOPED_TRACE(testing::Message() << "fm " << fm << " vehicle " << vehicle);
            Cycle cy;
            cy.cfg.fmMode = fm;
            setBody(cy.w.buf[TelemetryWorker::ReqState], vehicle ? kPlaneState : R"({"valid": false})");
            setBody(cy.w.buf[TelemetryWorker::ReqIndicators], kPlaneInstruments);
            setBody(cy.w.buf[TelemetryWorker::ReqMass], mass);
            EXPECT_EQ(cy.run(), vehicle);
            // The request depends on fmMode alone, while storing mass_total also needs a vehicle.
            // With fm on and no vehicle, the mass is asked for but not stored.
            EXPECT_EQ(cy.w.massRequest, fm);
            EXPECT_EQ(value("mass_total"), fm && vehicle ? "3000.000000" : "<none>");
        }
    }
}

TEST(TelemetryCycle, ProbeRidesAlongAboutOncePerSecond) {
    TelemetryWorker w;
    // Left uninitialised on purpose of the check: planRequests must write every slot, with null
    // for a request not sent, even when it returns false.
    NETUserDataVec* req[TelemetryWorker::ReqCount];
    auto sent = [&](int i) { return req[i] != nullptr; };

    ASSERT_TRUE(w.planRequests(10.0, req));
    EXPECT_TRUE(sent(TelemetryWorker::ReqProbe));
    EXPECT_FALSE(sent(TelemetryWorker::ReqState) || sent(TelemetryWorker::ReqIndicators));

    // The probe said valid; the first document cycle at t = 10.05 sends none.
    w.probeOnly = false;
    // Set by hand, as no cycle runs here. The mass request then goes out with the documents, while
    // map objects, whose flag is untouched, stay out.
    w.massRequest = true;
    for (double t = 10.05; t < 11.0; t += 0.05) {
        ASSERT_TRUE(w.planRequests(t, req));
        EXPECT_FALSE(sent(TelemetryWorker::ReqProbe)) << t;
        EXPECT_TRUE(sent(TelemetryWorker::ReqState) && sent(TelemetryWorker::ReqIndicators) &&
                    sent(TelemetryWorker::ReqMass));
        EXPECT_FALSE(sent(TelemetryWorker::ReqMapObjects));
    }
    // 1.1 s after the probe at 10.0 the next one is due. It goes out together with the documents
    // and sets probeOnly again, until a valid answer clears it.
    ASSERT_TRUE(w.planRequests(11.1, req));
    EXPECT_TRUE(sent(TelemetryWorker::ReqProbe));
    EXPECT_TRUE(sent(TelemetryWorker::ReqState));
    EXPECT_TRUE(w.probeOnly);
    EXPECT_DOUBLE_EQ(w.lastProbeTime, 11.1);

    w.httpPolling = false;
    EXPECT_FALSE(w.planRequests(12.0, req));
    for (int i = 0; i < TelemetryWorker::ReqCount; ++i) EXPECT_FALSE(sent(i));
}

// Steps of 50 ms against a period of 100 ms advance the tick on every second call, giving 0, 1, 1,
// 2, 2, 3. Six steps add up to a runTime of 0.3 s.
TEST(TelemetryCycle, AlertTickAdvancesEverySecondFiftyMsCycle) {
    TelemetryWorker w;
    w.lastTailTime = 100.0;
    appState.alertTick.store(0);
    appState.runTime.store(0.0);
    int ticks[6];
    for (int i = 0; i < 6; ++i) {
        w.timeBookkeeping(100.0 + 0.05 * (i + 1), 100);
        ticks[i] = appState.alertTick.load();
    }
    EXPECT_EQ(std::vector<int>(ticks, ticks + 6), (std::vector<int>{0, 1, 1, 2, 2, 3}));
    EXPECT_NEAR(appState.updateTime.load(), 0.05f, 1e-4);
    EXPECT_NEAR(appState.runTime.load(), 0.3, 1e-4);
    // A long cycle advances once; its excess is dropped.
    w.timeBookkeeping(100.3 + 1.0, 100);
    EXPECT_EQ(appState.alertTick.load(), 4);
    // The 1.0 s step spans ten periods but adds one tick. Had the rest been carried over, this
    // call 50 ms later would raise the tick to 5.
    w.timeBookkeeping(100.3 + 1.05, 100);
    EXPECT_EQ(appState.alertTick.load(), 4);
}

TEST(TelemetryCycle, FirstTimeStepCountsFromTheWorkerStart) {
    const double before = Util::getTimeSeconds();
    TelemetryWorker w;
    const double after = Util::getTimeSeconds();
    // 50 ms after the start, however long the start itself took.
    w.timeBookkeeping(after + 0.05, 100);
    EXPECT_GE(appState.updateTime.load(), 0.0499f);
    // The worker's start lies between before and after, so the step is at least 0.05 s and at most
    // 0.05 s plus the construction time. If that took 2 ms, the upper end is 0.052 s; the extra
    // 0.0001 allows for float rounding.
    EXPECT_LE(appState.updateTime.load(), static_cast<float>(after - before + 0.0501));
}

// The notice needs valid instruments with "army" as the text "tank" and every mode off. It comes
// even though the state document is not valid, but the instruments' values must then stay out of
// the map.
TEST(TelemetryCycle, AGroundVehicleWithoutEveryModeIsNoticed) {
    const char* kTank = R"({"valid": true, "army": "tank", "type": "tankmodels/medium_tank_a", "speed": 11.2})";
    struct Case {
        const char* name;
        const char* state;
        const char* instruments;
        bool everyMode;
        bool ignored;
    };
    const Case cases[] = {
        {"tank, data off", R"({"valid": false})", kTank, false, true},
        {"tank, every mode", R"({"valid": false})", kTank, true, false},
        {"plane", kPlaneState, kPlaneInstruments, false, false},
        {"hangar", R"({"valid": false})", R"({"valid": false})", false, false},
        {"tank, instruments not valid", R"({"valid": false})", R"({"valid": false, "army": "tank"})", false, false},
        {"army as a number", R"({"valid": false})", R"({"valid": true, "army": 1})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cycle cy;
        cy.cfg.everyMode = c.everyMode;
        // In every mode an answering game would leave the decision to map objects, which these
        // cases do not supply.
        appState.gameAnswering.store(!c.everyMode);
        setBody(cy.w.buf[TelemetryWorker::ReqState], c.state);
        setBody(cy.w.buf[TelemetryWorker::ReqIndicators], c.instruments);
        cy.run();
        EXPECT_EQ(cy.w.groundVehicleIgnored, c.ignored);
        if (c.ignored) {
            EXPECT_EQ(value("speed"), "<none>") << "its data stays unused";
        }
    }
}

// Per-cycle indicator work of the telemetry worker: 30 shown indicators
// updated against a full game state, then their alert ranges evaluated.
// A counting allocator reports the allocations of a steady cycle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "AllocationCount.h"
#include "core/AppState.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "locale/Locale.h"
#include "scripting/ScriptDoor.h"
#include "indicators/Group.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

namespace {

// What the game's two state documents and the derived values put into the
// map during a flight of a twin-engine propeller aircraft.
void fillState() {
    const char* const plain[][2] = {
        {"valid", "true"}, {"aileron, %", "-3"}, {"elevator, %", "12"}, {"rudder, %", "0"},
        {"flaps, %", "20"}, {"gear, %", "0"}, {"airbrake, %", "0"}, {"H, m", "2431"},
        {"TAS, km/h", "512"}, {"IAS, km/h", "455"}, {"M", "0.43"}, {"AoA, deg", "4.2"},
        {"AoS, deg", "-0.3"}, {"Ny", "2.1"}, {"Vy, m/s", "6.3"}, {"Wx, deg/s", "-12.5"},
        {"Mfuel, kg", "412"}, {"Mfuel0, kg", "780"}, {"type", "fighter_test"}, {"speed", "0.36"},
        {"pedals", "0.01"}, {"stick_elevator", "0.12"}, {"stick_ailerons", "-0.03"},
        {"vario", "6.3"}, {"altitude_hour", "2431"}, {"altitude_min", "2431"},
        {"aviahorizon_roll", "-8.2"}, {"aviahorizon_pitch", "3.1"}, {"bank", "-8.2"},
        {"turn", "0.21"}, {"compass", "271.4"}, {"compass1", "271.4"}, {"clock_hour", "10.5"},
        {"clock_min", "31"}, {"clock_sec", "12"}, {"manifold_pressure", "1.32"},
        {"water_temperature", "98"}, {"water_temperature1", "97"}, {"head_temperature", "205"},
        {"head_temperature1", "207"}, {"oil_temperature", "78"}, {"oil_temperature1", "77"},
        {"oil_pressure", "5.1"}, {"fuel", "412"}, {"fuel_pressure", "1.1"}, {"gears", "0"},
        {"gear_lamp_down", "0"}, {"gear_lamp_up", "1"}, {"flaps", "0.2"}, {"trimmer", "0.05"},
        {"throttle", "1.0"}, {"weapon1", "1"}, {"weapon2", "1"}, {"prop_pitch", "0.95"},
        {"supercharger", "1"}, {"radiator_lever1_1", "0.4"}, {"oil_radiator_lever1_1", "0.3"},
        {"oil_radiator_lever2_1", "0.3"}, {"blister1", "0"}, {"blister2", "0"},
        // derived values
        {"altitude, m", "2431.000000"}, {"radio_altitude, m", "2380.000000"},
        {"IAS, m/s", "126.388885"}, {"TAS, m/s", "142.222222"}, {"horizontal_speed, m/s", "141.9"},
        {"vario, m/s", "6.300000"}, {"turn_rate, rad/s", "0.210000"}, {"acceleration", "0.8"},
        {"Specific energy, J/kg", "34268.5"}, {"SEP, m/s", "7.1"}, {"excess_power, W", "28100"},
        {"drag, kgf", "310.2"}, {"mass_total", "3650.0"}, {"mass_no_fuel", "3238.0"},
        {"thrust_total, kgf", "1380"}, {"crit_g", "9.5"}, {"crit_ias, %", "61"},
        {"crit_gear, %", "0"}, {"crit_flaps, %", "48"}, {"crit_aoa, %", "22"},
        {"glide_distance, m", "28400"}, {"fuel_consume, kg/min", "11.4"},
    };
    for (const auto& kv : plain) stateMap[kv[0]] = kv[1];
    // Each key is a printf format with %d for the engine number and %% for a percent sign:
    // "throttle %d, %%" gives "throttle 1, %" and "throttle 2, %". The 14 formats make 28 keys.
    const char* const perEngine[][2] = {
        {"throttle %d, %%", "100"}, {"RPM throttle %d, %%", "95"}, {"radiator %d, %%", "40"},
        {"mixture %d, %%", "100"}, {"magneto %d", "3"}, {"power %d, hp", "1420"},
        {"RPM %d", "2650"}, {"manifold pressure %d, atm", "1.32"}, {"oil temp %d, C", "78"},
        {"water temp %d, C", "98"}, {"pitch %d, deg", "34.1"}, {"thrust %d, kgs", "690"},
        {"efficiency %d, %%", "81"}, {"compressor stage %d", "1"},
    };
    for (const auto& kv : perEngine) {
        for (int e = 1; e <= 2; ++e) {
            char key[64];
            std::snprintf(key, sizeof key, kv[0], e);
            stateMap[key] = kv[1];
        }
    }
    // The rest of a full answer: keys no indicator reads.
    for (int i = 0; stateMap.size() < 240; ++i) {
        // The loop stops on the map's size, not on i, so the total stays at 240 when the tables
        // above grow, as long as they hold fewer. A second fill without a clear adds nothing here.
        char key[32];
        std::snprintf(key, sizeof key, "extra_value_%d", i);
        stateMap[key] = "0.000000";
    }
}

// setUp's loop bound and its division by 10 both rely on exactly 30 entries.
const uint32_t kShown[30] = {1, 2, 6, 9, 17, 18, 20, 21, 24, 25, 29, 31, 33, 35, 44,
                             45, 50, 51, 52, 57, 66, 67, 69, 77, 78, 79, 82, 83, 88, 93};

// Builds the set that the cycle and commit benchmarks start from. It clears first because the
// benchmarks run one after another in one process on the same shared set.
void setUp() {
    indicatorSet().liveIndicators.clear();
    indicatorSet().osdGroups.clear();
    indicatorSet().osdGroups.resize(3);
    resetIndicatorsAtStartup();
    currentVehicle.fmData.rpm = {2000.0f, 2400.0f, 2800.0f};
    appState.updateTime = 0.05f;
    for (int i = 0; i < 30; ++i) {
        const uint32_t id = kShown[i];
        Indicator& ind = indicatorAt(id);
        // i / 10 puts ten indicators in each group: i = 13 is id 35 and goes to group 1. The
        // result is also used as an index below, so the three groups must exist by now.
        ind.group_id = static_cast<uint32_t>(i / 10);
        ind.shown = 1;
        indicatorSet().osdGroups[ind.group_id].indicatorIds.push_back(static_cast<int32_t>(id));
        // i = 0, 5, 10, 15, 20 and 25 get an alert range here: ids 1, 18, 29, 45, 66 and 79.
        if (i % 5 == 0) {
            Indicator::Range r;
            r.op = 2;
            r.value1 = 50.0f;
            r.blink = 5;
            ind.alert_ranges.push_back(r);
            ind.setAlertDelay(2);
        }
        // i = 0, 7, 14, 21 and 28 get a hide rule: ids 1, 21, 44, 67 and 88. Only i = 0 passes all
        // three modulo tests of this loop, so id 1 carries every kind of rule.
        if (i % 7 == 0) {
            Indicator::HideIf h;
            h.op = 1;
            h.value1 = -1000.0f;
            ind.hide_if.push_back(h);
        }
        if (i % 6 == 0) ind.setFiltering(true, 0.3f);
    }
    // The order is rebuilt after the shown flags and group lists are set, and the commit comes
    // last, so that it covers all of them.
    rebuildIndicatorOrder();
    indicatorset::commit();
}

// Runs one cycle in two passes over the display order: first each runtime updates its value from
// stateMap, then each checks its alerts, so no alert is checked before all values of this tick are
// updated. The Tick is declared first and lives to the end, so it spans both passes; the script
// hold ends with the first.
void cycle(uint32_t tick) {
    const indicatorset::Tick indicators;  // the worker's copy, as its cycle takes it
    const IndicatorSet& set = indicatorSet();
    {
        const scriptdoor::Hold scripts;  // as the worker holds it, once for all
        for (uint32_t id : set.displayOrder) {
            const indicatorset::Live rec = indicatorset::live(id);
            rec.rt->update(*rec.def, stateMap, scripts);
        }
    }
    for (uint32_t id : set.displayOrder) {
        const indicatorset::Live rec = indicatorset::live(id);
        rec.rt->checkAlerts(*rec.def, tick);
    }
}

// With `refill`, the map is cleared and refilled before each cycle, as the
// worker refills it from each answer: every value is a new text.
void runCycles(benchmark::State& state, bool refill) {
    fillState();
    setUp();
    uint32_t tick = 0;
    // In the refilled case the clear and the refill belong to the step, so their time and
    // allocations are counted with those of the cycle.
    auto step = [&] {
        if (refill) {
            stateMap.clear();
            fillState();
        }
        cycle(tick++);
    };
    for (int i = 0; i < 50; ++i) step();  // steady state: every slot and lookup in place

    // Read after the warm-up, so the setup and the first 50 cycles stay out of the result.
    const uint64_t before = bench::allocations.load();
    uint64_t cycles = 0;
    for (auto _ : state) {
        step();
        ++cycles;
    }
    // The difference is taken before the counters are written, since adding an entry to them can
    // itself allocate.
    const uint64_t allocated = bench::allocations.load() - before;
    state.counters["indicators"] = static_cast<double>(indicatorSet().displayOrder.size());
    state.counters["allocs_per_cycle"] =
        cycles ? static_cast<double>(allocated) / static_cast<double>(cycles) : 0.0;
    state.counters["state_keys"] = static_cast<double>(stateMap.size());
    // The benchmark library may call this function several times while it looks for a suitable
    // iteration count, so each call cleans up the shared set, the groups and the map for the next
    // one.
    clearIndicators();
    indicatorSet().osdGroups.clear();
    indicatorset::commit();
    { const indicatorset::Tick emptied; }
    stateMap.clear();
}

void BM_IndicatorCycle(benchmark::State& state) { runCycles(state, false); }
BENCHMARK(BM_IndicatorCycle)->Unit(benchmark::kMicrosecond);

void BM_IndicatorCycleRefilled(benchmark::State& state) { runCycles(state, true); }
BENCHMARK(BM_IndicatorCycleRefilled)->Unit(benchmark::kMicrosecond);

// A commit of a set of 1,024 shown indicators after an edit of one of them;
// with `taken`, the worker's cycle then takes the new version.
void runCommits(benchmark::State& state, bool taken) {
    setUp();
    const uint32_t model = kShown[0];
    // Held by value, so the inserts below do not depend on the original record staying in place.
    // Being index 0 in setUp, it has an alert range, a hide rule and filtering.
    const Indicator copy = indicatorAt(model);
    {
        indicatorset::Edit edit;
        IndicatorSet& set = edit.set();
        // Fills the display order up to 1,024, whatever setUp left in it: from 30 entries it adds
        // 994, with ids 100000 to 100993. Each id goes into both containers, as ids from the order
        // are used to look up records.
        for (uint32_t i = 0; set.displayOrder.size() < 1024; ++i) {
            const uint32_t id = 100000 + i;
            set.liveIndicators.emplace(id, copy);
            set.displayOrder.push_back(id);
        }
    }
    { const indicatorset::Tick first; }
    // Both starting values are read after the edit is closed and its version taken, so building
    // the large set is not counted.
    const uint64_t before = bench::allocations.load();
    const uint64_t bytesBefore = bench::allocatedBytes.load();
    uint64_t commits = 0;
    for (auto _ : state) {
        {
            indicatorset::Edit edit;
            (void)edit.set();  // reaches no record: none is copied
        }
        if (taken) { const indicatorset::Tick take; }
        ++commits;
    }
    // With no iteration run, dividing by 1 keeps the counters finite.
    const double n = commits ? static_cast<double>(commits) : 1.0;
    state.counters["indicators"] = static_cast<double>(readIndicatorSet().displayOrder.size());
    state.counters["allocs_per_commit"] = static_cast<double>(bench::allocations.load() - before) / n;
    state.counters["bytes_per_commit"] = static_cast<double>(bench::allocatedBytes.load() - bytesBefore) / n;
    clearIndicators();
    indicatorSet().osdGroups.clear();
    indicatorset::commit();
    { const indicatorset::Tick emptied; }
}

void BM_Commit1024(benchmark::State& state) { runCommits(state, false); }
BENCHMARK(BM_Commit1024)->Unit(benchmark::kMicrosecond);

void BM_CommitTaken1024(benchmark::State& state) { runCommits(state, true); }
BENCHMARK(BM_CommitTaken1024)->Unit(benchmark::kMicrosecond);

// A commit of an edit of one indicator with the 94 built-in indicators and
// `customs` custom ones (their definitions, records and names, none shown);
// with `taken`, the worker's cycle then takes the new version.
void runCustomCommits(benchmark::State& state, bool taken) {
    const auto customs = static_cast<uint32_t>(state.range(0));
    setUp();
    const uint32_t model = kShown[0];
    {
        indicatorset::Edit edit;
        IndicatorSet& set = edit.set();
        // One definition serves all customs: only name, folder and hash are rewritten for each,
        // and each emplace gets its own copy. The model is shown, so the flag has to be cleared
        // here.
        Indicator def = indicatorAt(model);
        def.shown = 0;
        def.custom = 1;
        def.alert_ranges.resize(2);
        def.hide_if.resize(1);
        for (uint32_t i = 0; i < customs; ++i) {
            const uint32_t id = kFirstCustomIndicatorId + i;
            def.name = "Custom indicator " + std::to_string(i);
            def.folder = "/home/player/VORKA/Indicators/Custom indicator " + std::to_string(i);
            def.hash = "Indc-" + std::to_string(id);
            set.customIndicatorDefs.emplace(id, def);
            set.liveIndicators.emplace(id, def);
            set.indicatorHashToId.emplace(def.hash, id);
            set.indicatorIdToHash.emplace(id, def.hash);
        }
    }
    { const indicatorset::Tick first; }
    const uint64_t before = bench::allocations.load();
    const uint64_t bytesBefore = bench::allocatedBytes.load();
    uint64_t commits = 0;
    for (auto _ : state) {
        // The delay runs through 0, 1, 2 and back to 0, so each edit asks for a value other than
        // the one before; the first 0 follows the 2 from setUp.
        indicatorset::update(model, [commits](Indicator& ind) { ind.setAlertDelay(static_cast<uint8_t>(commits % 3)); });
        if (taken) { const indicatorset::Tick take; }
        ++commits;
    }
    const double n = commits ? static_cast<double>(commits) : 1.0;
    state.counters["records"] = static_cast<double>(readIndicatorSet().liveIndicators.size());
    state.counters["allocs_per_commit"] = static_cast<double>(bench::allocations.load() - before) / n;
    state.counters["bytes_per_commit"] = static_cast<double>(bench::allocatedBytes.load() - bytesBefore) / n;
    for (uint32_t i = 0; i < customs; ++i) {
        IndicatorSet& set = indicatorSet();
        const uint32_t id = kFirstCustomIndicatorId + i;
        // The hash is looked up by id here, so this erase must come before the one that removes
        // the id's entry.
        set.indicatorHashToId.erase(set.indicatorIdToHash[id]);
        set.indicatorIdToHash.erase(id);
    }
    clearIndicators();
    indicatorSet().osdGroups.clear();
    indicatorset::commit();
    { const indicatorset::Tick emptied; }
}

void BM_CommitOneEdit(benchmark::State& state) { runCustomCommits(state, false); }
// With the 94 built-in indicators, 930 customs make 1,024 records; 0 gives the base cost to
// compare with.
BENCHMARK(BM_CommitOneEdit)->Arg(0)->Arg(930)->Unit(benchmark::kMicrosecond);

void BM_CommitOneEditTaken(benchmark::State& state) { runCustomCommits(state, true); }
BENCHMARK(BM_CommitOneEditTaken)->Arg(0)->Arg(930)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

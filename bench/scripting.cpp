// Ten scripted indicators per telemetry cycle: each runs its value procedure
// (state read, option read, arithmetic) and its text procedure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/StateMap.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptEngine.h"

namespace {

// Ids run from 900 to 909. The timed loop and the clean-up rebuild them from this base and
// kScripts, so both must change together with setUp.
constexpr uint32_t kFirstId = 900;
constexpr int kScripts = 10;

const char* const kScript =
    "__OPTIONS = {{key = 'k', name = 'Factor', value = 3}}\n"
    "function value_proc(v, i)\n"
    "  local g = getStateValue('Ny', 1)\n"
    "  return v * getOptionValue('k') + g\n"
    "end\n"
    "function value_str_proc(v, p) return string.format('%.1f x', v) end\n";

// The engine must be up before a script is registered. A failed registration is only printed here;
// if it is the first script's, the text check after the loop also shows it.
void setUp(const std::string& dir) {
    initScriptEngine();
    stateMap["H, m"] = "1523";
    stateMap["Ny"] = "1.02";
    for (int i = 0; i < kScripts; ++i) {
        const std::string path = dir + "/s" + std::to_string(i) + ".lua";
        // The temporary stream closes at the end of this statement, so the script is on disk
        // before registerCustomUpdate gets its path.
        std::ofstream(path) << kScript;
        Indicator ind("H, m", 0, 1, nullptr);
        ind.custom = 1;
        ind.shown = 1;
        const uint32_t id = kFirstId + static_cast<uint32_t>(i);
        indicatorSet().liveIndicators[id] = ind;
        // Registration works on the record stored in the map, not on the local ind, because the
        // script handle must stay with the record the cycle later runs.
        Indicator& live = indicatorSet().liveIndicators.at(id);
        std::string error;
        if (!registerCustomUpdate(live, path, &error)) std::fprintf(stderr, "%s", error.c_str());
        setScriptIndicatorId(live.script.get(), id);
        indicatorset::restartRuntime(id);
    }
}

void BM_ScriptedIndicatorCycle(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path() / "vorka-bench-scripting";
    std::filesystem::create_directories(dir);
    setUp(dir);
    for (auto _ : state) {
        scriptCycleStart();
        // As the worker's update: the script lock once for all the runs.
        const scriptdoor::Hold scripts;
        for (int i = 0; i < kScripts; ++i) {
            const indicatorset::Live rec = indicatorset::live(kFirstId + static_cast<uint32_t>(i));
            rec.rt->update(*rec.def, stateMap, scripts);
        }
    }
    const char* text = indicatorset::live(kFirstId).rt->texts[0].text;
    benchmark::DoNotOptimize(text[0]);
    // The expected text follows from the inputs: 1523 * 3 + 1.02 = 4570.02, which '%.1f x' prints
    // as "4570.0 x". A change to kScript or to the two map values must change it too.
    if (std::string(text) != "4570.0 x") state.SkipWithError("wrong text");
    // The records hold script handles, so they go while the engine still runs.
    for (int i = 0; i < kScripts; ++i) indicatorSet().liveIndicators.erase(kFirstId + static_cast<uint32_t>(i));
    shutdownScriptEngine();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScriptedIndicatorCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

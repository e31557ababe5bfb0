// Flat JSON parsing of game telemetry documents, against a general JSON
// parser on the same text. Allocations are counted through a replaced
// global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "AllocationCount.h"
#include "core/Parser.h"
#include "core/StateMap.h"

namespace {

std::string fixture(const char* name) {
    std::ifstream in(std::string(VORKA_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().empty()) std::abort();
    return ss.str();
}

// The telemetry cycle: clear the map (entries and slots kept), parse the
// document. Steady cycles must not allocate.
void flatJson(benchmark::State& state, const char* name) {
    const std::string text = fixture(name);
    StateMap map;
    map.reserve(kStateMapReserve);
    Parser::parseFlatJson(map, text.c_str());
    const size_t members = map.size();
    size_t before = bench::allocations.load();
    for (auto _ : state) {
        map.clear();
        benchmark::DoNotOptimize(Parser::parseFlatJson(map, text.c_str()));
    }
    const double perDoc = double(bench::allocations.load() - before) / double(state.iterations());
    state.counters["members"] = double(members);
    state.counters["allocs/doc"] = perDoc;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parsing into a map that already holds every key: no node is made, so this
// is the parser's own cost, and it must not allocate at all.
void flatJsonExistingKeys(benchmark::State& state, const char* name) {
    const std::string text = fixture(name);
    StateMap map;
    Parser::parseFlatJson(map, text.c_str());
    size_t before = bench::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(Parser::parseFlatJson(map, text.c_str()));
    state.counters["allocs/doc"] = double(bench::allocations.load() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void generalJson(benchmark::State& state, const char* name) {
    const std::string text = fixture(name);
    size_t before = bench::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.counters["allocs/doc"] = double(bench::allocations.load() - before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(flatJson, state_30_keys, "state.json");
BENCHMARK_CAPTURE(generalJson, state_30_keys, "state.json");
BENCHMARK_CAPTURE(flatJson, indicators_60_keys, "indicators.json");
BENCHMARK_CAPTURE(generalJson, indicators_60_keys, "indicators.json");
BENCHMARK_CAPTURE(flatJsonExistingKeys, state_30_keys, "state.json");
BENCHMARK_CAPTURE(flatJsonExistingKeys, indicators_60_keys, "indicators.json");

BENCHMARK_MAIN();

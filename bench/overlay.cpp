// Cost of one overlay text frame: 3 groups of 10 indicators, units on.
// A counting allocator reports allocations per steady frame (target 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCount.h"
#include "OverlayGroups.h"
#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"

namespace {

void setUpOverlay() {
    bench::setUpOverlayGroups(100);
    RTSS::buildColorPrologue();
    RTSS::markupText.reserve(32768);
}

// The markup alone, as built under the two locks.
void BM_OverlayMarkupFrame(benchmark::State& state) {
    setUpOverlay();
    RTSS::buildMarkup();  // first frame may size buffers
    size_t before = bench::allocations.load();
    for (auto _ : state) {
        RTSS::buildMarkup();
        benchmark::DoNotOptimize(RTSS::markupText.data());
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(bench::allocations.load() - before) / double(state.iterations()));
    state.counters["bytes"] = double(RTSS::markupText.size());
}
BENCHMARK(BM_OverlayMarkupFrame);

// The whole draw callback: both locks, the markup and the attempt to open
// the server's memory (absent here, as when the server is not running).
void BM_OverlayDrawNoServer(benchmark::State& state) {
    setUpOverlay();
    RTSS::buildText();
    size_t before = bench::allocations.load();
    for (auto _ : state) RTSS::buildText();
    state.counters["allocs/frame"] =
        benchmark::Counter(double(bench::allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_OverlayDrawNoServer);

}  // namespace

BENCHMARK_MAIN();

// Cost of one overlay text frame: 3 groups of 10 indicators, units on.
// A counting allocator reports allocations per steady frame (target 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "overlay/Group.h"
#include "overlay/OSD.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"

namespace {
std::atomic<size_t> allocations{0};
}

void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

void setUpOverlay() {
    settings = Settings{};
    settings.show_units = true;
    settings.status_info.status_text = "FPS: 144";
    osdGroups.clear();
    liveIndicators.clear();
    for (int g = 0; g < 3; ++g) {
        OSD::Group& group = osdGroups.emplace_back();
        group.x = 100 * g;
        group.y = 50;
        group.numColumns = g + 1;
        group.valueGap = g == 2 ? -3 : 9;
        group.showName = true;
        group.displayName = "Group";
        for (int k = 0; k < 10; ++k) {
            uint32_t id = uint32_t(1 + g * 10 + k);
            Indicator ind;
            ind.no_key = 0;
            ind.available = 1;
            ind.units = id % 20;
            ind.texts.resize(1, 16);
            std::snprintf(ind.texts[0].text, 16, "%d", 1000 + int(id) * 7);
            liveIndicators[id] = std::move(ind);
            group.indicatorIds.push_back(int32_t(id));
        }
    }
    appState.valuesReady = true;
    RTSS::buildColorPrologue();
    RTSS::markupText.reserve(32768);
}

// The markup alone, as built under the two locks.
void BM_OverlayMarkupFrame(benchmark::State& state) {
    setUpOverlay();
    RTSS::buildMarkup();  // first frame may size buffers
    size_t before = allocations.load();
    for (auto _ : state) {
        RTSS::buildMarkup();
        benchmark::DoNotOptimize(RTSS::markupText.data());
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
    state.counters["bytes"] = double(RTSS::markupText.size());
}
BENCHMARK(BM_OverlayMarkupFrame);

// The whole draw callback: both locks, the markup and the attempt to open
// the server's memory (absent here, as when the server is not running).
void BM_OverlayDrawNoServer(benchmark::State& state) {
    setUpOverlay();
    RTSS::buildText();
    size_t before = allocations.load();
    for (auto _ : state) RTSS::buildText();
    state.counters["allocs/frame"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_OverlayDrawNoServer);

}  // namespace

BENCHMARK_MAIN();

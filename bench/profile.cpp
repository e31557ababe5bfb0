// Profile reading. A round trip of a small profile (read, write, read
// again) through files with their sync to disk, against the same work in
// memory; and a file of many sections no reader uses, stored whole against
// read keeping only the sections the readers look up. Live heap bytes are
// counted through the replaced global operator new and delete.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "app/HotkeyActions.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorRegistry.h"
#include "input/Hotkeys.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

namespace {
std::atomic<size_t> liveBytes{0};
}

// Out of line, as in AllocationCount.h: inlined, GCC pairs malloc and free
// with the operator new and delete it sees and warns.
[[gnu::noinline]] void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void* operator new[](size_t n) { return operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (!p) return;
    liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept { operator delete(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { operator delete(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

const std::string& scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/vorka-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        std::string d = pattern;
        std::filesystem::create_directories(d + "/Profiles");
        std::filesystem::create_directories(d + "/Sounds");
        logOpenFile("/dev/null");
        setenv("SDL_AUDIODRIVER", "none", 1);
        baseDir = d;
        profilesDir = d + "/Profiles";
        soundsDir = d + "/Sounds";
        appState.screenWidth = appState.sw = 1920;
        appState.screenHeight = appState.sh = 1080;
        resetIndicatorsAtStartup();
        registerHotkeyActions();
        Sound::loadSoundsFolder(soundsDir);
        return d;
    }();
    return dir;
}

std::string sampleProfile() {
    std::string text = Util::readFile(std::string(VORKA_FIXTURES_DIR) + "/../fuzz/corpus/fuzz_profile/settings.cfg", 0);
    if (text.empty()) std::abort();
    return text;
}

// What one input cost: written to a file, read, written back with a sync,
// read again.
void roundTripFiles(benchmark::State& state) {
    const std::string in = scratch() + "/Profiles/in.cfg", out = scratch() + "/Profiles/out.cfg";
    const std::string text = sampleProfile();
    for (auto _ : state) {
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
        std::fclose(f);
        readCfg(in.c_str(), false);
        if (!writeCfg(out.c_str(), false)) std::abort();
        readCfg(out.c_str(), false);
        readCfg(nullptr, false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same in memory.
void roundTripMemory(benchmark::State& state) {
    scratch();
    const std::string text = sampleProfile();
    for (auto _ : state) {
        CfgFile in;
        parseCfgText(in, text.c_str());
        applyCfg(in, false);
        CfgFile out;
        if (!parseCfgText(out, cfgText(false).c_str())) std::abort();
        applyCfg(out, false);
        readCfg(nullptr, false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The registry reset a load starts with, against the reference that clears
// the table and copies every definition into a new record.
void registryResetRebuilt(benchmark::State& state) {
    scratch();
    for (auto _ : state) {
        indicatorSet().liveIndicators.clear();
        for (const auto& [id, def] : builtinIndicators) indicatorSet().liveIndicators.emplace(id, def);
        for (const auto& [id, def] : indicatorSet().customIndicatorDefs) indicatorSet().liveIndicators.emplace(id, def);
        benchmark::DoNotOptimize(indicatorSet().liveIndicators.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(indicatorSet().liveIndicators.size()));
}

void registryResetInPlace(benchmark::State& state) {
    scratch();
    for (auto _ : state) {
        resetIndicatorsToDefaults();
        benchmark::DoNotOptimize(indicatorSet().liveIndicators.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(indicatorSet().liveIndicators.size()));
}

// `count` sections of one key each, none of them a reader's.
std::string manySections(int64_t count) {
    std::string text = "[Settings]\nupdate_interval=75\n";
    for (int64_t i = 0; i < count; ++i) text += "[s" + std::to_string(i) + "]\nkey=value\n";
    return text;
}

void report(benchmark::State& state, size_t held, size_t bytes) {
    state.counters["MB_held"] = double(held) / 1048576.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// A whole main-configuration read: parsed, then applied.
void manySectionsStoredWhole(benchmark::State& state) {
    scratch();
    const std::string text = manySections(state.range(0));
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = liveBytes.load();
        CfgFile file;
        file.read = CfgText::parseText(file.sections, text.c_str());
        held = liveBytes.load() - before;
        applyCfg(file, false);
    }
    report(state, held, text.size());
}

void manySectionsKeptWhenUsed(benchmark::State& state) {
    scratch();
    const std::string text = manySections(state.range(0));
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = liveBytes.load();
        CfgFile file;
        parseCfgText(file, text.c_str());
        held = liveBytes.load() - before;
        applyCfg(file, false);
    }
    report(state, held, text.size());
}

}  // namespace

BENCHMARK(roundTripFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(roundTripMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(registryResetRebuilt)->Unit(benchmark::kMicrosecond);
BENCHMARK(registryResetInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(manySectionsStoredWhole)->Arg(70000)->Arg(700000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(manySectionsKeptWhenUsed)->Arg(70000)->Arg(700000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();

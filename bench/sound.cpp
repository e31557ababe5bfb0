// Loading alert sounds: two entries naming an hour of IMA ADPCM (a length
// the probe cannot read), against two entries naming a minute of 16-bit PCM
// (the longest sound taken whole). Counts the decoded bytes held and the
// peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

namespace {

std::string folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "vorka-bench-sound").string();
        std::filesystem::create_directories(d);
        const std::string tone = " synth 3600 sine 440 2>/dev/null";
        if (std::system(("sox -q -n -r 4000 -c 1 -e ima-adpcm '" + d + "/hour.wav'" + tone).c_str()) != 0 ||
            std::system(("sox -q -n -r 44100 -c 1 -b 16 '" + d + "/minute.wav' synth 60 sine 440 2>/dev/null")
                            .c_str()) != 0)
            std::abort();
        return d;
    }();
    return dir;
}

void loadTwice(benchmark::State& state, const char* file) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string path = folder() + "/" + file;
    {
        std::lock_guard lock(globalMutex);
        if (!Sound::deviceReady()) Sound::init();
    }
    uint64_t held = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(globalMutex);
            for (uint32_t id : {1u, 2u}) {
                Sound::Entry& e = Sound::getEntry(id);
                e.file = path;
                e.kind = Sound::External;
                e.requestLoad();
            }
        }
        Sound::loadPending();
        std::lock_guard lock(globalMutex);
        held = Sound::decodedBytes();
        Sound::clearAll();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["decodedMiB"] = double(held) / double(1 << 20);
    state.counters["peakRssMiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_TwoEntriesHourOfAdpcm(benchmark::State& state) { loadTwice(state, "hour.wav"); }
void BM_TwoEntriesMinuteOfPcm(benchmark::State& state) { loadTwice(state, "minute.wav"); }

}  // namespace

// The reference first, so its peak is not the other's.
BENCHMARK(BM_TwoEntriesMinuteOfPcm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoEntriesHourOfAdpcm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

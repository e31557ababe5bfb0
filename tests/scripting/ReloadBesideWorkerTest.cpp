// A reload of many scripts with slow top levels beside a running worker: the
// worker's cycles go on between the scripts and take what was loaded once the
// pass is committed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CustomScriptsFixture.h"
#include "TestSupport.h"
#include "indicators/CustomIndicatorFixture.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/IndicatorSet.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptEngine.h"

namespace fs = std::filesystem;

namespace {

// The worker's side: cycles counted, and a wait for the next one.
struct Cycles {
    std::mutex m;
    std::condition_variable cv;
    uint64_t count = 0;
    bool stop = false;
    std::chrono::steady_clock::duration longestGap{};
};
Cycles* cycles = nullptr;
int loadsWithoutCycle = 0;

// After each script loaded, the main thread waits for a worker cycle: one
// that cannot run (the reload holding what it needs) ends the wait unmet.
bool registerThenAwaitCycle(Indicator& target, const std::string& path, std::string* error, ScriptLoadTime* time) {
    const bool loaded = registerCustomUpdate(target, path, error, time);
    if (!loaded) return loaded;
    std::unique_lock lock(cycles->m);
    const uint64_t seen = cycles->count;
    if (!cycles->cv.wait_for(lock, std::chrono::seconds(60), [&] { return cycles->count > seen; }))
        ++loadsWithoutCycle;
    return loaded;
}

class ReloadBesideWorker : public CustomScripts {
protected:
    void TearDown() override {
        indicatorPorts.registerCustomUpdate = &registerCustomUpdate;
        while (!indicatorSet().customIndicatorDefs.empty())
            removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first);
        indicatorset::commit();
        {
            const indicatorset::Tick emptied;
        }
        CustomScripts::TearDown();
    }
};

TEST_F(ReloadBesideWorker, WorkerCyclesBetweenSlowTopLevels) {
    constexpr int kScripts = 64;
    std::vector<std::string> paths;
    for (int k = 0; k < kScripts; ++k) {
        IndicatorInfo rec = info(("Slow" + std::to_string(k)).c_str(), true);
        ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
        paths.push_back(folder(rec.name) + "/update.lua");
    }
    indicatorset::commit();
    for (const std::string& path : paths) {
        testsupport::writeText(path,
                               "local t = 0\nfor i = 1, 20000 do t = t + i end\n"
                               "function value_proc(v) return v * 2 end\n");
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    }

    Cycles counted;
    cycles = &counted;
    loadsWithoutCycle = 0;
    std::atomic<int> workerScripts{0};
    std::thread worker([&] {
        auto last = std::chrono::steady_clock::now();
        for (;;) {
            {
                const indicatorset::Tick tick;
                scriptCycleStart();
                int loaded = 0;
                // The worker's set holds the records, not the definitions.
                for (const auto& [id, live] : indicatorSet().liveIndicators)
                    loaded += live.custom && live.script && live.value_proc ? 1 : 0;
                scriptCycleEnd();
                workerScripts = loaded;
            }
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(counted.m);
            counted.longestGap = std::max(counted.longestGap, now - last);
            last = now;
            ++counted.count;
            counted.cv.notify_all();
            if (counted.stop) return;
        }
    });

    indicatorPorts.registerCustomUpdate = &registerThenAwaitCycle;
    int passes = 0;
    do {
        reloadCustomScripts(false);
    } while (customScriptsWaiting() && ++passes < 100);
    // The next cycles run with the last pass committed.
    {
        std::unique_lock lock(counted.m);
        const uint64_t seen = counted.count;
        counted.cv.wait_for(lock, std::chrono::seconds(60), [&] { return counted.count > seen + 1; });
        counted.stop = true;
    }
    worker.join();
    cycles = nullptr;

    EXPECT_EQ(loadsWithoutCycle, 0) << scriptErrorText;
    EXPECT_EQ(workerScripts.load(), kScripts) << scriptErrorText;
    std::printf("longest gap between worker cycles: %.1f ms over %d passes\n",
                std::chrono::duration<double, std::milli>(counted.longestGap).count(), passes + 1);
}

}  // namespace

// The trigger rule, the play queue and the worker's loop handling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <SDL_mixer.h>

#include "SoundFixture.h"
#include "IndicatorRuntimes.h"
#include "sound/AudioWatch.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/SettingsDoor.h"

using namespace soundtest;
using namespace std::chrono_literals;

namespace {

// The displayed indicators of one worker cycle: one per active sound, in
// display order, each with a single range that is active.
void activate(const std::vector<std::pair<uint32_t, int32_t>>& soundsAndModes) {
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    indicatorSet().displayOrder.clear();
    uint32_t id = 1;
    for (const auto& [sound, mode] : soundsAndModes) {
        Indicator& ind = indicatorSet().liveIndicators[id];
        Indicator::Range r;
        r.sound_id = sound;
        r.queue_mode = mode;
        ind.alert_ranges.push_back(std::move(r));
        testrt::restart(id).alert_range[0] = 0;
        indicatorSet().displayOrder.push_back(id++);
    }
    publishAlerts();
}

// Opens the disk driver, which writes what it plays to `raw`; the opens
// after it get the dummy device again.
void openDiskDevice(const std::string& raw) {
    Sound::shutdownDevice();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    Sound::init();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace

TEST_F(SoundTest, TriggerRule) {
    struct Case {
        const char* what;
        bool repeat;
        uint32_t interval;
        const char* active;  // per cycle: 1 the alert is active
        const char* plays;   // per cycle: 1 the sound starts
    };
    const Case cases[] = {
        {"no repeat: rising edges only", false, 0, "1110110", "1000100"},
        {"no repeat: a gap of one cycle re-arms", false, 0, "101", "101"},
        {"repeat, seamless", true, 0, "1111", "1111"},
        {"repeat every 3 cycles after the end", true, 3, "111111111", "100010001"},
        {"new activation plays at once", true, 3, "11011", "10010"},
    };
    auto table = Sound::lockTable();
    for (const Case& c : cases) {
        Sound::Entry e(0, "x", "snd0", Sound::External);
        e.repeat = c.repeat;
        e.setRepeatInterval(c.interval);
        std::string plays;
        for (int32_t cycle = 0; c.active[cycle]; ++cycle) {
            bool play = false;
            if (c.active[cycle] == '1' && e.shouldPlay(cycle)) {
                play = true;
                e.countdown = e.repeatInterval;  // what a started (short) sound sets
            }
            plays += play ? '1' : '0';
        }
        EXPECT_EQ(plays, c.plays) << c.what;
    }

    // One evaluation per cycle, whichever value or indicator asks again.
    Sound::Entry e(0, "x", "snd0", Sound::External);
    EXPECT_TRUE(e.shouldPlay(5));
    EXPECT_FALSE(e.shouldPlay(5));
    // A fresh history (after a load or a new worker run) is no continuation.
    e.repeat = false;
    e.lastCycle = -1;
    EXPECT_TRUE(e.shouldPlay(0));
}

// An alert that ends and enters again between two worker cycles (a busy
// machine may let several telemetry cycles pass between them) enters anew;
// one active throughout stays a continuation.
TEST_F(SoundTest, ACalmBetweenTwoWorkerCyclesEndsTheContinuation) {
    const uint32_t id = loaded("Sounds/a.wav");
    Sound::Entry& e = Sound::getEntry(id);
    e.repeat = false;
    int32_t cycle = 0;
    for (const bool calmBetween : {false, true}) {
        SCOPED_TRACE(calmBetween ? "a calm between" : "active throughout");
        activate({{id, Sound::Immediate}});
        Sound::runCycle(cycle++);
        e.stop();
        if (calmBetween) {
            indicatorSet().liveIndicators.clear();
            indicatorSet().displayOrder.clear();
            publishAlerts();
        }
        activate({{id, Sound::Immediate}});
        Sound::runCycle(cycle++);
        EXPECT_EQ(e.isPlaying(), calmBetween);
        e.stop();
        indicatorSet().liveIndicators.clear();
        indicatorSet().displayOrder.clear();
        publishAlerts();
        Sound::runCycle(cycle++);
    }
}

TEST_F(SoundTest, PlayQueueByPriority) {
    struct Step {
        std::vector<std::pair<std::string, int32_t>> active;  // label, play mode
        std::string queue;                                   // '*' marks the sounding head
    };
    struct Case {
        const char* what;
        std::string preset;  // labels queued, not started, before the first cycle
        std::vector<Step> steps;
    };
    using S = Sound::PlayMode;
    std::vector<std::pair<std::string, int32_t>> fifteen;
    std::string fifteenQueue;
    for (int i = 0; i < 15; ++i) {
        const std::string label(1, static_cast<char>('a' + i));
        fifteen.push_back({label, S::Normal});
        fifteenQueue += (i ? " " : "") + label + (i ? "" : "*");
    }
    auto plus = [&](std::pair<std::string, int32_t> extra) {
        auto v = fifteen;
        v.push_back(extra);
        return v;
    };
    const Case cases[] = {
        {"normal appends, head starts", "", {{{{"A", S::Normal}, {"B", S::Normal}}, "A* B"}}},
        {"high behind a sounding head", "",
         {{{{"A", S::Normal}, {"B", S::Normal}}, "A* B"}, {{{"H", S::High}}, "A* H B"}}},
        {"high before a head that has not started", "A", {{{{"H", S::High}}, "H* A"}}},
        {"two highs: the later one wins", "",
         {{{{"A", S::Normal}}, "A*"}, {{{"G", S::High}, {"H", S::High}}, "A* H"}}},
        {"low only on an empty queue", "",
         {{{{"A", S::Normal}}, "A*"}, {{{"L", S::Low}}, "A*"}}},
        {"low on an empty queue starts at once", "", {{{{"L", S::Low}}, "L*"}}},
        {"immediate stays outside the queue", "", {{{{"I", S::Immediate}, {"A", S::Normal}}, "A*"}}},
        {"the sixteenth normal is refused", "",
         {{fifteen, fifteenQueue}, {plus({"p", S::Normal}), fifteenQueue}}},
        {"the sixteenth high is refused", "", {{fifteen, fifteenQueue}, {plus({"H", S::High}), fifteenQueue}}},
        {"an unloaded head is dropped, the next starts", "X", {{{{"A", S::Normal}}, "A*"}}},
    };
    // The worker does not run: runCycle and the table's functions take the lock.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sound::clearAll();
        std::map<std::string, uint32_t> ids;
        auto idOf = [&](const std::string& label) {
            auto [it, added] = ids.try_emplace(label, 0);
            if (added) it->second = label == "X" ? Sound::addSoundFile("Sounds/gone.wav") : loaded("Sounds/long.wav");
            return it->second;
        };
        for (char label : c.preset) {
            const uint32_t id = idOf(std::string(1, label));
            Sound::playQueue.push_back(id);
            Sound::getEntry(id).queued = true;
        }
        int32_t cycle = 0;
        for (const Step& step : c.steps) {
            std::vector<std::pair<uint32_t, int32_t>> active;
            for (const auto& [label, mode] : step.active) active.push_back({idOf(label), mode});
            activate(active);
            Sound::runCycle(cycle++);
            std::string queue;
            for (uint32_t id : Sound::playQueue) {
                for (const auto& [label, sid] : ids)
                    if (sid == id) queue += (queue.empty() ? "" : " ") + label;
                if (Sound::getEntry(id).isPlaying()) queue += '*';
                EXPECT_TRUE(Sound::getEntry(id).queued);
            }
            EXPECT_EQ(queue, step.queue);
        }
        // Whatever did not make it into the queue is not marked queued.
        size_t marked = 0;
        for (const auto& [id, e] : Sound::sounds) marked += e.queued;
        EXPECT_EQ(marked, Sound::playQueue.size());
    }
    Sound::setChanged();
    Sound::applyChanges();
    EXPECT_TRUE(Sound::playQueue.empty());
    for (const auto& [id, e] : Sound::sounds) EXPECT_FALSE(e.queued || e.playing);
}

TEST_F(SoundTest, LoopEndsAfterItsPassOnceReleased) {
    // On the disk driver, whose output shows how far the device has played;
    // the next test opens the dummy device again.
    struct DiskDevice {
        explicit DiskDevice(const std::string& raw) { openDiskDevice(raw); }
        ~DiskDevice() {
            Sound::clearAll();
            Sound::shutdownDevice();
        }
    } disk(root + "/loop.raw");
    ASSERT_TRUE(Sound::deviceReady());
    AudioWatch audio(root + "/loop.raw");
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_TRUE(Mix_QuerySpec(&freq, &format, &channels));
    const size_t pass = static_cast<size_t>(freq) / 10;  // frames of the 100 ms clip

    // The worker does not run: runCycle takes the table lock itself.
    const uint32_t id = loaded("Sounds/a.wav");
    Sound::Entry& e = Sound::getEntry(id);
    activate({{id, Sound::Immediate}});
    e.releaseLoop = true;  // left over from an earlier activation
    int32_t cycle = 0;
    const size_t before = audio.frames();
    Sound::runCycle(cycle++);
    ASSERT_TRUE(e.isPlaying());
    EXPECT_TRUE(e.isLooping());

    // Three passes played, and a device buffer (at most a pass) in flight.
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         audio.frames() < before + 4 * pass && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(audio.frames(), before + 4 * pass) << "the device played on";
    Sound::runCycle(cycle++);
    EXPECT_TRUE(e.isPlaying());
    EXPECT_FALSE(e.isAtEnd()) << "a looping sound keeps sounding";
    EXPECT_TRUE(audio.sounding());

    // Sounds may not start now, but a released loop still ends and an ended
    // sound is still noticed.
    alertSoundsAllowed = false;
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    indicatorSet().displayOrder.clear();
    publishAlerts();
    Sound::finishLoop(id);
    Sound::runCycle(cycle++);
    EXPECT_FALSE(e.isLooping());
    EXPECT_FALSE(e.releaseLoop);
    EXPECT_TRUE(e.isPlaying()) << "the current pass is not cut";
    // The device plays the rest of the pass at its own pace; a busy
    // machine may slow it.
    bool ended = false;
    for (const auto end = std::chrono::steady_clock::now() + 60s; !ended && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
        Sound::runCycle(cycle++);
        ended = !e.playing;
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(e.isAtEnd());
}

TEST_F(SoundTest, WorkerRunStartsWithoutHistoryAndWakes) {
    // With an hour-long period every cycle after a run's first is a woken one,
    // however slowly the machine runs the worker.
    struct LongPeriod {
        LongPeriod() { Sound::setWorkerPeriodForTests(std::chrono::hours(1)); }
        ~LongPeriod() { Sound::setWorkerPeriodForTests(std::chrono::milliseconds(0)); }
    } longPeriod;
    const uint32_t id = loaded("Sounds/long.wav");
    {
        auto table = Sound::lockTable();
        Sound::getEntry(table, id).repeat = false;
        // Evaluated in cycle 0 of an earlier run of the worker.
        Sound::getEntry(table, id).lastCycle = 0;
    }
    activate({{id, Sound::Immediate}});
    auto playing = [&] {
        auto table = Sound::lockTable();
        return Sound::getEntry(table, id).playing;
    };
    // The alert stays active, so every cycle stamps its number on the entry.
    auto cycle = [&] {
        auto table = Sound::lockTable();
        return Sound::getEntry(table, id).lastCycle;
    };
    auto waitUntil = [&](const auto& done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return done();
    };
    Sound::startThread();
    EXPECT_TRUE(waitUntil(playing)) << "an alert active from the first cycle sounds";
    Sound::stopThread();
    EXPECT_FALSE(playing()) << "the worker stops its sounds when it ends";

    // A new run, its alerts cleared first so that it plays nothing before
    // the alert enters.
    {
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        indicatorSet().displayOrder.clear();
        publishAlerts();
    }
    Sound::startThread();
    // Entering an alert wakes the worker, which would otherwise wait an hour.
    {
        activate({{id, Sound::Immediate}});
        Sound::wake();
    }
    ASSERT_TRUE(waitUntil(playing));
    // Each wake brings a cycle (a wake left over from loading may add one).
    const int32_t first = cycle();
    for (int i = 0; i < 20; ++i) {
        const int32_t before = cycle();
        Sound::wake();
        ASSERT_TRUE(waitUntil([&] { return cycle() != before; })) << "wake " << i;
    }
    EXPECT_GE(cycle() - first, 20);
    Sound::stopThread();
    EXPECT_FALSE(Sound::threadRunning());
}

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
// With the live record owned by this thread, the worker reads its settings
// from a copy of its own from its start on: a load asked for before it
// started (it loads first, at the volume set) ends, and nothing aborts.
TEST_F(SoundTest, TheWorkerReadsItsOwnCopyFromItsStart) {
    settingsdoor::claimLive();
    struct Release {
        ~Release() { settingsdoor::releaseLive(); }
    } release;
    const uint32_t id = Sound::addSoundFile("Sounds/a.wav");
    {
        auto table = Sound::lockTable();
        Sound::getEntry(table, id).requestLoad();
    }
    Sound::startThread();
    auto loaded = [&] {
        auto table = Sound::lockTable();
        return Sound::getEntry(table, id).isLoaded();
    };
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!loaded() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    Sound::stopThread();
    EXPECT_TRUE(loaded());
}
#endif

// From the telemetry cycle whose alert evaluation enters a range to the first
// sound sample the disk driver writes, counted in cycles: a cycle here lasts
// 50 ms and until the device has written more, so a busy machine stretches
// the cycles with the sound path. Each entry must be heard and its cycle
// must wake the worker (which then needs no later cycle, see
// WorkerRunStartsWithoutHistoryAndWakes); how many cycles a busy machine
// lets pass before the sound says how it shares its cores, so it is
// printed, not judged, and only a hang is bounded.
TEST_F(SoundTest, AlertLatencyFromTheEnteringCycle) {
    const std::string raw = root + "/latency.raw";
    openDiskDevice(raw);
    ASSERT_TRUE(Sound::deviceReady());
    AudioWatch audio(raw);
    Indicator* ind;
    const uint32_t id = loaded("Sounds/a.wav");
    {
        auto table = Sound::lockTable();
        Sound::getEntry(table, id).repeat = false;
        ind = &indicatorSet().liveIndicators[1];
        Indicator::Range r;
        r.op = 2;  // greater
        r.value1 = 0.5f;
        r.sound_id = id;
        ind->alert_ranges.push_back(std::move(r));
        indicatorSet().displayOrder.push_back(1);
    }
    uint32_t tick = 0;
    // Returns whether the cycle asked for the worker's wake.
    auto cycle = [&](float value) {
        testrt::of(1).values[0] = value;
        testrt::of(1).checkAlerts(*ind, ++tick);
        const bool wake = takeAlertEntered();
        publishAlerts(wake);
        const size_t frames = audio.frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (audio.frames() == frames && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return wake;
    };
    // However the test ends, the worker and the device are gone before the next.
    struct Worker {
        Worker() { Sound::startThread(); }
        ~Worker() {
            Sound::stopThread();
            Sound::clearAll();
            Sound::shutdownDevice();
        }
    } worker;
    // Only a hang: a cycle lasts at least 50 ms and a device write, so this
    // many leave the sound two minutes and the device 2,400 writes.
    constexpr int kHangCycles = 2400;
    std::vector<int> latencies;
    for (int i = 0; i < 50; ++i) {
        // Calm until the worker has done with the last sound, so the next
        // entry starts one afresh.
        auto done = [&] {
            auto table = Sound::lockTable();
            const Sound::Entry& e = Sound::getEntry(table, id);
            return !audio.sounding() && !e.isPlaying() && !e.queued;
        };
        for (int c = 0; c < 4 + i % 3 || !done(); ++c) {
            ASSERT_LT(c, kHangCycles) << "entry " << i << ": the last sound never ended";
            EXPECT_FALSE(cycle(0.3f)) << "a calm cycle woke the worker";
        }
        const size_t before = audio.onsets().size();
        // Cycles ended before the sound was heard; 0: within the entering one.
        EXPECT_TRUE(cycle(0.8f)) << "entry " << i << ": the entering cycle did not wake the worker";
        int late = 0;
        for (; audio.onsets().size() == before; cycle(0.8f)) {
            ASSERT_LT(late, kHangCycles) << "entry " << i << " never heard";
            ++late;
        }
        latencies.push_back(late);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("alert latency over 50 entries: median %d cycles, worst %d\n", latencies[25], latencies.back());
}

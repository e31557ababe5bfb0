// The alert-sound worker: every period it takes the active alert ranges the
// telemetry worker published last, starts their sounds at once or through
// the play queue, and tidies up sounds that ended or whose loop was released.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Lock.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "platform/WakeTimer.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "vehicle/Vehicle.h"

namespace Sound {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(98);
// Tests may stretch the period so that every later cycle is a woken one.
std::atomic<int64_t> periodMs{kPeriod.count()};

std::atomic<bool> running{false};
std::thread soundThread;
std::atomic<bool> changed{false};
WakeTimer timer;

// The alerts the telemetry worker published last, handed over under their
// own lock; the worker copies them into its own list each cycle. `left`
// holds the sounds whose alerts ended in a publish since the worker last
// looked: a calm it never saw still ends the continuation.
constexpr size_t kMaxLeft = 256;
struct AlertFeed {
    Mutex<LockRank::AlertsPublished> mutex;
    std::vector<ActiveAlert> latest;
    std::vector<uint32_t> left;
    AlertFeed() { left.reserve(kMaxLeft); }
};
AlertFeed& feed() {
    static AlertFeed f;
    return f;
}
// The alerts of the cycle under way, and the sounds that left since the
// last; the worker's (or a test's) own, their room kept from cycle to cycle.
std::vector<ActiveAlert> alerts;
std::vector<uint32_t> leftSince;

bool holdsSound(const std::vector<ActiveAlert>& list, uint32_t sound) {
    return std::any_of(list.begin(), list.end(), [sound](const ActiveAlert& a) { return a.sound == sound; });
}

// Copies the latest published alerts; false when sounds may not start now.
bool collectAlerts() {
    {
        AlertFeed& f = feed();
        std::lock_guard lock(f.mutex);
        alerts.assign(f.latest.begin(), f.latest.end());
        leftSince.assign(f.left.begin(), f.left.end());
        f.left.clear();
    }
    return alertSoundsAllowed.load();
}

Entry* findEntry(uint32_t id) {
    auto it = sounds.find(id);
    return it == sounds.end() ? nullptr : &it->second;
}

void markQueued(TableHeld table, uint32_t id) { getEntry(table, id).queued = true; }

void placeHighAndLow(TableHeld table, uint32_t high, uint32_t low) {
    if (high != kNoSound) {
        if (playQueue.empty()) {
            playQueue.push_back(high);
        } else if (playQueue.front() == high) {
            return;
        } else if (getEntry(table, playQueue.front()).isPlaying()) {
            playQueue.insert(playQueue.begin() + 1, high);
        } else {
            playQueue.push_front(high);
        }
        markQueued(table, high);
    } else if (low != kNoSound && playQueue.empty()) {
        markQueued(table, low);
        playQueue.push_back(low);
    }
}

void advanceQueue() {
    while (!playQueue.empty()) {
        Entry* e = findEntry(playQueue.front());
        if (!e || !e->isLoaded()) {
            playQueue.pop_front();
            if (e) e->queued = false;
            continue;
        }
        if (!e->playing) {
            e->play();
            anyPlaying = true;
            return;
        }
        if (!e->isAtEnd()) return;
        e->stop();
        e->queued = false;
        playQueue.pop_front();
    }
}

void threadLoop() {
    if (!timer.valid()) logPrintf("ERROR: Sound: No wake timer: the worker runs on its period only\n");
    alerts.reserve(64);
    leftSince.reserve(kMaxLeft);
    {
        const settingsdoor::Tick settingsTick;
        loadPending();
    }
    {
        auto table = lockTable();
        // A new run starts without history, so an alert that is already
        // active in its first cycle sounds.
        for (auto& [id, e] : sounds) e.lastCycle = -1;
    }
    int32_t cycle = 0;
    while (running.load()) {
        const auto start = std::chrono::steady_clock::now();
        const settingsdoor::Tick settingsTick;
        loadPending();
        runCycle(cycle);
        ++cycle;
        // A woken cycle starts the next period early.
        timer.waitUntil(start + std::chrono::milliseconds(periodMs.load()));
    }
    {
        auto table = lockTable();
        if (anyPlaying) {
            for (auto& [id, e] : sounds) e.stop();
            anyPlaying = false;
        }
    }
    releaseThreadAudio();
}

}  // namespace

bool Entry::shouldPlay(int32_t cycle) {
    if (lastCycle == cycle) return false;
    const bool continuing = lastCycle >= 0 && cycle - lastCycle == 1;
    lastCycle = cycle;
    if (!repeat && continuing) return false;
    if (isPlaying()) {
        countdown = repeatInterval;
        return false;
    }
    if (repeatInterval != 0 && !continuing) {
        countdown = 0;
        return true;
    }
    if (countdown == 0) return true;
    --countdown;
    return false;
}

void Entry::update() {
    if (!isLooping()) {
        if (isAtEnd()) {
            stop();
            releaseLoop = false;
        }
    } else if (releaseLoop) {
        setLooping(false);
        releaseLoop = false;
    }
}

void runCycle(int32_t cycle) {
    const bool allowed = collectAlerts();
    auto table = lockTable();
    if (anyPlaying)
        for (auto& [id, e] : sounds)
            if (!e.queued && e.isPlaying()) e.update();
    // An alert that ended since the last cycle enters anew.
    for (const uint32_t id : leftSince)
        if (Entry* e = findEntry(id)) e->lastCycle = -1;
    if (!allowed) return;

    uint32_t high = kNoSound, low = kNoSound;
    for (const ActiveAlert& alert : alerts) {
        const uint32_t s = alert.sound;
        Entry& e = getEntry(table, s);
        if (!e.shouldPlay(cycle) || e.queued) continue;
        if (alert.mode == Immediate) {
            e.play();
            anyPlaying = true;
            continue;
        }
        if (playQueue.size() >= kQueueLimit) continue;
        if (alert.mode == Normal) {
            e.queued = true;
            playQueue.push_back(s);
        } else if (alert.mode == High) {
            high = s;
        } else if (alert.mode == Low) {
            low = s;
        }
    }
    placeHighAndLow(table, high, low);
    advanceQueue();
}

void startThread() {
    if (running.exchange(true)) return;
    // A run still going at exit is ended before the statics it uses go.
    static const bool stopAtExit = std::atexit([] { stopThread(); }) == 0;
    (void)stopAtExit;
    soundThread = std::thread(threadLoop);
}

void stopThread() {
    if (!running.exchange(false)) return;
    wake();
    if (soundThread.joinable()) soundThread.join();
}

bool threadRunning() { return running.load(); }

void wake() { timer.wake(); }

void publishAlerts(const std::vector<ActiveAlert>& active, bool wakeNow) {
    {
        AlertFeed& f = feed();
        std::lock_guard lock(f.mutex);
        for (const ActiveAlert& a : f.latest)
            if (f.left.size() < kMaxLeft && !holdsSound(active, a.sound) &&
                std::find(f.left.begin(), f.left.end(), a.sound) == f.left.end())
                f.left.push_back(a.sound);
        f.latest.assign(active.begin(), active.end());
    }
    if (wakeNow) wake();
}

void setWorkerPeriodForTests(std::chrono::milliseconds period) {
    periodMs.store(period.count() > 0 ? period.count() : kPeriod.count());
}

void finishLoop(uint32_t id) {
    if (id == kNoSound) return;
    auto table = lockTable();
    if (Entry* e = findEntry(id)) e->releaseLoop = true;
}

void setChanged() { changed.store(true); }

void applyChanges() {
    if (!changed.load()) return;
    const uint32_t percent = static_cast<uint32_t>(settings().alert_audio_volume);
    auto table = lockTable();
    if (!changed.exchange(false)) return;
    playQueue.clear();
    for (auto& [id, e] : sounds) {
        e.queued = false;
        if (!e.isLoaded()) continue;
        e.stop();
        e.setVolume(percent);
    }
}

}  // namespace Sound

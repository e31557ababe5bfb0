/*
 * Gives lock ranks their printable names and, where VORKA_LOCK_CHECK is on, keeps the per-thread
 * record that the order check reads. A blocking lock() runs check before it waits and acquired
 * once it owns the mutex; try_lock calls acquired alone, and unlock calls released before it lets
 * the mutex go. The record belongs to the calling thread, so these functions need no lock of their
 * own.
 */
#include "core/Lock.h"

#include <cstdio>
#include <cstdlib>

namespace lockrank {

const char* name(LockRank rank) {
    switch (rank) {
    case LockRank::Global: return "global";
    case LockRank::Plot: return "plot";
    case LockRank::Osd: return "osd";
    case LockRank::VrConnection: return "vr connection";
    case LockRank::Settings: return "settings";
    case LockRank::Script: return "script";
    case LockRank::Hotkey: return "hotkey";
    case LockRank::Input: return "input";
    case LockRank::TelemetryClient: return "telemetry client";
    case LockRank::GeneralClient: return "general client";
    case LockRank::TcpControl: return "tcp control";
    case LockRank::ChatWorkers: return "chat workers";
    case LockRank::ChatThreads: return "chat threads";
    case LockRank::ChatWait: return "chat wait";
    case LockRank::FmReplace: return "fm replace";
    case LockRank::OverlayOutput: return "overlay output";
    case LockRank::SoundTable: return "sound table";
    case LockRank::AudioDevice: return "audio device";
    case LockRank::AudioErrors: return "audio errors";
    case LockRank::GameDisplay: return "game display";
    case LockRank::TextMeasure: return "text measure";
    case LockRank::FileTemps: return "file temps";
    case LockRank::AlertHandlers: return "alert handlers";
    case LockRank::MainQueue: return "main queue";
    case LockRank::LogLimit: return "log limit";
    case LockRank::Log: return "log";
    case LockRank::OverlayFrame: return "overlay frame";
    case LockRank::FontFace: return "font face";
    case LockRank::OutputWake: return "output wake";
    case LockRank::DisplayOnce: return "display once";
    case LockRank::VrPending: return "vr pending";
    case LockRank::AlertsPublished: return "alerts published";
    case LockRank::GameAddress: return "game address";
    case LockRank::TcpStored: return "tcp stored";
    case LockRank::FmText: return "fm text";
    case LockRank::BenchmarkLog: return "benchmark log";
    case LockRank::SpawnGate: return "spawn gate";
    case LockRank::SharedTextures: return "shared textures";
    case LockRank::IndicatorBoard: return "indicator board";
    case LockRank::ScriptError: return "script error";
    case LockRank::MemoryTrim: return "memory trim";
    case LockRank::ProfileState: return "profile state";
    case LockRank::BattleLog: return "battle log";
    case LockRank::Chat: return "chat";
    case LockRank::TranslateConfig: return "translate config";
    case LockRank::WatchEntries: return "watch entries";
    case LockRank::PlotWake: return "plot wake";
    case LockRank::Published: return "published";
    case LockRank::StateSnapshot: return "state snapshot";
    case LockRank::KeyBinding: return "key binding";
    case LockRank::OwnedThread: return "owned thread";
    }
    // Reached only by a value outside the enumerators. FirstLeaf needs no case, as it equals
    // OverlayFrame.
    return "?";
}

#if VORKA_LOCK_CHECK
namespace {

// The locks the calling thread holds, in the order it took them.
struct HeldLocks {
    static constexpr int kMax = 16;
    const void* lock[kMax];
    LockRank rank[kMax];
    // Entries below count are valid; the rest hold leftovers or were never set.
    int count = 0;
};
// A lock must be released on the thread that took it, or its entry stays here and fails later
// checks.
thread_local HeldLocks held;

// Not through the log: the log has a lock of its own.
[[noreturn]] void violation(LockRank taking, const char* why, LockRank holding) {
    // `why` joins the two halves, as in "taking the plot lock (rank 1) while holding the settings
    // lock (rank 4)".
    std::fprintf(stderr, "Lock order violated: taking the %s lock (rank %d) %s the %s lock (rank %d)\n",
                 name(taking), static_cast<int>(taking), why, name(holding), static_cast<int>(holding));
    // abort() need not flush stdio streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// Compares with every held lock, not just the newest, because try_lock can record a lower rank
// after a higher one. With Settings (4) held and Plot (1) added by try_lock, taking Osd (2) passes
// against Plot but fails against Settings.
void check(LockRank rank, const void* lock) {
    for (int i = 0; i < held.count; ++i) {
        const LockRank h = held.rank[i];
        if (held.lock[i] == lock) violation(rank, "again while holding", h);
        // Needed besides the rank test: FontFace ranks above OverlayFrame, yet may not be taken
        // under it.
        if (h >= LockRank::FirstLeaf) violation(rank, "under the leaf", h);
        // Equality counts too, so two different locks of one rank can't be nested.
        if (h >= rank) violation(rank, "while holding", h);
    }
}

void acquired(LockRank rank, const void* lock) {
    // Sixteen locks fit; the seventeenth aborts before anything is written past the arrays.
    if (held.count == HeldLocks::kMax) {
        std::fprintf(stderr, "Lock order: more than %d locks held at once\n", HeldLocks::kMax);
        std::abort();
    }
    held.lock[held.count] = lock;
    held.rank[held.count] = rank;
    ++held.count;
}

// Locks may be released in any order: removing A from A, B, C moves B and C down one place and
// keeps their order. An address not in the record changes nothing.
void released(const void* lock) {
    for (int i = held.count - 1; i >= 0; --i) {
        if (held.lock[i] != lock) continue;
        for (int j = i + 1; j < held.count; ++j) {
            held.lock[j - 1] = held.lock[j];
            held.rank[j - 1] = held.rank[j];
        }
        --held.count;
        return;
    }
}

// False may also mean that another thread holds the lock.
bool holds(const void* lock) {
    for (int i = 0; i < held.count; ++i)
        if (held.lock[i] == lock) return true;
    return false;
}
#endif

}  // namespace lockrank

#pragma once
// Ranked locks. Every lock of the program is a Mutex<rank>: a thread takes
// locks in the order of the ranks below, outer first, and takes nothing while
// it holds a leaf. The debug and sanitizer builds check every lock against
// the locks the thread holds and abort on a lock out of order; the Release
// build keeps a plain mutex. No lock is re-entrant: a function that may run
// under its lock takes a Held<rank> token instead of locking again.
#include <cstdint>
#include <mutex>

#if !defined(VORKA_LOCK_CHECK)
#if !defined(NDEBUG)
#define VORKA_LOCK_CHECK 1
#else
#define VORKA_LOCK_CHECK 0
#endif
#endif

enum class LockRank : uint8_t {
    // Taken in this order: a thread holding one takes only those after it.
    Global,          // core/AppState.h: hands the live state map to the worker
    Plot,            // plot/PlotWindow.h: the chart window and its layouts
    Osd,             // overlay/OSD.h: the overlay window
    VrConnection,    // overlay/vr/VR.cpp: the VR runtime connection
    Settings,        // settings/SettingsDoor.h: the door's writer lock
    Script,          // scripting/ScriptEngineCore.h: the script states
    Hotkey,          // input/Hotkeys.h
    Input,           // input/Input.h: key and joystick states
    TelemetryClient, // telemetry/NetBase.cpp: the telemetry client
    GeneralClient,   // telemetry/NetBase.cpp: the general client
    TcpControl,      // telemetry/TcpListener.cpp: start and stop
    ChatWorkers,     // chat/Translate.cpp: the translation threads
    ChatThreads,     // chat/Poller.h: the poller's threads
    ChatWait,        // chat/Poller.h: the poller's wait
    BattleLog,       // chat/BattleLog.h: the battle log and its text log
    Chat,            // chat/Chat.h: the chat and its text log
    FmReplace,       // vehicle/FMDatabase.cpp: one table replacement at a time
    OverlayOutput,   // overlay/OutputController.h: the output in force
    DisplayOnce,     // overlay/OutputController.h: the missing display, said once
    SoundTable,      // sound/Sound.h
    AudioDevice,     // sound/AudioDevice.cpp
    AudioErrors,     // platform/AudioErrors.cpp: the audio library's messages
    GameDisplay,     // platform/X11GameWindow.cpp: the game window's display
    TextMeasure,     // overlay/TextMetrics.h: one measuring thread at a time
    FileTemps,       // core/FileDoor.cpp: temporary files of saves
    AlertHandlers,   // core/Util.cpp: the message box handlers
    SpawnGate,       // platform/Spawn.cpp: a child's exit gate, around its exit call
    MainQueue,       // core/MainThreadQueue.h
    LogLimit,        // core/LogLimit.h
    Log,             // core/Log.cpp
    // Leaves: nothing is taken, called or logged while one is held.
    FirstLeaf,
    OverlayFrame = FirstLeaf,  // overlay/OverlayPage.cpp: the frame store
    FontFace,        // overlay/TextMetrics.cpp: the published face
    OutputWake,      // overlay/OutputController.h: the output thread's wake
    VrPending,       // overlay/vr/VR.cpp: the waiting VR error
    AlertsPublished, // sound/AlertWorker.cpp: alerts for the sound worker
    GameAddress,     // telemetry/NetBase.cpp
    TcpStored,       // telemetry/TcpListener.cpp: the stored message
    FmText,          // telemetry/FMUpdate.cpp: the status texts
    BenchmarkLog,    // telemetry/Benchmark.h
    SharedTextures,  // platform/D3D11Device.cpp
    IndicatorBoard,  // indicators/IndicatorSet.cpp
    ScriptError,     // scripting/ScriptErrors.h: the waiting script error
    MemoryTrim,      // scripting/MemoryTrimmer.h: the trimmer's wake
    ProfileState,    // profiles/Profiles.h
    TranslateConfig, // chat/Translate.cpp
    WatchEntries,    // settings/SettingsDoor.h: a watch's listeners
    PlotWake,        // plot/PlotWindow.h: the chart worker's wake
    Published,       // core/Published.h: a published value
    StateSnapshot,   // core/StateSnapshot.h: the State window's snapshot
    KeyBinding,      // core/StateMap.h: a key-binding table
    OwnedThread,     // core/OwnedThread.h: a thread's start and join
};

namespace lockrank {
const char* name(LockRank rank);
#if VORKA_LOCK_CHECK
// Checks that the calling thread may take `lock` of `rank` now (aborts with
// both locks named when not), before it waits for it.
void check(LockRank rank, const void* lock);
void acquired(LockRank rank, const void* lock);
void released(const void* lock);
// Whether the calling thread holds `lock`.
bool holds(const void* lock);
#endif
}  // namespace lockrank

template <LockRank R>
class Mutex {
public:
    static constexpr LockRank rank = R;
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() {
#if VORKA_LOCK_CHECK
        lockrank::check(R, this);
        mutex_.lock();
        lockrank::acquired(R, this);
#else
        mutex_.lock();
#endif
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
#if VORKA_LOCK_CHECK
        lockrank::acquired(R, this);
#endif
        return true;
    }
    void unlock() {
#if VORKA_LOCK_CHECK
        lockrank::released(this);
#endif
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
};

// Holds a lock while it lives; a function that may run under the lock takes
// a Held<rank> (a reference to the hold) as the proof that its caller holds it.
template <LockRank R>
class [[nodiscard]] Hold {
public:
    explicit Hold(Mutex<R>& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Hold() { mutex_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Mutex<R>& mutex_;
};

template <LockRank R>
using Held = const Hold<R>&;

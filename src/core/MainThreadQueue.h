#pragma once
#include <cstdint>
#include <mutex>
#include <vector>
#include "core/Lock.h"

enum MainThreadCommand : int32_t {
    OpenPlotWindow = 1,
    HidePlotWindow = 2,
    UpdatePlotTitle = 3,
    ApplyPlotTheme = 4,
    BenchmarkOn = 5,
    BenchmarkOff = 6,
    LoggingOn = 7,
    LoggingOff = 8,
};

// Commands for the main thread, posted from any thread and run by
// mainThreadTick. The mutex is a leaf lock: never held while the handler runs.
class MainThreadQueue {
public:
    using Handler = void (*)(int32_t);
    static constexpr uint32_t kDefaultSlots = 1024;

    MainThreadQueue() { reset(kDefaultSlots); }

    // Empties the queue, sizes the ring (zeroed) and removes the handler.
    void reset(uint32_t slots);
    void setHandler(Handler handler);
    // Constant time, no allocation. A full ring refuses the command and logs
    // it rather than overwriting the waiting ones; false then.
    bool post(int32_t code);
    // Runs the handler on every queued command, including those posted while
    // it runs. Main thread only.
    void drain();

private:
    Mutex<LockRank::MainQueue> mutex_;
    std::vector<int32_t> ring_;
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;
    Handler handler_ = nullptr;
};

extern MainThreadQueue mainThreadQueue;

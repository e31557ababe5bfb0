#pragma once
// Gives freed pages back on a thread of its own, outside the script lock
// and at most once a second: a trim of a fragmented heap takes tens of
// milliseconds, which must not stretch a cycle.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "core/Lock.h"

class MemoryTrimmer {
public:
    // Wakes the thread, started at the first call.
    void request();
    // Ends the thread and waits for it.
    void stop();
    ~MemoryTrimmer() { stop(); }

private:
    static constexpr std::chrono::seconds kInterval{1};
    void loop();
    Mutex<LockRank::MemoryTrim> mutex_;
    std::condition_variable_any wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

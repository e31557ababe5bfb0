#pragma once
// A waitable timer that another thread can also set off early: waits end at
// a due time on the monotonic clock or at the first wake, whichever comes
// first.
#include <chrono>

class WakeTimer {
public:
    WakeTimer();
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // False when the system gave no event object; waits then only sleep.
    bool valid() const { return fd_ >= 0; }
    // Any thread, no lock; wakes that pile up before a wait count once.
    void wake();
    // True when a wake ended the wait (the wake is consumed).
    bool waitUntil(std::chrono::steady_clock::time_point due);

private:
    int fd_ = -1;
};

#pragma once
#include <atomic>

// A log line the process writes once: a fault that repeats every cycle would
// otherwise flood the log. Declare one at namespace scope per line.
class LogOnce {
public:
    LogOnce();
    LogOnce(const LogOnce&) = delete;
    LogOnce& operator=(const LogOnce&) = delete;
    // True for the first caller only.
    bool first() { return !done_.exchange(true); }

private:
    friend void logOnceRearmAllForTests();
    std::atomic<bool> done_{false};
    LogOnce* next_ = nullptr;
};

// Arms every LogOnce again, so a test sees the first line of its own run.
void logOnceRearmAllForTests();

/*
 * A request only sets a flag and wakes one worker thread, which calls malloc_trim with the mutex
 * let go, so requesters do not wait for a trim; requests made while one runs or is held back merge
 * into one.
 */
#include "scripting/MemoryTrimmer.h"

#include <exception>
#include <string>

#include <malloc.h>

#include "core/Log.h"

void MemoryTrimmer::request() {
    std::string failure;  // logged once the leaf lock is let go
    {
        std::lock_guard lock(mutex_);
        wanted_ = true;
        if (!thread_.joinable() && !failed_) {
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::exception& e) {
                failed_ = true;
                failure = e.what();
            }
        }
    }
    if (!failure.empty()) logPrintf("WARNING: LUA: No thread to give memory back: %s\n", failure.c_str());
    wake_.notify_one();
}

void MemoryTrimmer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    wanted_ = false;
}

void MemoryTrimmer::loop() {
    std::unique_lock lock(mutex_);
    // Backdated by one interval so that the first request is served at once. A request 0.3 s after
    // a trim waits the other 0.7 s, unless stop() ends the wait.
    auto last = std::chrono::steady_clock::now() - kInterval;
    for (;;) {
        wake_.wait(lock, [this] { return wanted_ || stopping_; });
        if (wake_.wait_until(lock, last + kInterval, [this] { return stopping_; })) return;
        wanted_ = false;
        lock.unlock();
        malloc_trim(0);
        lock.lock();
        last = std::chrono::steady_clock::now();
    }
}

#pragma once
// Holds globalMutex on a thread of its own from construction until release():
// what the test's thread does meanwhile shows whether it waits for that lock.
// A call that waits would wait forever, so the holder lets go by itself after
// a minute; release() then says the lock was no longer held.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/AppState.h"

namespace testsupport {

class GlobalLockHeld {
public:
    GlobalLockHeld() : holder_([this] { hold(); }) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    GlobalLockHeld(const GlobalLockHeld&) = delete;
    GlobalLockHeld& operator=(const GlobalLockHeld&) = delete;
    ~GlobalLockHeld() { release(); }

    // Lets go and joins; true when the lock was held until now.
    bool release() {
        {
            std::lock_guard lock(m_);
            release_ = true;
            cv_.notify_all();
        }
        if (holder_.joinable()) holder_.join();
        return !gaveUp_;
    }

private:
    void hold() {
        std::lock_guard global(globalMutex);
        std::unique_lock lock(m_);
        held_ = true;
        cv_.notify_all();
        gaveUp_ = !cv_.wait_for(lock, std::chrono::minutes(1), [this] { return release_; });
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool release_ = false;
    bool gaveUp_ = false;
    std::thread holder_;
};

}  // namespace testsupport

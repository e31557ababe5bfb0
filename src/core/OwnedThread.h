#pragma once
// A worker thread that its owner joins: a new run starts only once the last
// one has ended, and join() waits for it, so no run outlives what it reads
// (the shutdown joins before the process tears its globals down). The
// destructor joins a run still going.
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include "core/Lock.h"

class OwnedThread {
public:
    OwnedThread() = default;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread() { join(); }

    // Runs body() on a new thread; false, with nothing started, while the
    // last run is still going. Throws what std::thread throws.
    template <class Body>
    bool start(Body body) {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) {
            if (!done_.load()) return false;
            thread_.join();
        }
        done_ = false;
        try {
            thread_ = std::thread([this, body = std::move(body)]() mutable {
                struct Done {
                    std::atomic<bool>& done;
                    ~Done() { done = true; }
                } done{done_};
                body();
            });
        } catch (...) {
            done_ = true;
            throw;
        }
        return true;
    }

    // True while the last started run has not ended.
    bool running() const { return !done_.load(); }

    // Waits for the last run to end.
    void join() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) thread_.join();
    }

private:
    Mutex<LockRank::OwnedThread> mutex_;
    std::thread thread_;
    std::atomic<bool> done_{true};
};

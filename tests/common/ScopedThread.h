#pragma once
// A test's helper thread that is told to stop and joined however the scope
// ends: a failed ASSERT before the join ends only its own test.
#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

class ScopedThread {
public:
    // `stop` makes `body` return; it runs once, before the join.
    template <class Body>
    ScopedThread(std::function<void()> stop, Body&& body)
        : stop_(std::move(stop)), thread_(std::forward<Body>(body)) {}
    ~ScopedThread() { join(); }
    ScopedThread(const ScopedThread&) = delete;
    ScopedThread& operator=(const ScopedThread&) = delete;

    void join() {
        if (!thread_.joinable()) return;
        stop_();
        thread_.join();
    }

private:
    std::function<void()> stop_;
    std::thread thread_;
};

}  // namespace testsupport

/*
 * Pairs an eventfd with ppoll: wake() adds to the descriptor's counter, and waitUntil() polls it
 * with the time left until the due time as its timeout.
 */
#include "platform/WakeTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

WakeTimer::WakeTimer() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeTimer::~WakeTimer() {
    if (fd_ >= 0) close(fd_);
}

void WakeTimer::wake() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // A full counter already means "woken".
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

bool WakeTimer::waitUntil(std::chrono::steady_clock::time_point due) {
    if (fd_ < 0) {
        std::this_thread::sleep_until(due);
        return false;
    }
    for (;;) {
        const auto left = due - std::chrono::steady_clock::now();
        // A due time already past leaves a zero timeout: ppoll still looks once, so a pending wake
        // is reported.
        timespec ts{0, 0};
        if (left > std::chrono::steady_clock::duration::zero()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) {
            // Reading resets the counter to zero: three wakes before it give one true.
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
            return true;
        }
        // After a signal the loop works out the time left again, so the due time holds.
        if (r == 0 || errno != EINTR) return false;
    }
}

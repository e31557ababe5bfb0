#pragma once
// Include in one file of a test program only: it stands in for
// clock_gettime's monotonic clock in the whole program. While a HeldClock
// lives the clock stands still and moves only as the test advances it, so a
// pause the program keeps is judged on every run, however slowly the test
// runs. Released, the clock runs on from where the test left it (never
// backwards: it stays ahead of the real clock by what the test added).
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace testsupport {

namespace heldclock {
inline std::atomic<bool> held{false};
inline std::atomic<int64_t> heldNs{0};
inline std::atomic<int64_t> aheadNs{0};  // added to the real clock while not held

inline int realClock(clockid_t id, timespec* ts) {
    using Fn = int (*)(clockid_t, timespec*);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "clock_gettime"));
    return real(id, ts);
}
inline int64_t realNs() {
    timespec ts{};
    realClock(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace heldclock

class HeldClock {
public:
    HeldClock() {
        heldclock::heldNs = heldclock::realNs() + heldclock::aheadNs.load();
        heldclock::held = true;
    }
    ~HeldClock() {
        const int64_t ahead = heldclock::heldNs.load() - heldclock::realNs();
        if (ahead > heldclock::aheadNs.load()) heldclock::aheadNs = ahead;
        heldclock::held = false;
    }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;
    void advance(std::chrono::nanoseconds by) { heldclock::heldNs += by.count(); }
};

}  // namespace testsupport

extern "C" int clock_gettime(clockid_t id, timespec* ts) noexcept {
    using namespace testsupport::heldclock;
    if (id != CLOCK_MONOTONIC) return realClock(id, ts);
    const int64_t ns = held.load() ? heldNs.load() : realNs() + aheadNs.load();
    ts->tv_sec = time_t(ns / 1000000000);
    ts->tv_nsec = long(ns % 1000000000);
    return 0;
}

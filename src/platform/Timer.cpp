/*
 * Sleeps by turning a length into an absolute monotonic deadline, so a wait resumed after a signal
 * keeps its original end.
 */
#include "platform/Timer.h"

#include <cerrno>
#include <ctime>

namespace Win32 {

namespace {

void sleepNanoseconds(uint64_t ns) {
    if (ns == 0) return;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due.tv_sec += static_cast<time_t>(ns / 1000000000ull);
    due.tv_nsec += static_cast<long>(ns % 1000000000ull);
    // Both parts are below one second, so one carry is enough: 0.7 s plus 0.6 s gives 1 s and
    // 300000000 ns.
    if (due.tv_nsec >= 1000000000L) {
        due.tv_nsec -= 1000000000L;
        ++due.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

}  // namespace

void setTimerResolution(bool) {}

void sleepMicroseconds(uint32_t microseconds) { sleepNanoseconds(uint64_t{microseconds} * 1000u); }
void sleepMilliseconds(uint32_t milliseconds) { sleepNanoseconds(uint64_t{milliseconds} * 1000000u); }

}  // namespace Win32

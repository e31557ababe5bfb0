/*
 * Reads the wall and thread CPU clocks, drives each thread's CPU-time timer and holds the limits
 * in force. A CPU reading is cached per thread with its wall time, so threadCpuRecent can often
 * answer without a new one. runTimer must have made the thread's timer before armRunTimer or
 * disarmRunTimer has an effect; both go through setTimer, which records the deadline in armedAt.
 */
#include "scripting/ScriptClock.h"

#include <algorithm>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "core/Log.h"

namespace scriptclock {

TimeLimits limits;

namespace {

const int kRunSignal = SIGRTMIN + 4;

struct CpuReading {
    Nanos cpu = 0;
    Nanos wall = 0;
    bool set = false;
};

// What the calling thread keeps of the clock: its last CPU reading and its
// run timer.
struct ThreadClock {
    CpuReading lastReading;
    RunTimer timerSlot;
};
thread_local ThreadClock threadClock;

// Its destructor runs at thread exit; clearing the slot keeps the deleted id from being used
// again.
struct RunTimerOwner {
    ~RunTimerOwner() {
        RunTimer& slot = threadClock.timerSlot;
        if (slot.ok) timer_delete(slot.id);
        slot = RunTimer{};
    }
};

}  // namespace

Nanos readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return Nanos(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Nanos wallNow() { return readClock(CLOCK_MONOTONIC); }

Nanos threadCpuNow() {
    CpuReading& lastReading = threadClock.lastReading;
    lastReading.cpu = readClock(CLOCK_THREAD_CPUTIME_ID);
    lastReading.wall = wallNow();
    lastReading.set = true;
    return lastReading.cpu;
}

Nanos threadCpuRecent(Nanos wall) {
    const CpuReading& lastReading = threadClock.lastReading;
    if (lastReading.set && wall - lastReading.wall < kClockReuseNs) return lastReading.cpu;
    return threadCpuNow();
}

RunTimer& threadTimer() { return threadClock.timerSlot; }

void setTimer(RunTimer& t, Nanos deadline) {
    itimerspec its{};
    // A deadline of 0 leaves its all zero, which timer_settime takes as disarming.
    if (deadline > 0) {
        its.it_value.tv_sec = static_cast<time_t>(deadline / 1000000000);
        its.it_value.tv_nsec = static_cast<long>(deadline % 1000000000);
    }
    // Stored before the timer starts: a deadline already past can raise the signal at once, and a
    // later store would overwrite what the handler set.
    t.armedAt = deadline;
    timer_settime(t.id, TIMER_ABSTIME, &its, nullptr);
}

RunTimer& runTimer(void (*onExpiry)(int)) {
    RunTimer& t = threadClock.timerSlot;
    // A failed try counts too, so the thread neither retries nor logs again.
    if (t.tried) return t;
    t.tried = true;
    // A signal's handler belongs to the process, so the first caller's onExpiry serves every
    // thread and a later one is ignored.
    static const bool handler = [onExpiry] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onExpiry;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        return sigaction(kRunSignal, &sa, nullptr) == 0;
    }();
    if (handler) {
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = kRunSignal;
        ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        t.ok = timer_create(CLOCK_THREAD_CPUTIME_ID, &ev, &t.id) == 0;
    }
    if (t.ok) {
        thread_local RunTimerOwner owner;
        (void)owner;
    } else {
        logPrintf("WARNING: LUA: No CPU timer for script runs; their time is checked at instruction ticks\n");
    }
    return t;
}

void armRunTimer(RunTimer& t, Nanos deadline) {
    // Set to 5 ms, a deadline of 8 ms changes nothing, while one of 3 ms sets it anew.
    if (!t.ok || (t.armedAt != 0 && t.armedAt <= deadline)) return;
    setTimer(t, deadline);
}

void disarmRunTimer(RunTimer& t) {
    if (t.ok && t.armedAt != 0) setTimer(t, 0);
}

}  // namespace scriptclock

void scriptWidenTimeLimitsForTests(int factor) {
    using namespace scriptclock;
    // Scaling kProgramLimits rather than limits keeps calls from compounding: 4 and then 2 gives
    // 2.
    const Nanos f = std::max(1, factor);
    limits.run = kProgramLimits.run * f;
    limits.load = kProgramLimits.load * f;
    limits.slice = kProgramLimits.slice * f;
    limits.compile = kProgramLimits.compile * f;
    limits.cycleBudget = kProgramLimits.cycleBudget * f;
    limits.leastReserve = kProgramLimits.leastReserve * f;
}

int scriptTimeLimitFactor() {
    using namespace scriptclock;
    return static_cast<int>(limits.run / kProgramLimits.run);
}

#pragma once
// Time of script runs: the thread's CPU clock, read cheaply, the run timer
// each thread that runs scripts keeps on that clock, and the time limits.
#include <chrono>
#include <cstdint>
#include <ctime>

#include <signal.h>

#include "scripting/ScriptEngine.h"

namespace scriptclock {

using Nanos = int64_t;

Nanos readClock(clockid_t id);
Nanos wallNow();
// The thread's CPU clock costs a system call, the monotonic clock does not.
// A thread's CPU time grows no faster than wall time, so a CPU reading less
// than kClockReuseNs of wall time old is at most that much behind.
inline constexpr Nanos kClockReuseNs = 50000;
Nanos threadCpuNow();
// The thread's CPU time, or at most kClockReuseNs less, read at wall time `wall`.
Nanos threadCpuRecent(Nanos wall);

// One timer per thread that runs scripts, on that thread's CPU clock, set to
// an absolute CPU time. It stays set between the runs of a cycle: a run
// whose deadline is later leaves it, and when it expires before the running
// script's deadline the handler sets it again. Plain data, for the handler.
struct RunTimer {
    timer_t id;
    bool tried;
    bool ok;
    Nanos armedAt;  // deadline it is set to, 0 when not set
};
// The calling thread's timer slot, made or not.
RunTimer& threadTimer();
// The calling thread's timer, made at the first call with `onExpiry` as
// the handler of its signal (`ok` false when it cannot be made).
RunTimer& runTimer(void (*onExpiry)(int));
void setTimer(RunTimer& t, Nanos deadline);
// Makes the timer expire by `deadline`. One set to expire earlier stays.
void armRunTimer(RunTimer& t, Nanos deadline);
void disarmRunTimer(RunTimer& t);

// The program's run limit, cycle budget and least reserve (the least a
// script keeps of each cycle). Constant in the program: only test programs
// widen them, through scriptWidenTimeLimitsForTests.
constexpr Nanos nanos(std::chrono::milliseconds ms) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count();
}
struct TimeLimits {
    Nanos run = nanos(kScriptTimeLimit);
    Nanos load = nanos(kScriptLoadTimeLimit);
    Nanos slice = nanos(kScriptLoadSliceLimit);
    Nanos compile = nanos(kScriptCompileTimeLimit);
    Nanos cycleBudget = nanos(kScriptCycleBudget);
    Nanos leastReserve = 500000;
};
inline constexpr TimeLimits kProgramLimits{};
// The limits in force, for every engine of the process.
extern TimeLimits limits;

}  // namespace scriptclock

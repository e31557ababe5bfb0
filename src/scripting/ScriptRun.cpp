// A protected run of script code: its budget in instructions and CPU time,
// the count hook and the run timer's expiry that stop it, the charges of
// library work, and the error text it ends with.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

#include "scripting/LuaBind.h"
#include "scripting/ScriptEngineCore.h"

using namespace scriptclock;

namespace {

// Budget of the run under way, in instructions: the count hook adds the
// instructions of each tick, library functions add what they are about to
// do, allocation adds one per kBytesPerUnit. A timer on the thread's CPU
// clock ends the run's time: it makes the hook fire on the next
// instruction, however dear the instructions before were. That timer fires
// only at a tick of the kernel's clock that finds the thread running, a few
// milliseconds late and later on a busy machine, so the time is also
// checked at every hook tick, at each time check of library work and each
// time the charged work passes kCheckStep.
constexpr int kHookStep = 1000;
constexpr double kCheckStep = 1000.0;

constexpr double kPriceMargin = 2.0;
// Work priced at least this much reads the clock before it starts.
constexpr Nanos kPriceCheckNs = 20000;

uintptr_t frameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Lowest usable address of the calling thread's stack, 0 when unknown.
uintptr_t stackLimit() {
    thread_local uintptr_t limit = [] {
        pthread_attr_t attr;
        uintptr_t low = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
        return low;
    }();
    return limit;
}

}  // namespace

// Adds work; true when the run must stop.
bool ScriptEngine::addWork(double units) {
    run.work += units;
    if (run.spent || run.timeUp || run.work >= kScriptInstructionLimit) return true;
    if (run.work >= run.nextCheck) {
        run.nextCheck = run.work + kCheckStep;
        return timeIsUp();
    }
    return false;
}

// A thread's CPU time grows no faster than wall time: until the run's limit
// has passed in wall time (and the start's reading was at most
// kClockReuseNs old) its time cannot be up, and the CPU clock, a system
// call, is not read.
bool ScriptEngine::timeIsUp() {
    if (wallNow() - run.wallStart + kClockReuseNs <= run.limit) return false;
    return outOfTime(threadCpuNow());
}

void ScriptEngine::onRunTimer(int) {
    const int savedErrno = errno;
    RunTimer& t = threadTimer();
    t.armedAt = 0;
    ScriptEngine* e = current_;
    if (e && e->run.active && e->run.L && e->run.thread == &t) {
        if (readClock(CLOCK_THREAD_CPUTIME_ID) >= e->run.deadline) {
            e->run.timeUp = 1;
            lua_sethook(e->run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
        } else {
            setTimer(t, e->run.deadline);
        }
    }
    errno = savedErrno;
}

// False when work of `units`, priced in CPU time, would not fit the run's
// time left: a copy or a library call runs to its end once started.
bool ScriptEngine::fitsTimeLeft(double units) {
    const double price = units * nsPerUnit;
    return price < static_cast<double>(kPriceCheckNs) ||
           static_cast<double>(threadCpuNow()) + price <= static_cast<double>(run.deadline);
}

// From here on every instruction raises, so a pcall in the script cannot
// keep running once the budget is gone.
void ScriptEngine::raiseTimeout(lua_State* L) {
    run.spent = true;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
    if (run.memoryRefused) luaL_error(L, "not enough memory");
    luaL_error(L, "%s", kScriptTooLong);
    std::abort();  // luaL_error does not return
}

void ScriptEngine::scriptTimeoutHook(lua_State* L, lua_Debug* ar) {
    if (ScriptEngine* e = current_) e->timeoutHook(L, ar);
}

void ScriptEngine::timeoutHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    if (run.spent || run.timeUp) raiseTimeout(L);
    run.work += kHookStep;
    if (run.work >= kScriptInstructionLimit || timeIsUp()) raiseTimeout(L);
}

// Error text plus a traceback; a spent budget names itself whatever the
// script's own handlers made of the error.
int ScriptEngine::messageHandler(lua_State* L) {
    const ScriptEngine* e = current_;
    const char* text = nullptr;
    if (e && e->run.memoryRefused)
        text = "not enough memory";
    else if (e && e->run.spent)
        text = kScriptTooLong;
    else if (lua_type(L, 1) == LUA_TSTRING)
        text = lua_tostring(L, 1);
    else
        text = "(error object is not a string)";
    luaL_traceback(L, L, text, 1);
    return 1;
}

// CPU time one budget unit of library work takes, measured once on a
// string copy, with a margin for a busy machine; and what a step of counted
// Lua work takes, on a loop that builds small tables.
void ScriptEngine::calibratePrice() {
    if (nsPerUnit > 0.0) return;
    lua_State* L = hostAccount.L;
    const std::string text(size_t(1) << 18, 'x');
    Nanos best = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
        lua_getglobal(L, LUA_STRLIBNAME);
        lua_getfield(L, -1, "upper");
        lua_pushlstring(L, text.data(), text.size());
        const Nanos start = threadCpuNow();
        const int status = lua_pcall(L, 1, 1, 0);
        const Nanos took = threadCpuNow() - start;
        lua_pop(L, 2);
        if (status == 0) best = std::min(best, took);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    const double units = static_cast<double>(text.size()) / kBytesPerUnit;
    nsPerUnit = best == INT64_MAX ? 1000.0 : std::max(50.0, static_cast<double>(best) / units * kPriceMargin);

    // The least of the tries after a first that touches new memory is the
    // quiet machine's cost.
    double step = 0.0;
    for (int i = 0; i < 6; ++i) {
        if (luaL_loadstring(L, "local t = {} for i = 1, 5000 do t[i] = {i, i} end") != 0) {
            lua_pop(L, 1);
            break;
        }
        const Nanos start = threadCpuNow();
        const int status = protectedCall(L, 0, 0, nullptr, ScriptRun::Load, nullptr);
        const Nanos took = threadCpuNow() - start;
        if (i > 0 && status == 0 && run.work > 0.0) {
            const double cost = static_cast<double>(took) / run.work;
            step = step > 0.0 ? std::min(step, cost) : cost;
        }
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    nsPerStep = step;
}

// CPU time the counted work of the run just ended takes on a quiet machine.
Nanos ScriptEngine::workCost() const {
    const double steps = std::max(0.0, run.work - run.priced);
    return static_cast<Nanos>(steps * nsPerStep + run.priced * nsPerUnit);
}

int ScriptEngine::protectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind,
                                ScriptAccount* account, Nanos sliceLimit) {
    const Held held(lock_);
    const int func = lua_gettop(L) - nargs;
    ScriptAccount* payer = account ? account : &hostAccount;
    auto refuse = [&](const char* text, int status) {
        lua_settop(L, func - 1);
        if (error) *error = text;
        return status;
    };
    if (payer->evicted) return refuse(kScriptOverShareText, kScriptOverShare);
    const bool inCycle = kind == ScriptRun::Procedure && onCycleThread();
    Nanos limit = kind == ScriptRun::Load        ? limits.load
                  : kind == ScriptRun::LoadSlice ? (sliceLimit > 0 ? sliceLimit : limits.slice)
                                                 : limits.run;
    // Cut short for the others (by what is held for them or what they took
    // of the cycle): a stop at such a limit is never the script's fault,
    // whatever its earlier runs did. Only a run that had its whole limit to
    // itself is stopped for its own need.
    // A run whose counted work explained its stop gets its stretch of
    // limits; one cut short of a single limit is held back.
    bool heldBack = false;
    bool probation = false;
    if (inCycle) {
        const Nanos allowance = cycleAllowance(payer, &probation);
        if (allowance <= 0) return refuse(kScriptTooLong, kScriptSkipped);
        heldBack = allowance < limit;
        limit = std::min(limit * payer->stretch, allowance);
    }
    // Library calls that call back into Lua may use kScriptStackUse below
    // this frame; the thread must have that much and a margin left.
    const uintptr_t top = frameAddress();
    const uintptr_t low = stackLimit();
    if (low != 0 && (top < low || top - low < kScriptStackUse * 2))
        return refuse("not enough stack for a script", LUA_ERRRUN);
    // Room for the run, made in the script's own time.
    if (const Nanos collected = collectFor(payer); collected > 0 && inCycle) {
        bill(payer, collected, limit);
        limit -= collected;
        if (limit <= 0) return refuse(kScriptTooLong, kScriptSkipped);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, payer->handlerRef);
    lua_insert(L, func);
    RunTimer& timer = runTimer(onRunTimer);
    run.spent = false;
    run.memoryRefused = false;
    run.timeUp = 0;
    lastStop_ = ScriptStop::Running;
    run.procedure = kind == ScriptRun::Procedure;
    run.L = L;
    run.account = payer;
    run.epoch = inCycle ? cycle.number : ++cycleNumbers;
    run.work = 0.0;
    run.priced = 0.0;
    run.nextCheck = kCheckStep;
    run.stackTop = top;
    run.limit = limit;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, kHookStep);
    // The start may be up to kClockReuseNs early: the run is billed for
    // host work just before it rather than a system call on every run.
    const Nanos wallStart = wallNow();
    run.wallStart = wallStart;
    run.startCpu = threadCpuRecent(wallStart);
    run.deadline = run.startCpu + limit;
    run.thread = &timer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run.active = true;
    armRunTimer(timer, run.deadline);
    int status = lua_pcall(L, nargs, nresults, func);
    const bool returned = status == 0;
    run.active = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Cycle runs leave the timer to the next run; scriptCycleEnd puts it away.
    if (!inCycle) disarmRunTimer(timer);
    lua_sethook(L, nullptr, 0, 0);
    // A short run took no more CPU time than wall time.
    const Nanos wallUsed = wallNow() - wallStart;
    const Nanos used = wallUsed < kClockReuseNs ? wallUsed : threadCpuNow() - run.startCpu;
    if (inCycle) bill(payer, used, limit, returned);
    if (inCycle && returned && used <= limits.run / 2) payer->stretch = 1;
    // A run that ended well after its time still took it; a slice that
    // ended by itself within a whole top level's time has loaded.
    if (status == 0 && used > limit && !(kind == ScriptRun::LoadSlice && used <= limits.load)) {
        run.spent = true;
        lua_settop(L, func);
        lua_pushstring(L, kScriptTooLong);
        status = LUA_ERRRUN;
    }
    // Past its limit with its garbage: what it holds after a collection
    // counts. The collection is the script's own time.
    if (!payer->host && payer->bytes > kScriptMemoryLimit) {
        const Nanos collectStart = threadCpuNow();
        lua_gc(L, LUA_GCCOLLECT, 0);
        payer->bytesAtCollect = payer->bytes;
        if (inCycle) bill(payer, threadCpuNow() - collectStart, INT64_MAX);
        if (status == 0 && payer->bytes > kScriptMemoryLimit) {
            run.memoryRefused = true;
            lua_settop(L, func);
            lua_pushstring(L, "not enough memory");
            status = LUA_ERRMEM;
        }
    }
    if (status != 0) {
        if (run.memoryRefused)
            status = LUA_ERRMEM;
        else if (run.spent)
            status = kScriptStopped;
        // A slice stopped at its time: the top level may still fit its own.
        if (status == kScriptStopped && kind == ScriptRun::LoadSlice && run.work < kScriptInstructionLimit)
            status = kScriptSliceSpent;
        if (status == kScriptStopped) lastStop_ = run.work >= kScriptInstructionLimit ? ScriptStop::Work : ScriptStop::Time;
        // Stopped at its time, not for its instructions.
        if (status == kScriptStopped && inCycle && run.work < kScriptInstructionLimit) {
            if (!returned) payer->forgiveFrom = cyclesStarted + kForgiveCycles;
            // Its own stop: it owes the run's time again, out of its next
            // reserves, so taking turns at the limit never pays. When its
            // counted work does not explain the time even on a busy
            // machine, it owes it several times over and is on probation;
            // work a busy machine made dear is not put on probation, whose
            // short time would stop it at every run: its next runs get
            // more time (a probation ends), and what it used counts as its
            // recent use.
            bool explained = false;
            if (!returned && (!heldBack || probation)) {
                explained = static_cast<double>(used) <= kWorkCostMargin * static_cast<double>(workCost());
                if (!explained)
                    payer->probationLeft = kScriptProbationCycles;
                else if (probation)
                    payer->probationLeft = 0;
                else
                    payer->stretch = std::min(kScriptMaxStretch, payer->stretch * 2);
                payer->debt += used * (explained ? 1 : kStopCharge);
            }
            if (!explained) payer->stoppedForTime = true;
            if (heldBack) {
                status = kScriptHeldBack;
                lastStop_ = probation ? ScriptStop::Probation : ScriptStop::HeldBack;
            }
        }
        if (error) {
            if (status == LUA_ERRMEM)
                *error = "not enough memory";
            else if ((status == kScriptStopped || status == kScriptHeldBack || status == kScriptSliceSpent) &&
                     (lua_type(L, -1) != LUA_TSTRING ||
                      std::strncmp(lua_tostring(L, -1), kScriptTooLong, std::strlen(kScriptTooLong)) != 0))
                *error = kScriptTooLong;
            else if (lua_type(L, -1) == LUA_TSTRING)
                *error = lua::crossing(L, -1, kScriptErrorTextSize);
            else
                *error = "(error object is not a string)";
        }
        lua_pop(L, 1);
    }
    lua_remove(L, func);
    payer->ranEpoch = run.epoch;
    run.spent = false;
    run.memoryRefused = false;
    run.timeUp = 0;
    run.account = &hostAccount;
    run.L = nullptr;
    if (status == LUA_ERRMEM && !payer->evicted) lua_gc(L, LUA_GCCOLLECT, 0);
    // Those the total chose during the run give back what they hold now.
    settleEvictions(payer);
    return status;
}

void ScriptEngine::chargeBudget(lua_State* L, double instructions) {
    if (!run.active) return;
    run.priced += instructions;
    if (addWork(instructions)) raiseTimeout(L);
    // Dear work must fit the time left before it starts: the timer can only
    // stop the run once it is back in Lua.
    if (!fitsTimeLeft(instructions)) raiseTimeout(L);
}

void ScriptEngine::checkTime(lua_State* L) {
    if (run.active && (run.spent || run.timeUp || timeIsUp())) raiseTimeout(L);
}

void ScriptEngine::checkStack(lua_State* L) {
    if (!run.active) return;
    // Deep call chains are refused by their depth as well, which does not
    // hang on how large the frames of this build are.
    lua_Debug ar;
    const uintptr_t here = frameAddress();
    if ((here < run.stackTop && run.stackTop - here > kScriptStackUse) || lua_getstack(L, kScriptCallDepth, &ar))
        luaL_error(L, "library calls nested too deep");
}

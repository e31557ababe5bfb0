#include "scripting/ScriptEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <atomic>
#include <csignal>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Log.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptErrors.h"

char scriptErrorText[kScriptErrorTextSize];
std::string& firstScriptError = pendingScriptError;

namespace {

struct ScriptState {
    lua_State* L = nullptr;
    int registryRef = LUA_NOREF;
    int globalsRef = LUA_NOREF;
    int handlerRef = LUA_NOREF;
};

ScriptState* scriptState = nullptr;
uint64_t generation = 0;

size_t memoryUsed = 0;

}  // namespace

struct ScriptAccount {
    size_t bytes = 0;            // memory charged now
    size_t bytesAtCollect = 0;   // after the last collection made for it
    bool open = true;
    ScriptAccount* prev = nullptr;  // open accounts, newest first
    ScriptAccount* next = nullptr;
    // Cycle budget: the cycle it last tried to run in, CPU time it used in
    // it, and what it used in the cycle before and keeps in reserve.
    uint64_t cycle = 0;
    int64_t cycleUsed = 0;
    int64_t lastCycleUsed = 0;
    int64_t reserve = 0;
    // State entries it added in the cycle (or run) `stateEpoch`.
    uint64_t stateEpoch = 0;
    size_t stateEntries = 0;
    bool stateRefused = false;   // an entry past its share was refused
    bool stateRefusalTold = false;
};

namespace {

ScriptAccount hostAccount;           // the state's own memory, never capped but by the pool
ScriptAccount* openAccounts = nullptr;
size_t openAccountCount = 0;
ScriptAccount* scopeAccount = &hostAccount;

size_t memoryShare() { return kScriptMemoryLimit / std::max<size_t>(1, openAccountCount); }

// Memory the accounts may hold together past the cap: an account stays
// within its share, but shares shrink when scripts are added.
constexpr size_t kMemoryCeiling = kScriptMemoryLimit + kScriptMemoryLimit / 4;

void debit(ScriptAccount* a, size_t bytes) {
    a->bytes -= bytes;
    if (!a->open && a->bytes == 0 && a != &hostAccount) delete a;
}

// Budget of the run under way, in instructions: the count hook adds the
// instructions of each tick, library functions add what they are about to
// do, allocation adds one per kBytesPerUnit. A timer on the thread's CPU
// clock ends the run's time: it makes the hook fire on the next
// instruction, however dear the instructions before were. The clock is also
// read at every hook tick and each time the charged work passes kCheckStep.
constexpr int kHookStep = 1000;
constexpr double kCheckStep = 1000.0;
constexpr size_t kBytesPerUnit = 1024;
// Once a run is stopped, allocations this large fail, so a script that
// catches its errors cannot keep copying big strings between hook ticks.
constexpr size_t kRefusedAfterStop = 4096;

using Nanos = int64_t;
constexpr Nanos kRunLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptTimeLimit).count();
constexpr Nanos kCycleBudgetNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptCycleBudget).count();
// Least reserve a script keeps of each cycle, and how far beyond its last
// cycle's use it is held.
constexpr Nanos kLeastReserveNs = 250000;
constexpr int kReserveFactor = 2;

Nanos readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return Nanos(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Nanos wallNow() { return readClock(CLOCK_MONOTONIC); }

// The thread's CPU clock costs a system call, the monotonic clock does not.
// A thread's CPU time grows no faster than wall time, so a CPU reading less
// than kClockReuseNs of wall time old is at most that much behind.
constexpr Nanos kClockReuseNs = 50000;

struct CpuReading {
    Nanos cpu = 0;
    Nanos wall = 0;
    bool set = false;
};
thread_local CpuReading lastReading;

Nanos threadCpuNow() {
    lastReading.cpu = readClock(CLOCK_THREAD_CPUTIME_ID);
    lastReading.wall = wallNow();
    lastReading.set = true;
    return lastReading.cpu;
}

// The thread's CPU time, or at most kClockReuseNs less, read at wall time `wall`.
Nanos threadCpuRecent(Nanos wall) {
    if (lastReading.set && wall - lastReading.wall < kClockReuseNs) return lastReading.cpu;
    return threadCpuNow();
}

struct RunBudget {
    volatile bool active = false;
    volatile sig_atomic_t timeUp = 0;  // set by the run timer
    bool spent = false;
    bool memoryRefused = false;   // an allocation past the script's share failed
    bool procedure = false;       // counts against the cycle budget
    lua_State* L = nullptr;
    ScriptAccount* account = &hostAccount;
    uint64_t epoch = 0;          // the cycle number, or a number of its own
    double work = 0.0;
    double nextCheck = kCheckStep;
    Nanos startCpu = 0;
    Nanos limit = 0;             // CPU time the run may take
    Nanos deadline = 0;          // thread CPU time its time is up at
    const void* thread = nullptr;  // run timer slot of the thread it runs on
    uintptr_t stackTop = 0;      // frame of the run
} run;

// CPU time the procedure runs of this cycle took, on the thread that
// started it. A run counts up to its last clock read.
struct CycleBudget {
    bool set = false;
    pthread_t thread{};
    uint64_t number = 0;
    Nanos used = 0;
    Nanos reserved = 0;   // reserves of the scripts that have not run yet
} cycle;
uint64_t cycleNumbers = 0;

bool onCycleThread() { return cycle.set && pthread_equal(cycle.thread, pthread_self()); }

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
thread_local RunTimer timerSlot;

// True when the run, at CPU time `now`, has used up its time.
bool outOfTime(Nanos now) { return now > run.deadline; }

// Adds work; true when the run must stop.
bool addWork(double units) {
    run.work += units;
    if (run.spent || run.timeUp || run.work >= kScriptInstructionLimit) return true;
    if (run.work >= run.nextCheck && !timerSlot.ok) {
        run.nextCheck = run.work + kCheckStep;
        return outOfTime(threadCpuNow());
    }
    return false;
}

void scriptTimeoutHook(lua_State* L, lua_Debug* ar);

// --- the run timer -----------------------------------------------------------------

const int kRunSignal = SIGRTMIN + 4;

void setTimer(RunTimer& t, Nanos deadline) {
    itimerspec its{};
    if (deadline > 0) {
        its.it_value.tv_sec = static_cast<time_t>(deadline / 1000000000);
        its.it_value.tv_nsec = static_cast<long>(deadline % 1000000000);
    }
    t.armedAt = deadline;
    timer_settime(t.id, TIMER_ABSTIME, &its, nullptr);
}

void onRunTimer(int) {
    const int savedErrno = errno;
    RunTimer& t = timerSlot;
    t.armedAt = 0;
    if (run.active && run.L && run.thread == &t) {
        if (readClock(CLOCK_THREAD_CPUTIME_ID) >= run.deadline) {
            run.timeUp = 1;
            lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
        } else {
            setTimer(t, run.deadline);
        }
    }
    errno = savedErrno;
}

struct RunTimerOwner {
    ~RunTimerOwner() {
        if (timerSlot.ok) timer_delete(timerSlot.id);
        timerSlot = RunTimer{};
    }
};

RunTimer& runTimer() {
    RunTimer& t = timerSlot;
    if (t.tried) return t;
    t.tried = true;
    static const bool handler = [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onRunTimer;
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

// Makes the timer expire by `deadline`. One set to expire earlier stays.
void armRunTimer(RunTimer& t, Nanos deadline) {
    if (!t.ok || (t.armedAt != 0 && t.armedAt <= deadline)) return;
    setTimer(t, deadline);
}

void disarmRunTimer(RunTimer& t) {
    if (t.ok && t.armedAt != 0) setTimer(t, 0);
}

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

// Every block carries the account it is charged to in front of it.
struct alignas(16) BlockHead {
    ScriptAccount* owner;
};

// Allocations during a run are charged to the running script, others to the
// scope's account. Only an account past its share is refused (besides the
// ceiling of the whole pool), so a script that hoards memory never makes
// another one fail.
void* capAllocator(void*, void* ptr, size_t oldSize, size_t newSize) {
    BlockHead* head = ptr ? static_cast<BlockHead*>(ptr) - 1 : nullptr;
    if (newSize == 0) {
        if (head) {
            memoryUsed -= oldSize;
            debit(head->owner, oldSize);
            std::free(head);
        }
        return nullptr;
    }
    const size_t held = head ? oldSize : 0;
    ScriptAccount* payer = run.active ? run.account : scopeAccount;
    if (newSize > held) {
        const size_t grow = newSize - held;
        if (memoryUsed + grow > kMemoryCeiling) return nullptr;
        const size_t payerAfter = payer->bytes + (head && head->owner == payer ? grow : newSize);
        if (payer != &hostAccount && payerAfter > memoryShare()) {
            if (run.active) {
                run.memoryRefused = true;
                run.spent = true;
                lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
            }
            return nullptr;
        }
        // The time is the timer's and the hook's to enforce: an error on its
        // way out may still allocate its message.
        if (run.active) {
            run.work += static_cast<double>(grow) / kBytesPerUnit;
            if (run.work >= kScriptInstructionLimit) run.spent = true;
            if (run.spent && grow >= kRefusedAfterStop) return nullptr;
        }
    } else {
        payer = head->owner;  // shrinking keeps the owner
    }
    void* p = std::realloc(head, newSize + sizeof(BlockHead));
    if (!p) return nullptr;
    auto* h = static_cast<BlockHead*>(p);
    payer->bytes += newSize;
    if (head) debit(h->owner, held);
    h->owner = payer;
    memoryUsed = memoryUsed - held + newSize;
    return h + 1;
}

int panicHandler(lua_State* L) {
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    logPrintf("ERROR: LUA: Unprotected error: %s\n", text);
    return 0;
}

// From here on every instruction raises, so a pcall in the script cannot
// keep running once the budget is gone.
[[noreturn]] void raiseTimeout(lua_State* L) {
    run.spent = true;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
    if (run.memoryRefused) luaL_error(L, "not enough memory");
    luaL_error(L, "%s", kScriptTooLong);
    std::abort();  // luaL_error does not return
}

void scriptTimeoutHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    if (run.spent || run.timeUp) raiseTimeout(L);
    run.work += kHookStep;
    if (run.work >= kScriptInstructionLimit || (!timerSlot.ok && outOfTime(threadCpuNow()))) raiseTimeout(L);
}

// Error text plus a traceback; a spent budget names itself whatever the
// script's own handlers made of the error.
int messageHandler(lua_State* L) {
    const char* text = nullptr;
    if (run.memoryRefused)
        text = "not enough memory";
    else if (run.spent)
        text = kScriptTooLong;
    else if (lua_type(L, 1) == LUA_TSTRING)
        text = lua_tostring(L, 1);
    else
        text = "(error object is not a string)";
    luaL_traceback(L, L, text, 1);
    return 1;
}

// An xpcall whose handler runs after the failed call has unwound: a handler
// called at the point of an error raised by the count hook would run with
// the hook switched off.
const char* const kSafeXpcall =
    "local pcall = ...\n"
    "return function(f, handler, ...)\n"
    "  local function finish(ok, ...)\n"
    "    if ok then return true, ... end\n"
    "    return false, handler((...))\n"
    "  end\n"
    "  return finish(pcall(f, ...))\n"
    "end\n";

// Everything that allocates runs here, inside a protected call.
int openState(lua_State* L) {
    auto* s = static_cast<ScriptState*>(lua_touserdata(L, 1));
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_pushcfunction(L, luaopen_math);
    lua_pushstring(L, LUA_MATHLIBNAME);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_string);
    lua_pushstring(L, LUA_STRLIBNAME);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, luaopen_table);
    lua_pushstring(L, LUA_TABLIBNAME);
    lua_call(L, 1, 0);

    installBoundedLibrary(L);
    // Strings index this table through their metatable: no way back to
    // bytecode from any script.
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    if (luaL_loadbuffer(L, kSafeXpcall, std::strlen(kSafeXpcall), "=xpcall") != 0) lua_error(L);
    lua_getglobal(L, "pcall");
    lua_call(L, 1, 1);
    lua_setglobal(L, "xpcall");

    lua_pushvalue(L, LUA_REGISTRYINDEX);
    s->registryRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    s->globalsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, messageHandler);
    s->handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    registerScriptBindings(L);
    return 0;
}

void closeState(ScriptState* s) {
    if (!s) return;
    if (s->L) lua_close(s->L);
    delete s;
}

// Closes a state still open at process exit.
struct ExitCloser {
    ~ExitCloser() {
        closeState(scriptState);
        scriptState = nullptr;
        ++generation;
    }
} exitCloser;

}  // namespace

bool initScriptEngine() {
    if (scriptState) shutdownScriptEngine();
    cycle = CycleBudget{};
    auto* s = new ScriptState;
    s->L = lua_newstate(capAllocator, nullptr);
    if (!s->L) {
        logPrintf("ERROR: LUA: Cannot create the script state\n");
        delete s;
        return true;
    }
    lua_atpanic(s->L, panicHandler);
    luaJIT_setmode(s->L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    if (lua_cpcall(s->L, openState, s) != 0) {
        logPrintf("ERROR: LUA: Cannot open the script libraries: %s\n", lua_tostring(s->L, -1));
        closeState(s);
        return true;
    }
    scriptState = s;
    ++generation;
    return true;
}

bool shutdownScriptEngine() {
    ScriptState* s = scriptState;
    if (!s) return true;
    scriptState = nullptr;
    ++generation;
    luaL_unref(s->L, LUA_REGISTRYINDEX, s->registryRef);
    luaL_unref(s->L, LUA_REGISTRYINDEX, s->globalsRef);
    luaL_unref(s->L, LUA_REGISTRYINDEX, s->handlerRef);
    closeState(s);
    return true;
}

bool scriptEngineRunning() { return scriptState != nullptr; }

lua_State* scriptLuaState() { return scriptState ? scriptState->L : nullptr; }

uint64_t scriptStateGeneration() { return generation; }

int scriptGlobalsRef() { return scriptState ? scriptState->globalsRef : LUA_NOREF; }

void setScriptErrorText(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(scriptErrorText, sizeof scriptErrorText, fmt, ap);
    va_end(ap);
}

void noteFirstScriptError() {
    if (firstScriptError.empty()) firstScriptError = scriptErrorText;
}

bool takeFirstScriptError(std::string& out) {
    if (firstScriptError.empty()) return false;
    out.swap(firstScriptError);
    firstScriptError.clear();
    return true;
}

namespace {

// Collects outside any run's clock, for an account that nears its share
// (or a pool that nears the cap) and grew since its last collection, so
// no run is billed for a collection and garbage is not taken for hoarding.
void collectFor(lua_State* L, ScriptAccount* a) {
    const size_t share = memoryShare();
    const bool accountHigh = a != &hostAccount && a->bytes > share / 2 && a->bytes > a->bytesAtCollect + share / 4;
    const bool poolHigh =
        memoryUsed > kScriptMemoryLimit / 4 * 3 && memoryUsed > hostAccount.bytesAtCollect + kScriptMemoryLimit / 8;
    if (!accountHigh && !poolHigh) return;
    lua_gc(L, LUA_GCCOLLECT, 0);
    a->bytesAtCollect = a->bytes;
    hostAccount.bytesAtCollect = memoryUsed;
}

// CPU time a procedure run of `a` may take of the cycle: what is left
// besides the reserves of the scripts that have not run yet, and at least
// what is left of its own reserve.
Nanos cycleAllowance(ScriptAccount* a) {
    if (a->cycle != cycle.number) {
        a->cycle = cycle.number;
        a->cycleUsed = 0;
        cycle.reserved -= a->reserve;
    }
    const Nanos own = a->reserve - a->cycleUsed;
    return std::max(own, kCycleBudgetNs - cycle.used - cycle.reserved);
}

}  // namespace

int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind,
                        ScriptAccount* account) {
    const int func = lua_gettop(L) - nargs;
    ScriptAccount* payer = account ? account : &hostAccount;
    const bool inCycle = kind == ScriptRun::Procedure && onCycleThread();
    Nanos limit = kRunLimitNs;
    if (inCycle) {
        const Nanos allowance = cycleAllowance(payer);
        if (allowance <= 0) {
            lua_settop(L, func - 1);
            if (error) *error = kScriptTooLong;
            return kScriptSkipped;
        }
        limit = std::min(limit, allowance);
    }
    // Library calls that call back into Lua may use kScriptStackUse below
    // this frame; the thread must have that much and a margin left.
    const uintptr_t top = frameAddress();
    const uintptr_t low = stackLimit();
    if (low != 0 && (top < low || top - low < kScriptStackUse * 2)) {
        lua_settop(L, func - 1);
        if (error) *error = "not enough stack for a script";
        return LUA_ERRRUN;
    }
    // No emergency collection in this Lua: make room before the run.
    collectFor(L, payer);
    if (payer != &hostAccount && payer->bytes > memoryShare()) {
        lua_settop(L, func - 1);
        if (error) *error = kScriptOverShareText;
        return kScriptOverShare;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, scriptState->handlerRef);
    lua_insert(L, func);
    RunTimer& timer = runTimer();
    run.spent = false;
    run.memoryRefused = false;
    run.timeUp = 0;
    run.procedure = kind == ScriptRun::Procedure;
    run.L = L;
    run.account = payer;
    run.epoch = inCycle ? cycle.number : ++cycleNumbers;
    run.work = 0.0;
    run.nextCheck = kCheckStep;
    run.stackTop = top;
    run.limit = limit;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, kHookStep);
    // The start may be up to kClockReuseNs early: the run is billed for
    // host work just before it rather than a system call on every run.
    const Nanos wallStart = wallNow();
    run.startCpu = threadCpuRecent(wallStart);
    run.deadline = run.startCpu + limit;
    run.thread = &timer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run.active = true;
    armRunTimer(timer, run.deadline);
    int status = lua_pcall(L, nargs, nresults, func);
    run.active = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Cycle runs leave the timer to the next run; scriptCycleEnd puts it away.
    if (!inCycle) disarmRunTimer(timer);
    lua_sethook(L, nullptr, 0, 0);
    // A short run took no more CPU time than wall time.
    const Nanos wallUsed = wallNow() - wallStart;
    const Nanos used = wallUsed < kClockReuseNs ? wallUsed : threadCpuNow() - run.startCpu;
    if (inCycle) {
        cycle.used += used;
        payer->cycleUsed += used;
    }
    // A run that ended well after its time still took it.
    if (status == 0 && used > limit) {
        run.spent = true;
        lua_settop(L, func);
        lua_pushstring(L, kScriptTooLong);
        status = LUA_ERRRUN;
    }
    if (status != 0) {
        if (run.memoryRefused)
            status = LUA_ERRMEM;
        else if (run.spent)
            status = kScriptStopped;
        if (error) {
            if (status == LUA_ERRMEM)
                *error = "not enough memory";
            else if (status == kScriptStopped &&
                     (lua_type(L, -1) != LUA_TSTRING ||
                      std::strncmp(lua_tostring(L, -1), kScriptTooLong, std::strlen(kScriptTooLong)) != 0))
                *error = kScriptTooLong;
            else
                *error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        }
        lua_pop(L, 1);
    }
    lua_remove(L, func);
    run.spent = false;
    run.memoryRefused = false;
    run.timeUp = 0;
    run.account = &hostAccount;
    run.L = nullptr;
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

void scriptCycleStart() {
    if (!onCycleThread()) {
        cycle = CycleBudget{};
        cycle.set = true;
        cycle.thread = pthread_self();
    }
    // Each script that tried to run last cycle keeps twice what it used
    // then, at least kLeastReserveNs and at most an even share.
    size_t ran = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next)
        if (cycle.number != 0 && a->cycle == cycle.number) ++ran;
    const Nanos share = kCycleBudgetNs / static_cast<Nanos>(std::max<size_t>(1, ran));
    cycle.reserved = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        if (cycle.number != 0 && a->cycle == cycle.number) {
            a->lastCycleUsed = a->cycleUsed;
            a->reserve = std::min(share, std::max(kLeastReserveNs, a->lastCycleUsed * kReserveFactor));
        } else {
            a->reserve = 0;
        }
        cycle.reserved += a->reserve;
    }
    cycle.number = ++cycleNumbers;
    cycle.used = 0;
}

void scriptCycleEnd() {
    if (onCycleThread()) disarmRunTimer(timerSlot);
}

uint64_t scriptCycleNumber() { return onCycleThread() ? cycle.number : ++cycleNumbers; }

void scriptChargeBudget(lua_State* L, double instructions) {
    if (run.active && addWork(instructions)) raiseTimeout(L);
}

void scriptCheckTime(lua_State* L) {
    // With the run timer, its expiry during the call has already set timeUp.
    if (run.active && (run.spent || run.timeUp || (!timerSlot.ok && outOfTime(threadCpuNow())))) raiseTimeout(L);
}

namespace {
// The account of the running script, its count of state entries started
// again for each cycle (each run outside a cycle).
ScriptAccount* stateWriter() {
    ScriptAccount* a = run.active ? run.account : &hostAccount;
    if (a->stateEpoch != run.epoch) {
        a->stateEpoch = run.epoch;
        a->stateEntries = 0;
    }
    return a;
}
}  // namespace

bool scriptStateEntryAllowed(size_t limit) {
    ScriptAccount* a = stateWriter();
    const size_t share = a == &hostAccount ? limit : limit / std::max<size_t>(1, openAccountCount);
    if (a->stateEntries < std::max<size_t>(1, share)) return true;
    if (share < limit) a->stateRefused = true;
    return false;
}

void scriptStateEntryAdded() { ++stateWriter()->stateEntries; }

bool scriptTakeStateRefusal(ScriptAccount* a) {
    if (!a || !a->stateRefused || a->stateRefusalTold) return false;
    a->stateRefusalTold = true;
    return true;
}

ScriptAccount* scriptOpenAccount() {
    auto* a = new ScriptAccount;
    a->next = openAccounts;
    if (openAccounts) openAccounts->prev = a;
    openAccounts = a;
    ++openAccountCount;
    return a;
}

void scriptCloseAccount(ScriptAccount* a) {
    if (!a || !a->open) return;
    if (a->prev)
        a->prev->next = a->next;
    else
        openAccounts = a->next;
    if (a->next) a->next->prev = a->prev;
    --openAccountCount;
    cycle.reserved -= a->cycle == cycle.number ? 0 : a->reserve;
    a->open = false;
    if (scopeAccount == a) scopeAccount = &hostAccount;
    if (a->bytes == 0) delete a;
}

ScriptAccountScope::ScriptAccountScope(ScriptAccount* account) : previous_(scopeAccount) {
    scopeAccount = account ? account : &hostAccount;
}

ScriptAccountScope::~ScriptAccountScope() { scopeAccount = previous_; }

void scriptCheckStack(lua_State* L) {
    if (!run.active) return;
    // Deep call chains are refused by their depth as well, which does not
    // hang on how large the frames of this build are.
    lua_Debug ar;
    const uintptr_t here = frameAddress();
    if ((here < run.stackTop && run.stackTop - here > kScriptStackUse) || lua_getstack(L, kScriptCallDepth, &ar))
        luaL_error(L, "library calls nested too deep");
}

size_t scriptMemoryUsed() { return memoryUsed; }

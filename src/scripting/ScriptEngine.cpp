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
#include <condition_variable>
#include <mutex>
#include <thread>
#include <csignal>
#include <initializer_list>

#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/StateMap.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptErrors.h"

char scriptErrorText[kScriptErrorTextSize];
std::string& firstScriptError = pendingScriptError;

namespace {
bool engineOpen = false;
uint64_t generation = 0;
size_t memoryUsed = 0;  // all states together
// Cycles started on the cycle thread: the clock of what scripts did lately.
uint64_t cyclesStarted = 0;
// Growth is measured against what each state held kGrowthMarks marks ago,
// one taken every kMarkCycles cycles (about four seconds at 20 cycles a
// second).
constexpr int kGrowthMarks = 4;
constexpr uint64_t kMarkCycles = 20;
}  // namespace

struct ScriptAccount {
    lua_State* L = nullptr;      // its own state; null once closed
    int handlerRef = LUA_NOREF;  // the message handler in it
    size_t bytes = 0;            // memory its state holds
    size_t bytesAtCollect = 0;   // after the last collection made for it
    bool host = false;           // the engine's own state: no cap of a script
    bool evicted = false;        // chosen when the total was reached, not closed yet
    std::string name;            // its script, for log lines
    ScriptDropped dropped = nullptr;  // told when the engine closes its state
    void* owner = nullptr;
    std::string dropReason;      // why the total chose it
    size_t marks[kGrowthMarks] = {};  // bytes held at the last marks, newest first
    uint64_t opened = 0;         // cyclesStarted when it was opened
    ScriptAccount* prev = nullptr;  // open accounts, newest first
    ScriptAccount* next = nullptr;
    // Cycle budget: the cycle it last tried to run in, CPU time it used in
    // it, what it used in the cycle before and keeps in reserve, and CPU
    // time its runs took past their limits, not paid for yet.
    uint64_t cycle = 0;
    int64_t cycleUsed = 0;
    int64_t lastCycleUsed = 0;
    bool stoppedForTime = false;  // a run of it in the cycle was stopped at its time
    int64_t reserve = 0;
    int64_t debt = 0;
    // First cycle in which an overrun of a run that returned by itself is
    // forgiven: none for a while after one was, or after a stop at its time.
    uint64_t forgiveFrom = 0;
    int64_t recent = 0;          // what it used lately: an average that follows each cycle by a quarter
    int64_t want = 0;            // reserve it asks of the next cycle
    // State entries it added in the cycle (or run) `stateEpoch`; the cycle
    // (or run) it last finished a run in; the last cycle it wrote state in,
    // and the one its share of entries was kept in.
    uint64_t stateEpoch = 0;
    size_t stateEntries = 0;
    uint64_t ranEpoch = 0;
    uint64_t stateTry = 0;
    uint64_t sharedCycle = UINT64_MAX;
    bool stateRefused = false;   // an entry past its share was refused
    bool stateRefusalTold = false;
    size_t ownedKeys = 0;        // state keys it owns or contests
    bool keyRefusalTold = false;
    std::string keyRefusal;      // the first write to another's key refused
    // The key it last lost to a contest and the script it is contested
    // with; changed since the note was last taken.
    std::string contestKey;
    std::string contestWith;
    bool contestChanged = false;
};

namespace {

ScriptAccount hostAccount;  // the engine's own state
ScriptAccount* openAccounts = nullptr;

// Past the total, an allocation of a script that does not hold the most
// still gets room up to this, while the one that does is dropped.
constexpr size_t kMemoryCeiling = kScriptMemoryTotal + kScriptMemoryLimit;
// What a script's state may reach with its garbage. Past its limit after a
// run, it is collected; what it still holds then is what counts.
constexpr size_t kGarbageCeiling = kScriptMemoryLimit * 2;
// Collector settings of script states: a new cycle starts as soon as the
// last one ends, and it keeps well ahead of the allocations, so garbage
// stays a fraction of what a script holds.
constexpr int kCollectorPause = 100;
constexpr int kCollectorStep = 400;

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
// The program's run limit, cycle budget and least reserve (the least a
// script keeps of each cycle). Constant in the program: only test programs
// widen them, through scriptWidenTimeLimitsForTests.
constexpr Nanos kProgramRunLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptTimeLimit).count();
constexpr Nanos kProgramLoadLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptLoadTimeLimit).count();
constexpr Nanos kProgramSliceLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptLoadSliceLimit).count();
constexpr Nanos kProgramCycleBudgetNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptCycleBudget).count();
constexpr Nanos kProgramLeastReserveNs = 500000;
Nanos kRunLimitNs = kProgramRunLimitNs;
Nanos kLoadLimitNs = kProgramLoadLimitNs;
Nanos kSliceLimitNs = kProgramSliceLimitNs;
Nanos kCycleBudgetNs = kProgramCycleBudgetNs;
Nanos kLeastReserveNs = kProgramLeastReserveNs;
// Cycles between two forgiven overruns of one script (about a second), and
// the CPU time forgiven so far.
constexpr uint64_t kForgiveCycles = 20;
Nanos forgivenNs = 0;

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
    bool open = false;    // between its start and its end
    pthread_t thread{};
    uint64_t number = 0;
    Nanos used = 0;
    Nanos repaid = 0;     // debts scripts pay back out of this cycle
    Nanos reserved = 0;   // reserves of the scripts that have not run yet
    size_t entryShare = kScriptStateEntries;  // state entries kept for each writer
} cycle;
uint64_t cycleNumbers = 0;

bool isCycleThread() { return cycle.set && pthread_equal(cycle.thread, pthread_self()); }
// A cycle is under way on the calling thread: runs count against its budget.
bool onCycleThread() { return isCycleThread() && cycle.open; }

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

// CPU time one budget unit of library work takes, measured once on a
// string copy, with a margin for a busy machine.
double nsPerUnit = 0.0;
constexpr double kPriceMargin = 2.0;
// Work priced at least this much reads the clock before it starts.
constexpr Nanos kPriceCheckNs = 20000;

// False when work of `units`, priced in CPU time, would not fit the run's
// time left: a copy or a library call runs to its end once started.
bool fitsTimeLeft(double units) {
    const double price = units * nsPerUnit;
    return price < static_cast<double>(kPriceCheckNs) ||
           static_cast<double>(threadCpuNow()) + price <= static_cast<double>(run.deadline);
}

// Stops the run of `a`, if one is under way, at its next instruction.
void refuseMemory(ScriptAccount* a) {
    if (!run.active || run.account != a) return;
    run.memoryRefused = true;
    run.spent = true;
    lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
}

bool pendingEvictions = false;

size_t growth(const ScriptAccount* a) {
    const size_t before = a->marks[kGrowthMarks - 1];
    return a->bytes > before ? a->bytes - before : 0;
}

double mib(size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// A script's share of the total: the total divided among the scripts that
// hold memory (those chosen already left out), at most one script's cap.
size_t memoryShare() {
    size_t holders = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (o->L && !o->evicted) ++holders;
    return std::min(kScriptMemoryLimit, kScriptMemoryTotal / std::max<size_t>(1, holders));
}

// Marks `v` to be closed, with the reason naming what all scripts hold,
// the share, and the largest holders besides it. Rare: it may allocate.
void evict(ScriptAccount* v, size_t share) {
    v->evicted = true;
    pendingEvictions = true;
    const ScriptAccount* largest[3] = {};
    size_t open = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next) {
        if (!o->L) continue;
        ++open;
        if (o == v) continue;
        const ScriptAccount* c = o;
        for (auto& slot : largest)
            if (!slot || c->bytes > slot->bytes) std::swap(slot, c);
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  " - all %zu scripts hold %.1f MiB, a share is %.1f MiB; it holds %.1f MiB and grew %.1f MiB lately",
                  open, mib(memoryUsed), mib(share), mib(v->bytes), mib(growth(v)));
    v->dropReason = kScriptOverShareText;
    v->dropReason += text;
    const char* sep = "; the most besides: ";
    for (const ScriptAccount* o : largest) {
        if (!o) break;
        std::snprintf(text, sizeof text, "%s%s %.1f MiB", sep, o->name.empty() ? "(unnamed)" : o->name.c_str(),
                      mib(o->bytes));
        v->dropReason += text;
        sep = ", ";
    }
}

// Whether `a` may grow by `grow` bytes. A script past its own cap is
// refused. Past the total, the script furthest above its share is chosen
// (of those that hold alike, the one that grew the most lately), to be
// closed once it is not running; when that is `a` it is refused, the
// others go on up to the ceiling. So a script at or under its share is
// never chosen while another holds more than its own. What chosen scripts
// still hold is as good as given back.
bool admit(ScriptAccount* a, size_t grow) {
    if (!a->host && a->bytes + grow > kGarbageCeiling) return false;
    if (memoryUsed + grow <= kScriptMemoryTotal) return true;
    if (a->evicted) return false;
    size_t leaving = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (o->L && o->evicted) leaving += o->bytes;
    if (memoryUsed - leaving + grow > kScriptMemoryTotal) {
        const size_t share = memoryShare();
        // The shares are even, so the one furthest above its share holds
        // the most.
        ScriptAccount* pick = nullptr;
        for (ScriptAccount* o = openAccounts; o; o = o->next) {
            if (!o->L || o->evicted) continue;
            if (!pick || o->bytes > pick->bytes || (o->bytes == pick->bytes && growth(o) > growth(pick))) pick = o;
        }
        if (pick) evict(pick, share);
        if (pick == a) return false;
    }
    return memoryUsed + grow <= kMemoryCeiling;
}

// Each state's blocks are charged to its own account (the allocator's
// user data), so one script's use never makes another one fail.
void* capAllocator(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* a = static_cast<ScriptAccount*>(ud);
    const size_t held = ptr ? oldSize : 0;
    if (newSize == 0) {
        if (ptr) {
            memoryUsed -= held;
            a->bytes -= held;
            std::free(ptr);
        }
        return nullptr;
    }
    const bool running = run.active && run.account == a;
    if (newSize > held) {
        const size_t grow = newSize - held;
        if (!admit(a, grow)) {
            refuseMemory(a);
            return nullptr;
        }
        // The time is the timer's and the hook's to enforce: an error on its
        // way out may still allocate its message.
        if (running) {
            run.work += static_cast<double>(grow) / kBytesPerUnit;
            if (run.work >= kScriptInstructionLimit || !fitsTimeLeft(static_cast<double>(grow) / kBytesPerUnit))
                run.spent = true;
            if (run.spent && grow >= kRefusedAfterStop) {
                lua_sethook(run.L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
                return nullptr;
            }
        }
    }
    void* p = std::realloc(ptr, newSize);
    if (!p) return nullptr;
    a->bytes = a->bytes - held + newSize;
    memoryUsed = memoryUsed - held + newSize;
    return p;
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
    auto* a = static_cast<ScriptAccount*>(lua_touserdata(L, 1));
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

    lua_pushcfunction(L, messageHandler);
    a->handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    registerScriptBindings(L);
    return 0;
}

StateKeyOwners keyOwners;

uint64_t ownerId(const ScriptAccount* a) { return reinterpret_cast<uintptr_t>(a); }

// Pages of closed states this large go back to the system (once for all
// closed by the next cycle start): their blocks are small, and the
// allocator keeps freed small blocks.
constexpr size_t kTrimAfterClosing = size_t(1) << 20;
size_t closedSinceTrim = 0;

// Gives freed pages back on a thread of its own, outside the script lock
// and at most once a second: a trim of a fragmented heap takes tens of
// milliseconds, which must not stretch a cycle.
class MemoryTrimmer {
public:
    // Wakes the thread, started at the first call.
    void request() {
        {
            std::lock_guard lock(mutex_);
            wanted_ = true;
            if (!thread_.joinable() && !failed_) {
                try {
                    thread_ = std::thread([this] { loop(); });
                } catch (const std::exception& e) {
                    failed_ = true;
                    logPrintf("WARNING: LUA: No thread to give memory back: %s\n", e.what());
                }
            }
        }
        wake_.notify_one();
    }
    // Ends the thread and waits for it.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
        wanted_ = false;
    }
    ~MemoryTrimmer() { stop(); }

private:
    static constexpr std::chrono::seconds kInterval{1};
    void loop() {
        std::unique_lock lock(mutex_);
        auto last = std::chrono::steady_clock::now() - kInterval;
        for (;;) {
            wake_.wait(lock, [this] { return wanted_ || stopping_; });
            if (wake_.wait_until(lock, last + kInterval, [this] { return stopping_; })) return;
            wanted_ = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
            last = std::chrono::steady_clock::now();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};
MemoryTrimmer trimmer;

void closeState(ScriptAccount* a) {
    if (!a->L) return;
    closedSinceTrim += a->bytes;
    lua_close(a->L);
    a->L = nullptr;
    a->handlerRef = LUA_NOREF;
    a->evicted = false;
    if (!a->host) keyOwners.release(ownerId(a));
    a->ownedKeys = 0;
}

// Closes the states the memory total chose, but `keep`'s, whose caller
// still uses it and closes it itself.
void settleEvictions(const ScriptAccount* keep) {
    if (!pendingEvictions) return;
    pendingEvictions = false;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        if (!a->L || !a->evicted) continue;
        if (a == keep) {
            pendingEvictions = true;
            continue;
        }
        closeState(a);
        if (a->dropped)
            a->dropped(a->owner, a->dropReason.c_str());
        else
            logPrintf("ERROR: LUA: %s: %s\n", a->name.c_str(), a->dropReason.c_str());
    }
}

// Gives `a` a state of its own with the libraries; false when it cannot.
bool openStateFor(ScriptAccount* a) {
    a->L = lua_newstate(capAllocator, a);
    if (!a->L) {
        logPrintf("ERROR: LUA: Cannot create the script state\n");
        return false;
    }
    lua_atpanic(a->L, panicHandler);
    luaJIT_setmode(a->L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    if (!a->host) {
        lua_gc(a->L, LUA_GCSETPAUSE, kCollectorPause);
        lua_gc(a->L, LUA_GCSETSTEPMUL, kCollectorStep);
    }
    if (lua_cpcall(a->L, openState, a) != 0) {
        logPrintf("ERROR: LUA: Cannot open the script libraries: %s\n",
                  lua_type(a->L, -1) == LUA_TSTRING ? lua_tostring(a->L, -1) : "not enough memory");
        closeState(a);
        return false;
    }
    return true;
}

void closeAllStates() {
    for (ScriptAccount* a = openAccounts; a; a = a->next) closeState(a);
    closeState(&hostAccount);
    keyOwners.clear();
    pendingEvictions = false;
}

// Closes the states still open at process exit.
struct ExitCloser {
    ~ExitCloser() {
        trimmer.stop();
        closeAllStates();
        engineOpen = false;
        ++generation;
    }
} exitCloser;

void calibratePrice();

}  // namespace

bool initScriptEngine() {
    const scriptdoor::Hold held;
    if (engineOpen) shutdownScriptEngine();
    cycle = CycleBudget{};
    hostAccount.host = true;
    if (!openStateFor(&hostAccount)) return true;
    calibratePrice();
    engineOpen = true;
    ++generation;
    return true;
}

bool shutdownScriptEngine() {
    trimmer.stop();
    const scriptdoor::Hold held;
    if (!engineOpen) return true;
    engineOpen = false;
    ++generation;
    closeAllStates();
    return true;
}

bool scriptEngineRunning() { return engineOpen; }

void scriptWidenTimeLimitsForTests(int factor) {
    const Nanos f = std::max(1, factor);
    kRunLimitNs = kProgramRunLimitNs * f;
    kLoadLimitNs = kProgramLoadLimitNs * f;
    kSliceLimitNs = kProgramSliceLimitNs * f;
    kCycleBudgetNs = kProgramCycleBudgetNs * f;
    kLeastReserveNs = kProgramLeastReserveNs * f;
}

int scriptTimeLimitFactor() { return static_cast<int>(kRunLimitNs / kProgramRunLimitNs); }

lua_State* scriptLuaState() { return engineOpen ? hostAccount.L : nullptr; }

uint64_t scriptStateGeneration() { return generation; }

void setScriptErrorText(const char* fmt, ...) {
    const scriptdoor::Hold held;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(scriptErrorText, sizeof scriptErrorText, fmt, ap);
    va_end(ap);
}

void noteFirstScriptError() {
    const scriptdoor::Hold held;
    std::lock_guard lock(pendingScriptErrorLock);
    if (firstScriptError.empty()) firstScriptError = scriptErrorText;
}

bool takeFirstScriptError(std::string& out) {
    std::lock_guard lock(pendingScriptErrorLock);
    if (firstScriptError.empty()) return false;
    out.swap(firstScriptError);
    firstScriptError.clear();
    return true;
}

namespace {

void calibratePrice() {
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
}

// A full collection for an account that nears its cap and grew since its
// last one, so garbage is not taken for hoarding (this Lua has no emergency
// collection). Returns the CPU time it took, which is the script's.
Nanos collectFor(ScriptAccount* a) {
    if (a->bytes <= kScriptMemoryLimit / 2 || a->bytes <= a->bytesAtCollect + kScriptMemoryLimit / 4) return 0;
    const Nanos start = threadCpuNow();
    lua_gc(a->L, LUA_GCCOLLECT, 0);
    a->bytesAtCollect = a->bytes;
    return threadCpuNow() - start;
}

// CPU time a procedure run of `a` may take of the cycle: what is left
// besides the reserves of the scripts that have not run yet (their recent
// use), or its own reserve if that is more. A script in debt runs when it
// has paid.
Nanos cycleAllowance(ScriptAccount* a) {
    if (a->cycle != cycle.number) {
        a->cycle = cycle.number;
        a->cycleUsed = 0;
        cycle.reserved -= a->reserve;
    }
    if (a->debt > 0) return 0;
    const Nanos own = a->reserve - a->cycleUsed;
    return std::max(own, kCycleBudgetNs - cycle.used - cycle.repaid - cycle.reserved);
}

// Bills CPU time to the cycle and to `a`; what went past `limit` is its
// debt. A run that returned by itself past its limit was slowed by the host
// (page faults, the allocator): its overrun is forgiven, once in
// kForgiveCycles, unless a run of the script was stopped at its time since.
void bill(ScriptAccount* a, Nanos used, Nanos limit, bool returned = false) {
    cycle.used += used;
    a->cycleUsed += used;
    if (used <= limit) return;
    if (returned && cyclesStarted >= a->forgiveFrom)
        forgivenNs += used - limit;
    else
        a->debt += used - limit;
    a->forgiveFrom = cyclesStarted + kForgiveCycles;
}

}  // namespace

int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind,
                        ScriptAccount* account) {
    const scriptdoor::Hold held;
    const int func = lua_gettop(L) - nargs;
    ScriptAccount* payer = account ? account : &hostAccount;
    auto refuse = [&](const char* text, int status) {
        lua_settop(L, func - 1);
        if (error) *error = text;
        return status;
    };
    if (payer->evicted) return refuse(kScriptOverShareText, kScriptOverShare);
    const bool inCycle = kind == ScriptRun::Procedure && onCycleThread();
    Nanos limit = kind == ScriptRun::Load ? kLoadLimitNs : kind == ScriptRun::LoadSlice ? kSliceLimitNs : kRunLimitNs;
    // Cut short for the others (by what is held for them or what they took
    // of the cycle): a stop at such a limit is never the script's fault,
    // whatever its earlier runs did. Only a run that had its whole limit to
    // itself is stopped for its own need.
    bool heldBack = false;
    if (inCycle) {
        const Nanos allowance = cycleAllowance(payer);
        if (allowance <= 0) return refuse(kScriptTooLong, kScriptSkipped);
        heldBack = allowance < limit;
        limit = std::min(limit, allowance);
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
    // A run that ended well after its time still took it; a slice that
    // ended by itself within a whole top level's time has loaded.
    if (status == 0 && used > limit && !(kind == ScriptRun::LoadSlice && used <= kLoadLimitNs)) {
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
        // Stopped at its time, not for its instructions.
        if (status == kScriptStopped && inCycle && run.work < kScriptInstructionLimit) {
            payer->stoppedForTime = true;
            if (!returned) payer->forgiveFrom = cyclesStarted + kForgiveCycles;
            if (heldBack) status = kScriptHeldBack;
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

namespace {

// Scripts that wrote state within this many cycles, or were opened within
// them, keep a share of the state entries.
constexpr uint64_t kStateWriterCycles = 100;

bool writesState(const ScriptAccount* a) {
    return a->L && !a->host && (cyclesStarted - a->opened < kStateWriterCycles || a->stateTry + kStateWriterCycles >= cyclesStarted);
}

size_t evenEntryShare(size_t writers) {
    return std::min(kScriptStateEntries, kStateMapScriptLimit / std::max<size_t>(1, writers));
}

// The level no reserve goes past so that all fit the budget: the wants
// under it are met whole, those over it get the level.
Nanos reserveLevel() {
    size_t count = 0;
    for (const ScriptAccount* a = openAccounts; a; a = a->next)
        if (a->want > 0) ++count;
    if (count == 0) return kCycleBudgetNs;
    Nanos level = kCycleBudgetNs / static_cast<Nanos>(count);
    for (int round = 0; round < 16; ++round) {
        Nanos under = 0;
        Nanos over = 0;
        for (const ScriptAccount* a = openAccounts; a; a = a->next) {
            if (a->want <= 0) continue;
            if (a->want <= level)
                under += a->want;
            else
                ++over;
        }
        if (over == 0) return kCycleBudgetNs;
        const Nanos next = (kCycleBudgetNs - under) / over;
        if (next <= level) break;
        level = next;
    }
    return level;
}

}  // namespace

void scriptCycleStart() {
    const scriptdoor::Hold held;
    if (!isCycleThread()) {
        cycle = CycleBudget{};
        cycle.set = true;
        cycle.thread = pthread_self();
    }
    settleEvictions(nullptr);
    if (closedSinceTrim >= kTrimAfterClosing) {
        closedSinceTrim = 0;
        trimmer.request();
    }
    ++cyclesStarted;
    // Each script that tried to run last cycle (those left out too) keeps
    // what it used lately (a cycle in which a run of it was stopped at its
    // time does not add to that: a reserve cannot help a run that met its
    // whole limit, and one held back for the others must not earn one from
    // it), and at least a floor; the floors together take at most half the
    // budget. One in debt pays out of it first, and runs again once it has
    // paid: a debt (a run stopped at its time overruns it by up to a tick
    // of the CPU timer) never makes its reserve larger.
    size_t ran = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next)
        if (a->L && cycle.number != 0 && a->cycle == cycle.number) ++ran;
    const Nanos floor = std::min(kLeastReserveNs, kCycleBudgetNs / static_cast<Nanos>(2 * std::max<size_t>(1, ran)));
    size_t writers = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        a->reserve = 0;
        a->want = 0;
        if (cyclesStarted % kMarkCycles == 0) {
            for (int m = kGrowthMarks - 1; m > 0; --m) a->marks[m] = a->marks[m - 1];
            a->marks[0] = a->bytes;
        }
        if (a->L && a->opened < cyclesStarted && writesState(a)) {
            a->sharedCycle = cyclesStarted;
            ++writers;
        }
        if (!a->L || cycle.number == 0 || a->cycle != cycle.number) continue;
        a->lastCycleUsed = a->cycleUsed;
        const Nanos counted = a->stoppedForTime ? std::min(a->cycleUsed, a->recent) : a->cycleUsed;
        a->recent += (counted - a->recent) / 4;
        a->stoppedForTime = false;
        a->want = std::min(kCycleBudgetNs, std::max(floor, a->recent));
    }
    cycle.entryShare = evenEntryShare(writers);
    const Nanos level = reserveLevel();
    cycle.reserved = 0;
    // What a script pays back is time of this cycle nobody runs in.
    cycle.repaid = 0;
    for (ScriptAccount* a = openAccounts; a; a = a->next) {
        if (a->want <= 0) continue;
        const Nanos want = std::min(a->want, level);
        const Nanos pay = std::min(a->debt, want);
        a->debt -= pay;
        a->reserve = want - pay;
        cycle.reserved += a->reserve;
        cycle.repaid += pay;
    }
    // Keys the game sends are the game's.
    if (openAccounts) {
        for (auto it = stateMap.begin(); it != stateMap.end(); ++it)
            if (!stateMap.isScriptEntry(it)) keyOwners.claim(it->first, StateKeyOwners::kGameOwner, cyclesStarted, true);
    }
    cycle.number = ++cycleNumbers;
    cycle.used = 0;
    cycle.open = true;
}

void scriptCycleEnd() {
    const scriptdoor::Hold held;
    if (!onCycleThread()) return;
    disarmRunTimer(timerSlot);
    cycle.open = false;
}

std::chrono::nanoseconds scriptCycleUsed() {
    const scriptdoor::Hold held;
    return std::chrono::nanoseconds(isCycleThread() ? cycle.used : 0);
}

std::chrono::nanoseconds scriptCycleForgiven() { return std::chrono::nanoseconds(forgivenNs); }

std::chrono::nanoseconds scriptCycleDebt() {
    const scriptdoor::Hold held;
    Nanos owed = 0;
    for (const ScriptAccount* a = openAccounts; a; a = a->next) owed += a->debt;
    return std::chrono::nanoseconds(owed);
}

uint64_t scriptCycleNumber() { return onCycleThread() ? cycle.number : ++cycleNumbers; }

void scriptChargeBudget(lua_State* L, double instructions) {
    if (!run.active) return;
    if (addWork(instructions)) raiseTimeout(L);
    // Dear work must fit the time left before it starts: the timer can only
    // stop the run once it is back in Lua.
    if (!fitsTimeLeft(instructions)) raiseTimeout(L);
}

double scriptRunWork() { return run.active ? run.work : 0.0; }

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

bool scriptStateEntryAllowed(size_t limit, size_t added) {
    ScriptAccount* a = stateWriter();
    if (a->host) return true;
    a->stateTry = cyclesStarted;
    if (added >= limit) return false;
    // A cycle keeps the shares it started with; a run outside one counts
    // the writers as they are.
    const bool inCycle = run.procedure && onCycleThread() && run.epoch == cycle.number;
    size_t share = cycle.entryShare;
    if (!inCycle) {
        size_t writers = 0;
        for (const ScriptAccount* o = openAccounts; o; o = o->next) writers += writesState(o) ? 1 : 0;
        share = evenEntryShare(writers);
    }
    auto keeps = [&](const ScriptAccount* o) {
        return o->L && o->ranEpoch != run.epoch && (inCycle ? o->sharedCycle == cyclesStarted : writesState(o));
    };
    if (keeps(a) && a->stateEntries < share) return true;
    // Past its own: only while the others' kept entries stay free.
    size_t kept = 0;
    for (const ScriptAccount* o = openAccounts; o; o = o->next) {
        if (o == a || !keeps(o)) continue;
        const size_t taken = o->stateEpoch == run.epoch ? o->stateEntries : 0;
        if (taken < share) kept += share - taken;
    }
    if (added + 1 + kept <= limit) return true;
    a->stateRefused = true;
    return false;
}

namespace {
const char* ownerName(uint64_t id) {
    if (id == StateKeyOwners::kGameOwner) return "the game";
    for (const ScriptAccount* o = openAccounts; o; o = o->next)
        if (ownerId(o) == id) return o->name.empty() ? "another script" : o->name.c_str();
    return "another script";
}

// Notes the account's first refused key: the key, shown safely, and why.
// Later refusals cost nothing.
void noteKeyRefusal(ScriptAccount* a, std::string_view key, std::initializer_list<const char*> why) {
    if (!a->keyRefusal.empty()) return;
    std::string& text = a->keyRefusal;
    text = '\'';
    for (char c : key.substr(0, kStateScriptMaxKey))
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    text += "'";
    for (const char* part : why) text += part;
}
}  // namespace

static_assert(kScriptOwnedKeys == kStateMapScriptLimit);

namespace {

ScriptAccount* accountOf(uint64_t id) {
    for (ScriptAccount* o = openAccounts; o; o = o->next)
        if (ownerId(o) == id) return o;
    return nullptr;
}

void loseKey(uint64_t id) {
    if (ScriptAccount* o = accountOf(id); o && o->ownedKeys > 0) --o->ownedKeys;
}

// Notes that `a`'s writes of `key` are refused while `other` writes it too,
// for the indicator list; nothing when it is noted already.
void noteContest(ScriptAccount* a, std::string_view key, uint64_t other) {
    const char* name = ownerName(other);
    if (a->contestKey == key && a->contestWith == name) return;
    a->contestKey = key;
    a->contestWith = name;
    a->contestChanged = true;
}

// A key of the writer's own once more: its contest note goes.
void clearContest(ScriptAccount* a, std::string_view key) {
    if (a->contestKey.empty() || a->contestKey != key) return;
    a->contestKey.clear();
    a->contestWith.clear();
    a->contestChanged = true;
}

// Room for a key `a` does not own yet: below its cap, and in the owner
// table (a full table gives up a key of the script that owns the most, when
// `a` owns less than an even share of it).
bool roomForKey(ScriptAccount* a, std::string_view key, bool* claimed) {
    *claimed = false;
    if (a->ownedKeys >= kScriptOwnedKeys) {
        noteKeyRefusal(a, key, {": the script owns all the keys it may"});
        return false;
    }
    if (keyOwners.size() < StateKeyOwners::kCapacity) return true;
    uint64_t staleOwner = 0, staleRival = 0;
    if (keyOwners.owner(key) == StateKeyOwners::kNoOwner &&
        keyOwners.claim(key, ownerId(a), cyclesStarted, false, &staleOwner, &staleRival)) {
        loseKey(staleOwner);
        loseKey(staleRival);
        *claimed = true;
        return true;
    }
    size_t owners = a->ownedKeys == 0 ? 1 : 0;
    ScriptAccount* most = nullptr;
    for (ScriptAccount* o = openAccounts; o; o = o->next) {
        if (o->ownedKeys == 0) continue;
        ++owners;
        if (!most || o->ownedKeys > most->ownedKeys) most = o;
    }
    const size_t share = StateKeyOwners::kCapacity / std::max<size_t>(1, owners);
    if (most && most != a && a->ownedKeys + 1 < share && most->ownedKeys > share && keyOwners.evictOne(ownerId(most))) {
        --most->ownedKeys;
        return true;
    }
    noteKeyRefusal(a, key, {": no room for more keys of scripts"});
    return false;
}

}  // namespace

StateKeyWrite scriptStateKeyCheck(std::string_view key) {
    ScriptAccount* a = run.active ? run.account : &hostAccount;
    if (a->host) return StateKeyWrite::Allowed;
    // Too long to be written at all.
    if (key.size() > kStateScriptMaxKey) return StateKeyWrite::Refused;
    const uint64_t me = ownerId(a);
    const uint64_t owner = keyOwners.owner(key);
    if (owner == me) {
        keyOwners.claim(key, me, cyclesStarted);
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (owner == StateKeyOwners::kGameOwner) {
        noteKeyRefusal(a, key, {" belongs to the game"});
        return StateKeyWrite::Refused;
    }
    if (owner == StateKeyOwners::kNoOwner) {
        // A key nobody owns is the writer's, or nobody may write it.
        bool claimed = false;
        if (!roomForKey(a, key, &claimed)) return StateKeyWrite::Refused;
        if (!claimed && !keyOwners.claim(key, me, cyclesStarted)) {
            noteKeyRefusal(a, key, {": no room for more keys of scripts"});
            return StateKeyWrite::Refused;
        }
        ++a->ownedKeys;
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (owner == StateKeyOwners::kContested) {
        // Contested while both sides write it: once one has not for a few
        // seconds, the other owns it again.
        uint64_t other = 0;
        if (keyOwners.contestWrite(key, me, cyclesStarted, kScriptKeyQuietCycles, &other)) {
            loseKey(other);
            clearContest(a, key);
            return StateKeyWrite::Allowed;
        }
        if (other == StateKeyOwners::kNoOwner) {
            uint64_t first = 0, second = 0;
            keyOwners.contestants(key, first, second);
            noteKeyRefusal(a, key, {" is written by ", ownerName(first), " and ", ownerName(second)});
            return StateKeyWrite::Refused;
        }
        noteContest(a, key, other);
        return StateKeyWrite::Refused;
    }
    // Another script's. One that has not written it for a few seconds
    // gives it up; else neither may write it while both do.
    if (keyOwners.quietFor(key, cyclesStarted) >= kScriptKeyQuietCycles) {
        if (a->ownedKeys >= kScriptOwnedKeys) {
            noteKeyRefusal(a, key, {": the script owns all the keys it may"});
            return StateKeyWrite::Refused;
        }
        keyOwners.giveTo(key, me, cyclesStarted);
        loseKey(owner);
        ++a->ownedKeys;
        clearContest(a, key);
        return StateKeyWrite::Allowed;
    }
    if (a->ownedKeys >= kScriptOwnedKeys) {
        noteKeyRefusal(a, key, {": the script owns all the keys it may"});
        return StateKeyWrite::Refused;
    }
    keyOwners.contest(key, me, cyclesStarted);
    ++a->ownedKeys;
    noteContest(a, key, owner);
    if (ScriptAccount* o = accountOf(owner)) noteContest(o, key, me);
    if (keyOwners.firstContest(key)) {
        std::string shown;
        for (char c : key.substr(0, kStateScriptMaxKey))
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        logPrintf("WARNING: LUA: state key '%s' is written by both %s and %s: neither is shown while both write it\n",
                  shown.c_str(), ownerName(owner), ownerName(me));
    }
    return StateKeyWrite::Contested;
}

void scriptStateEntryAdded() { ++stateWriter()->stateEntries; }

bool scriptTakeStateRefusal(ScriptAccount* a) {
    if (!a || !a->stateRefused || a->stateRefusalTold) return false;
    a->stateRefusalTold = true;
    return true;
}

bool scriptTakeContestNote(ScriptAccount* a, std::string& note) {
    if (!a || !a->contestChanged) return false;
    a->contestChanged = false;
    note.clear();
    if (!a->contestWith.empty()) note = "contested with " + a->contestWith;
    return true;
}

bool scriptTakeKeyRefusal(ScriptAccount* a, std::string& text) {
    if (!a || a->keyRefusal.empty() || a->keyRefusalTold) return false;
    a->keyRefusalTold = true;
    text = a->keyRefusal;
    return true;
}

ScriptAccount* scriptOpenAccount() {
    const scriptdoor::Hold held;
    if (!engineOpen) return nullptr;
    auto* a = new ScriptAccount;
    if (!openStateFor(a)) {
        delete a;
        return nullptr;
    }
    a->opened = cyclesStarted;
    a->ranEpoch = UINT64_MAX;
    a->next = openAccounts;
    if (openAccounts) openAccounts->prev = a;
    openAccounts = a;
    return a;
}

void scriptCloseAccount(ScriptAccount* a) {
    if (!a) return;
    const scriptdoor::Hold held;
    closeState(a);
    if (a->prev)
        a->prev->next = a->next;
    else
        openAccounts = a->next;
    if (a->next) a->next->prev = a->prev;
    if (a->cycle != cycle.number) cycle.reserved -= a->reserve;
    delete a;
}

lua_State* scriptAccountState(const ScriptAccount* a) { return a ? a->L : nullptr; }

void scriptDropState(ScriptAccount* a) {
    const scriptdoor::Hold held;
    if (a) closeState(a);
}

void scriptNameAccount(ScriptAccount* a, const std::string& name, ScriptDropped dropped, void* owner) {
    if (!a) return;
    const scriptdoor::Hold held;
    a->name = name;
    a->dropped = dropped;
    a->owner = owner;
}

const std::string& scriptDropReason(const ScriptAccount* a) {
    static const std::string none;
    return a ? a->dropReason : none;
}

void scriptCheckStack(lua_State* L) {
    if (!run.active) return;
    // Deep call chains are refused by their depth as well, which does not
    // hang on how large the frames of this build are.
    lua_Debug ar;
    const uintptr_t here = frameAddress();
    if ((here < run.stackTop && run.stackTop - here > kScriptStackUse) || lua_getstack(L, kScriptCallDepth, &ar))
        luaL_error(L, "library calls nested too deep");
}

namespace {
// The account whose state `L` is: the allocator's user data.
ScriptAccount* accountOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<ScriptAccount*>(ud);
}
}  // namespace

bool scriptChargeObject(lua_State* L, size_t bytes) {
    ScriptAccount* a = accountOf(L);
    if (!a || !admit(a, bytes)) {
        if (a) refuseMemory(a);
        return false;
    }
    a->bytes += bytes;
    memoryUsed += bytes;
    if (run.active && run.account == a) run.work += static_cast<double>(bytes) / kBytesPerUnit;
    return true;
}

void scriptReleaseObject(lua_State* L, size_t bytes) {
    ScriptAccount* a = accountOf(L);
    if (!a) return;
    a->bytes -= std::min(bytes, a->bytes);
    memoryUsed -= std::min(bytes, memoryUsed);
}

size_t scriptMemoryUsed() {
    const scriptdoor::Hold held;
    return memoryUsed;
}

size_t scriptAccountMemory(const ScriptAccount* a) {
    const scriptdoor::Hold held;
    return a ? a->bytes : 0;
}

#pragma once
// The script engine as an object: what the functions of ScriptEngine.h act
// on. app/ makes one at start and ends it at shutdown (test, fuzz and
// benchmark programs make one before main); the functions reach the one made
// last that still lives. Its parts, one file each:
//
//   ScriptEngine.cpp       the object, opening and closing it, and the
//                          functions of ScriptEngine.h calling into it
//   ScriptStates.cpp       the Lua states and the accounts that own them
//   ScriptRun.cpp          a protected run: its budget, the count hook, the
//                          run timer's expiry, charges of library work
//   ScriptClock.cpp        the thread CPU clock, the run timer, the limits
//   ScriptCycleBudget.cpp  the CPU budget of a cycle and the scripts' reserves
//   ScriptMemory.cpp       memory accounts: caps, the total, the allocator
//   ScriptKeys.cpp         state entries and state key owners of scripts
//
// Every member is used with the lock held (ScriptDoor.h), but the run
// fields the run timer's signal handler reads.
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <pthread.h>

#include "core/Lock.h"
#include "core/StateMap.h"
#include "scripting/MemoryTrimmer.h"
#include "scripting/ScriptAccount.h"
#include "scripting/ScriptClock.h"
#include "scripting/ScriptEngine.h"

struct lua_Debug;

// The lock of the states: a plain mutex the outermost hold on a thread
// takes; a hold nested in it on the same thread only counts (ScriptDoor.h
// names the paths that nest).
class ScriptLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        // Only this thread stores its own id, so a stale read is never it.
        if (holder_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        holder_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ != 0) return;
        holder_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    Mutex<LockRank::Script> mutex_;
    std::atomic<std::thread::id> holder_{};
    unsigned depth_ = 0;
};

class ScriptEngine {
public:
    // Becomes the engine the functions of ScriptEngine.h act on, closed
    // until open().
    ScriptEngine();
    // Closes its states; accounts still held become accounts of no engine.
    // The engine made before it, if it lives, is the one acted on again.
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // The engine acted on; null when none lives.
    static ScriptEngine* current() { return current_; }
    // The lock of the states (ScriptDoor.h).
    ScriptLock& lock() { return lock_; }

    // --- states (ScriptStates.cpp, ScriptEngine.cpp)
    bool open();
    bool close();
    bool running() const { return engineOpen; }
    lua_State* hostState() const { return engineOpen ? hostAccount.L : nullptr; }
    uint64_t stateGeneration() const { return generation; }
    ScriptAccount* openAccount();
    void closeAccount(ScriptAccount* a);
    void dropState(ScriptAccount* a);
    void nameAccount(ScriptAccount* a, const std::string& name, ScriptDropped dropped, void* owner);

    // --- runs (ScriptRun.cpp)
    int protectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind,
                      ScriptAccount* account, scriptclock::Nanos sliceLimit = 0);
    void chargeBudget(lua_State* L, double instructions);
    double runWork() const { return run.active ? run.work : 0.0; }
    double priceWorkForTests(double ns) {
        const Held held(lock_);
        return std::exchange(nsPerUnit, ns);
    }
    ScriptStop lastStop() const { return lastStop_; }
    void checkTime(lua_State* L);
    void checkStack(lua_State* L);

    // --- cycle budget (ScriptCycleBudget.cpp)
    void cycleStart();
    void cycleEnd();
    uint64_t cycleNumber() { return onCycleThread() ? cycle.number : ++cycleNumbers; }
    scriptclock::Nanos cycleUsed();
    scriptclock::Nanos cycleDebt();
    scriptclock::Nanos cycleForgiven() const { return forgivenNs; }

    // --- state entries and keys (ScriptKeys.cpp)
    bool stateEntryAllowed(size_t limit, size_t added);
    StateKeyWrite stateKeyCheck(std::string_view key);
    void stateEntryAdded();

    // --- memory (ScriptMemory.cpp)
    bool chargeObject(ScriptAccount* a, size_t bytes);
    void releaseObject(ScriptAccount* a, size_t bytes);
    size_t memoryHeld();

private:
    using Nanos = scriptclock::Nanos;
    using Held = std::lock_guard<ScriptLock>;
    // Allocation adds one budget unit per this many bytes.
    static constexpr size_t kBytesPerUnit = 1024;

    // What a run stopped at its time owes besides its overrun: this many
    // times its CPU time, paid out of its next reserves.
    static constexpr Nanos kStopCharge = 3;
    // A busy machine makes a run's counted work dearer by less than this
    // many times what it costs on a quiet one: CPU time past that is work
    // the count does not see.
    static constexpr double kWorkCostMargin = 4.0;
    // A run whose counted work needs more CPU time than its limit on a busy
    // machine gets up to this many limits, the cycle's budget permitting.
    static constexpr int kScriptMaxStretch = 4;
    // Cycles between two forgiven overruns of one script (about a second).
    static constexpr uint64_t kForgiveCycles = 20;
    // Scripts that wrote state within this many cycles, or were opened within
    // them, keep a share of the state entries.
    static constexpr uint64_t kStateWriterCycles = 100;

    static uint64_t ownerId(const ScriptAccount* a) { return reinterpret_cast<uintptr_t>(a); }

    struct RunBudget {
        volatile bool active = false;
        volatile sig_atomic_t timeUp = 0;  // set by the run timer
        bool spent = false;
        bool memoryRefused = false;   // an allocation past the script's share failed
        bool procedure = false;       // counts against the cycle budget
        lua_State* L = nullptr;
        ScriptAccount* account = nullptr;
        uint64_t epoch = 0;          // the cycle number, or a number of its own
        double work = 0.0;
        double priced = 0.0;          // of `work`, what library functions charged
        double nextCheck = 0.0;
        Nanos wallStart = 0;
        Nanos startCpu = 0;
        Nanos limit = 0;             // CPU time the run may take
        Nanos deadline = 0;          // thread CPU time its time is up at
        const void* thread = nullptr;  // run timer slot of the thread it runs on
        uintptr_t stackTop = 0;      // frame of the run
    };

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
        Nanos floor = 0;      // the least reserve of each script in it
    };

    // states
    static int openState(lua_State* L);
    bool openStateFor(ScriptAccount* a);
    void closeState(ScriptAccount* a);
    void settleEvictions(const ScriptAccount* keep);
    void closeAllStates();

    // runs
    static void scriptTimeoutHook(lua_State* L, lua_Debug* ar);
    static void onRunTimer(int);
    static int messageHandler(lua_State* L);
    void timeoutHook(lua_State* L, lua_Debug* ar);
    [[noreturn]] void raiseTimeout(lua_State* L);
    // True when the run, at CPU time `now`, has used up its time.
    bool outOfTime(Nanos now) const { return now > run.deadline; }
    bool timeIsUp();
    bool addWork(double units);
    bool fitsTimeLeft(double units);
    void calibratePrice();
    Nanos workCost() const;

    // cycle budget
    bool isCycleThread() const { return cycle.set && pthread_equal(cycle.thread, pthread_self()); }
    // A cycle is under way on the calling thread: runs count against its budget.
    bool onCycleThread() const { return isCycleThread() && cycle.open; }
    Nanos cycleAllowance(ScriptAccount* a, bool* probation);
    void bill(ScriptAccount* a, Nanos used, Nanos limit, bool returned = false);
    Nanos reserveLevel();

    // memory
    static void* capAllocator(void* ud, void* ptr, size_t oldSize, size_t newSize);
    void* allocate(ScriptAccount* a, void* ptr, size_t oldSize, size_t newSize);
    void* makeInTime(void* ptr, size_t held, size_t newSize);
    void refuseMemory(ScriptAccount* a);
    size_t memoryShare();
    void evict(ScriptAccount* v, size_t share);
    bool admit(ScriptAccount* a, size_t grow);
    Nanos collectFor(ScriptAccount* a);

    // state entries and keys
    bool writesState(const ScriptAccount* a) const;
    static size_t evenEntryShare(size_t writers);
    ScriptAccount* stateWriter();
    const char* ownerName(uint64_t id) const;
    ScriptAccount* accountOf(uint64_t id);
    void loseKey(uint64_t id);
    void noteContest(ScriptAccount* a, std::string_view key, uint64_t other);
    bool roomForKey(ScriptAccount* a, std::string_view key, bool* claimed);

    static ScriptEngine* current_;
    ScriptEngine* previous_ = nullptr;
    ScriptLock lock_;

    // states
    bool engineOpen = false;
    uint64_t generation = 0;
    ScriptAccount hostAccount;  // the engine's own state
    ScriptAccount* openAccounts = nullptr;

    // runs and the cycle budget
    RunBudget run;
    ScriptStop lastStop_ = ScriptStop::Running;
    CycleBudget cycle;
    uint64_t cycleNumbers = 0;
    // Cycles started on the cycle thread: the clock of what scripts did lately.
    uint64_t cyclesStarted = 0;
    // CPU time forgiven so far.
    Nanos forgivenNs = 0;
    // CPU time one budget unit of library work takes, measured once on a
    // string copy, with a margin for a busy machine.
    double nsPerUnit = 0.0;
    // CPU time a step of counted Lua work (an instruction, or a KiB
    // allocated) takes, measured once on a loop that builds small tables:
    // the dearest work honest scripts do that the count sees.
    double nsPerStep = 0.0;

    // memory
    size_t memoryUsed = 0;  // all states together
    bool pendingEvictions = false;
    size_t closedSinceTrim = 0;
    MemoryTrimmer trimmer;

    // keys
    StateKeyOwners keyOwners;
};

#include "scripting/ScriptEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pthread.h>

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

// Budget of the run under way, in instructions: the count hook adds the
// instructions of each tick, library functions add what they are about to
// do, allocation adds one per kBytesPerUnit. The thread CPU clock is read
// at the start of a run, at every hook tick and each time the charged work
// passes another kCheckStep.
//
// A few instructions can be dear (a concatenation of long strings copies
// them), so the hook starts with a short tick and lengthens it while ticks
// are cheap, and shortens it again when one is not.
constexpr int kFirstHookStep = 16;
constexpr int kLongestHookStep = 1000;
constexpr double kCheckStep = 1000.0;
constexpr size_t kBytesPerUnit = 1024;
// Once a run is stopped, allocations this large fail, so a script that
// catches its errors cannot keep copying big strings between hook ticks.
constexpr size_t kRefusedAfterStop = 4096;

using Nanos = int64_t;
constexpr Nanos kRunLimitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptTimeLimit).count();
constexpr Nanos kCycleBudgetNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kScriptCycleBudget).count();
// A tick dearer than this is shortened; one cheaper than kCheapTick lengthened.
constexpr Nanos kTickTarget = 100000;
constexpr Nanos kCheapTick = 25000;

Nanos threadCpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return Nanos(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct RunBudget {
    bool active = false;
    bool spent = false;
    bool procedure = false;      // counts against the cycle budget
    double work = 0.0;
    double nextCheck = kCheckStep;
    int hookStep = kFirstHookStep;
    Nanos startCpu = 0;
    Nanos lastCpu = 0;           // last clock read
    uintptr_t stackTop = 0;      // frame of the run
} run;

// CPU time the procedure runs of this cycle took, on the thread that
// started it. A run counts up to its last clock read.
struct CycleBudget {
    bool set = false;
    pthread_t thread{};
    Nanos used = 0;
    bool spent = false;
} cycle;

bool onCycleThread() { return cycle.set && pthread_equal(cycle.thread, pthread_self()); }

// True when the run, at CPU time `now`, has used up its time or the cycle's.
bool outOfTime(Nanos now) {
    run.lastCpu = now;
    if (run.procedure && onCycleThread() && cycle.used + (now - run.startCpu) > kCycleBudgetNs) {
        cycle.spent = true;
        return true;
    }
    return now - run.startCpu > kRunLimitNs;
}

// Adds work; true when the run must stop.
bool addWork(double units) {
    run.work += units;
    if (run.spent || run.work >= kScriptInstructionLimit) return true;
    if (run.work >= run.nextCheck) {
        run.nextCheck = run.work + kCheckStep;
        return outOfTime(threadCpuNow());
    }
    return false;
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

void* capAllocator(void*, void* ptr, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        std::free(ptr);
        memoryUsed -= ptr ? oldSize : 0;
        return nullptr;
    }
    const size_t held = ptr ? oldSize : 0;
    if (newSize > held && memoryUsed - held + newSize > kScriptMemoryLimit) return nullptr;
    if (run.active && newSize > held) {
        const size_t grow = newSize - held;
        if (addWork(static_cast<double>(grow) / kBytesPerUnit)) run.spent = true;
        if (run.spent && grow >= kRefusedAfterStop) return nullptr;
    }
    void* p = std::realloc(ptr, newSize);
    if (p) memoryUsed = memoryUsed - held + newSize;
    return p;
}

int panicHandler(lua_State* L) {
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    logPrintf("ERROR: LUA: Unprotected error: %s\n", text);
    return 0;
}

void scriptTimeoutHook(lua_State* L, lua_Debug* ar);

// From here on every instruction raises, so a pcall in the script cannot
// keep running once the budget is gone.
[[noreturn]] void raiseTimeout(lua_State* L) {
    run.spent = true;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", kScriptTooLong);
    std::abort();  // luaL_error does not return
}

void scriptTimeoutHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    run.work += run.hookStep;
    if (run.spent || run.work >= kScriptInstructionLimit) raiseTimeout(L);
    const Nanos before = run.lastCpu;
    const Nanos now = threadCpuNow();
    if (outOfTime(now)) raiseTimeout(L);
    const Nanos tick = now - before;
    int step = run.hookStep;
    if (tick > kTickTarget)
        step = std::max<int>(1, static_cast<int>(static_cast<double>(step) * kTickTarget / static_cast<double>(tick)));
    else if (tick < kCheapTick)
        step = std::min(kLongestHookStep, step * 2);
    if (step != run.hookStep) {
        run.hookStep = step;
        lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, step);
    }
}

// Error text plus a traceback; a spent budget names itself whatever the
// script's own handlers made of the error.
int messageHandler(lua_State* L) {
    const char* text = nullptr;
    if (run.spent)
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

int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error, ScriptRun kind) {
    const int func = lua_gettop(L) - nargs;
    const bool procedure = kind == ScriptRun::Procedure;
    const Nanos startCpu = threadCpuNow();
    if (procedure && onCycleThread() && cycle.spent) {
        lua_settop(L, func - 1);
        if (error) *error = kScriptTooLong;
        return kScriptSkipped;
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
    lua_rawgeti(L, LUA_REGISTRYINDEX, scriptState->handlerRef);
    lua_insert(L, func);
    // No emergency collection in this Lua: make room before a run when the
    // cap is near.
    if (memoryUsed > kScriptMemoryLimit / 4 * 3) lua_gc(L, LUA_GCCOLLECT, 0);
    run = RunBudget{};
    run.active = true;
    run.procedure = procedure;
    run.stackTop = top;
    run.startCpu = run.lastCpu = startCpu;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, kFirstHookStep);
    int status = lua_pcall(L, nargs, nresults, func);
    lua_sethook(L, nullptr, 0, 0);
    run.active = false;
    if (procedure && onCycleThread()) cycle.used += run.lastCpu - run.startCpu;
    if (status != 0) {
        if (run.spent) status = kScriptStopped;
        if (error) {
            if (run.spent && lua_type(L, -1) != LUA_TSTRING)
                *error = kScriptTooLong;
            else if (run.spent && std::strncmp(lua_tostring(L, -1), kScriptTooLong, std::strlen(kScriptTooLong)) != 0)
                *error = kScriptTooLong;
            else
                *error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        }
        lua_pop(L, 1);
    }
    lua_remove(L, func);
    run.spent = false;
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

void scriptCycleStart() {
    cycle.set = true;
    cycle.thread = pthread_self();
    cycle.used = 0;
    cycle.spent = false;
}

void scriptChargeBudget(lua_State* L, double instructions) {
    if (run.active && addWork(instructions)) raiseTimeout(L);
}

void scriptCheckStack(lua_State* L) {
    if (!run.active) return;
    const uintptr_t here = frameAddress();
    if (here < run.stackTop && run.stackTop - here > kScriptStackUse)
        luaL_error(L, "library calls nested too deep");
}

size_t scriptMemoryUsed() { return memoryUsed; }

#pragma once
// The one Lua state every custom indicator script runs in. Scripts are
// outside input: the state runs without the JIT compiler (so the instruction
// count hook always fires), with a memory cap in its allocator, and only the
// libraries a script environment copies from are opened; their functions
// that work in C are bounded (ScriptLibrary.cpp). Runs are limited in
// instructions and in thread CPU time. Every use of the state happens with
// globalMutex held (or during start-up).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

// Opens the state (a running one is closed and replaced). Always true.
bool initScriptEngine();
// Closes the state; nothing when it is closed. Always true.
bool shutdownScriptEngine();
bool scriptEngineRunning();

// The open state, or null.
lua_State* scriptLuaState();
// Changes on every open and close; Lua references made under one state are
// released only while the same state is open.
uint64_t scriptStateGeneration();

inline constexpr size_t kScriptErrorTextSize = 1024;
inline constexpr int kScriptInstructionLimit = 100000;
// Thread CPU time one run may take, whatever its instructions cost.
inline constexpr std::chrono::milliseconds kScriptTimeLimit{10};
// Thread CPU time the procedure runs of one telemetry cycle may take together.
inline constexpr std::chrono::milliseconds kScriptCycleBudget{20};
// C stack that script code (library calls that call back into Lua) may use
// below the frame of the run.
inline constexpr size_t kScriptStackUse = size_t(256) << 10;
inline constexpr size_t kScriptMemoryLimit = size_t(32) << 20;
inline constexpr const char* kScriptTooLong = "the function takes too long to execute";

// Text of the most recent script failure.
extern char scriptErrorText[kScriptErrorTextSize];
// First procedure failure since the main window last showed it: the same
// string the main window shows as the pending script error.
extern std::string& firstScriptError;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void setScriptErrorText(const char* fmt, ...);
// Keeps scriptErrorText as the first failure unless one is waiting.
void noteFirstScriptError();
// Moves the waiting first failure into `out`; false when there is none.
bool takeFirstScriptError(std::string& out);

// Results of scriptProtectedCall besides the Lua statuses.
// The run was stopped: it spent its instructions or CPU time, or the cycle's.
inline constexpr int kScriptStopped = 100;
// A procedure run was not started: this cycle's budget is spent.
inline constexpr int kScriptSkipped = 101;

enum class ScriptRun {
    Load,       // a script's top level: its own limits only
    Procedure,  // a bound procedure: also the cycle budget, on the cycle's thread
};

// Calls the function below `nargs` arguments on the stack as a protected
// call with the message handler and a fresh budget. 0 leaves `nresults`
// results (LUA_MULTRET: all) where the function was; otherwise the function
// and arguments are gone, the status is a Lua error status, kScriptStopped
// or kScriptSkipped, and the error text (with a traceback for runtime
// errors) is in *error.
int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error,
                        ScriptRun kind = ScriptRun::Load);

// Starts a new cycle budget for the procedure runs on the calling thread.
void scriptCycleStart();

// Counts work a library function is about to do without running
// instructions against the running budget; raises the time-out error once
// the budget (instructions or CPU time) is spent.
void scriptChargeBudget(lua_State* L, double instructions);
// Raises an error when script code is nested so deep in library calls that
// call back into Lua that it would use more than kScriptStackUse of C stack.
void scriptCheckStack(lua_State* L);

// Puts the bounded string, table and base functions into the open state's
// libraries. Protected context.
void installBoundedLibrary(lua_State* L);

// Memory the state holds now, in bytes.
size_t scriptMemoryUsed();

#pragma once
// The Lua states custom indicator scripts run in: one of the host's own and
// one for each script. Scripts are outside input: a state runs without the
// JIT compiler (so the instruction count hook always fires), with a memory
// cap in its allocator, and only the libraries a script environment copies
// from are opened; their functions that work in C are bounded
// (ScriptLibrary.cpp). Runs are limited in instructions and in thread CPU
// time. Every use of a state happens with the script lock held
// (scripting/ScriptDoor.h): the functions below that may run under it take
// the holder's token (ScriptHeld); the others take the lock themselves.
//
// Each script has an account: its own state, so everything it allocates,
// interns or collects is its own, its share of a cycle's CPU budget and of
// the state entries scripts may add. What one script does is charged to
// it, so only it is stopped for it.
//
// The functions below act on the engine object app/ makes at start and ends
// at shutdown (ScriptEngineCore.h, which lists the files of its parts); with
// none, they answer as a closed engine does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ScriptHeld.h"

struct lua_State;

// Opens the state (a running one is closed and replaced). Always true.
bool initScriptEngine();
// Closes the state; nothing when it is closed. Always true.
bool shutdownScriptEngine();
bool scriptEngineRunning();

// The host's own state, or null while the engine is closed.
lua_State* scriptLuaState();
// Changes on every open and close; Lua references made under one state are
// released only while the same state is open.
uint64_t scriptStateGeneration();

inline constexpr size_t kScriptErrorTextSize = 1024;
inline constexpr int kScriptInstructionLimit = 100000;
// Thread CPU time one run may take, whatever its instructions cost.
inline constexpr std::chrono::milliseconds kScriptTimeLimit{10};
// Thread CPU time a script's top level may take: it runs once, when the
// script is loaded, so a busy machine's stall (page faults, reclaim) must
// not cost an honest script its place; the instruction limit stays.
inline constexpr std::chrono::milliseconds kScriptLoadTimeLimit{100};
// Thread CPU time of the first try of a top level (a slice): scripts that
// fit it load at once, the others run whole later, so a slow top level
// cannot keep a quick one waiting.
inline constexpr std::chrono::milliseconds kScriptLoadSliceLimit{10};
// Thread CPU time compiling a script's source may take: it runs once, when
// the script is loaded, on a state of its own without the script lock.
inline constexpr std::chrono::milliseconds kScriptCompileTimeLimit{250};
// Thread CPU time the procedure runs of one telemetry cycle may take together.
inline constexpr std::chrono::milliseconds kScriptCycleBudget{20};
// Test programs only: the time limits above (and a script's least reserve
// of a cycle) become `factor` times the program's, so a test that is not
// about them never meets them on a loaded machine; the instruction limit
// stays. 1 gives back the program's own. Not thread-safe: call it between
// runs.
void scriptWidenTimeLimitsForTests(int factor);
int scriptTimeLimitFactor();
// Test programs only: library work and allocation priced at `nsPerUnit` of
// CPU time a unit instead of what was measured at start (as a busy machine
// makes work dearer than that); returns the price before.
double scriptPriceWorkForTests(double nsPerUnit);
// C stack that script code (library calls that call back into Lua) may use
// below the frame of the run.
inline constexpr size_t kScriptStackUse = size_t(256) << 10;
// Lua call levels below which such library calls are refused.
inline constexpr int kScriptCallDepth = 64;
// Memory one script may hold after a collection, whatever its neighbours
// hold.
inline constexpr size_t kScriptMemoryLimit = size_t(8) << 20;
// Memory all states may hold together. When it is reached the script
// furthest above its share (the total divided among the scripts that hold
// memory, at most kScriptMemoryLimit) is dropped at once; recent growth
// only breaks ties.
inline constexpr size_t kScriptMemoryTotal = size_t(64) << 20;
// State entries kept for each script that writes state in a cycle until it
// has run: this many, or an even share of all scripts' entries when they
// would not fit.
inline constexpr size_t kScriptStateEntries = 8;
// State keys one script may own: as many as scripts may add in a cycle.
inline constexpr size_t kScriptOwnedKeys = 128;
// Cycles a side of a state key contest may leave the key unwritten before
// the other side owns it again (about three seconds).
inline constexpr uint64_t kScriptKeyQuietCycles = 60;
inline constexpr const char* kScriptTooLong = "the function takes too long to execute";
inline constexpr const char* kScriptCompileTooLong = "the script takes too long to compile";

// Text of the most recent script failure.
extern char scriptErrorText[kScriptErrorTextSize];
// First procedure failure since the main window last showed it: the same
// string the main window shows as the pending script error.
extern std::string& firstScriptError;

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void setScriptErrorText(ScriptHeld held, const char* fmt, ...);
// Keeps scriptErrorText as the first failure unless one is waiting.
void noteFirstScriptError(ScriptHeld held);
// Moves the waiting first failure into `out`; false when there is none.
bool takeFirstScriptError(std::string& out);

// A script's account and its own state. Opened when a script is registered
// (null when the engine is closed or the state cannot be made) and closed
// when its record goes (never under the lock).
struct ScriptAccount;
ScriptAccount* scriptOpenAccount(ScriptHeld held);
ScriptAccount* scriptOpenAccount();
void scriptCloseAccount(ScriptAccount* account);
// The account's state; null once it was dropped or the engine closed.
lua_State* scriptAccountState(const ScriptAccount* account);
// Closes the account's state, giving back all it held, and frees its
// state keys.
void scriptDropState(ScriptHeld held, ScriptAccount* account);
void scriptDropState(ScriptAccount* account);
// Names the account's script (its path) for the engine's log lines, and
// what to call, with `owner` and the reason, when the engine closes its
// state on its own (at the memory total), under the lock. The call must not
// throw.
using ScriptDropped = void (*)(ScriptHeld held, void* owner, const char* reason);
void scriptNameAccount(ScriptHeld held, ScriptAccount* account, const std::string& name, ScriptDropped dropped,
                       void* owner);
// Why the engine chose the account at the memory total; empty when it did
// not.
const std::string& scriptDropReason(const ScriptAccount* account);

// Results of scriptProtectedCall besides the Lua statuses.
// The run was stopped: it spent its instructions or CPU time, or the cycle's.
inline constexpr int kScriptStopped = 100;
// A procedure run was not started: this cycle's budget is spent.
inline constexpr int kScriptSkipped = 101;
// A run was not started: the memory total chose the script.
inline constexpr int kScriptOverShare = 102;
// A procedure run was stopped at its time, which the cycle cut below the
// run limit for the others: not the script's fault, whatever its earlier
// runs did.
inline constexpr int kScriptHeldBack = 103;
// A top level tried in a slice was stopped at the slice's time, not for its
// instructions: it may still fit its whole limit.
inline constexpr int kScriptSliceSpent = 104;
// Compiling was stopped at its time (scriptCompile).
inline constexpr int kScriptCompileSpent = 105;
inline constexpr const char* kScriptOverShareText =
    "not enough memory for all scripts (this script holds the most above its share)";

enum class ScriptRun {
    Load,       // a script's top level: its own limits only
    LoadSlice,  // a top level's first try: kScriptLoadSliceLimit
    Procedure,  // a bound procedure: also the cycle budget, on the cycle's thread
    Init,       // a script's init_proc: kScriptTimeLimit of its own, never the cycle's budget
};

// Calls the function below `nargs` arguments on the stack as a protected
// call with the message handler and a fresh budget. 0 leaves `nresults`
// results (LUA_MULTRET: all) where the function was; otherwise the function
// and arguments are gone, the status is a Lua error status, kScriptStopped,
// kScriptHeldBack, kScriptSliceSpent or kScriptSkipped, and the error text
// (with a traceback for runtime errors, cut to kScriptErrorTextSize) is in
// *error. A top level (Load) has kScriptLoadTimeLimit, its slice
// `sliceLimit` (zero: kScriptLoadSliceLimit), a procedure kScriptTimeLimit.
// The run is charged to `account` (null: the host's own account). A run
// that ends well after its time was up counts as stopped.
int scriptProtectedCall(ScriptHeld held, lua_State* L, int nargs, int nresults, std::string* error,
                        ScriptRun kind = ScriptRun::Load, ScriptAccount* account = nullptr,
                        std::chrono::nanoseconds sliceLimit = {});
// The same, taking the lock for the run.
int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error,
                        ScriptRun kind = ScriptRun::Load, ScriptAccount* account = nullptr,
                        std::chrono::nanoseconds sliceLimit = {});

// Compiles the text chunk `text` named `name` on a state of its own,
// without the script lock, for at most `limit` of the thread's CPU time
// (zero: kScriptCompileTimeLimit). 0 with the chunk's bytecode in
// `bytecode` (for luaL_loadbufferx, mode "b"); else a Lua status or
// kScriptCompileSpent, with the reason in `error`.
int scriptCompile(const std::string& text, const std::string& name, std::chrono::nanoseconds limit,
                  std::string& bytecode, std::string& error);

// A run stopped at its time (its own, or the probation's) owes the run's
// time again, which its script pays out of its next reserves (not running
// until it has). When the run's counted work does not explain that time
// even on a busy machine, it owes it a few times over and puts its script
// on probation for kScriptProbationCycles: its runs may take no more than
// twice what it used lately (at least the least reserve) until it has run
// that long without such a stop. So a script that now and then runs into
// its time costs its whole limit once, not at every turn. No stop at a
// time counts towards dropping a procedure: only its counted work does.
inline constexpr uint64_t kScriptProbationCycles = 100;

// Starts a new cycle budget for the procedure runs on the calling thread.
// Each script that tried to run in the last cycle keeps a reserve of this
// one until it runs, after what it used lately (not more; a cycle in
// which a run of it was stopped at its time adds nothing):
// scripts that use little keep little, and a run may take what is left
// besides the reserves of those after it. When the reserves would not fit
// the budget, those that want the most are cut to an even level. No
// script can take the whole budget from those after it; a run that went
// past its time pays for it out of its script's next reserves (a run that
// returned by itself is forgiven once in a while: the host slowed it).
// Once the budget is spent no run starts. Scripts the memory
// total chose are closed here at the latest.
void scriptCycleStart();
// Ends the procedure runs of the cycle on the calling thread; the run timer
// they share is put away until the next run. Runs on the thread until the
// next start belong to no cycle: their own limits only.
void scriptCycleEnd();
// Number of the cycle under way on this thread; elsewhere a new number for
// every call. Runs with the same number belong to one cycle.
uint64_t scriptCycleNumber();
// CPU time the procedure runs of this thread's cycle were billed: the one
// under way, else the last one; zero on a thread that started none.
std::chrono::nanoseconds scriptCycleUsed();
// CPU time runs took past their limits that their scripts have not paid
// back yet.
std::chrono::nanoseconds scriptCycleDebt();
// CPU time runs that returned by themselves took past their limits and
// were forgiven (no debt), since the program started.
std::chrono::nanoseconds scriptCycleForgiven();

// True when the running script may add one more state entry, `added` of
// the `limit` entries scripts may add in a cycle being taken. Each script
// that wrote state lately keeps its share (kScriptStateEntries, or
// limit / such scripts when less) until it has run in the cycle; past its
// share a script adds only while those kept for the others stay free.
bool scriptStateEntryAllowed(size_t limit, size_t added);
// Whether the running script may write a state key. A key nobody owns
// becomes the writer's (while it owns fewer than kScriptOwnedKeys and the
// owner table has room: a full table gives up a key of the script that
// owns the most to one that owns less than an even share; else it is
// refused). A key of the game is refused. A key another script owns
// becomes contested (logged once per key, naming both): both are refused
// while both write it, and the value written this cycle must go
// (Contested), so no row shows either's value as the other's. Once one
// side has not written it for a few seconds, or its state is closed, the
// other owns it again; an owner that left its key unwritten that long
// gives it to the next writer.
enum class StateKeyWrite { Allowed, Refused, Contested };
StateKeyWrite scriptStateKeyCheck(std::string_view key);
// Counts an entry the running script added.
void scriptStateEntryAdded();
// True once per account, after an entry past its share was refused.
bool scriptTakeStateRefusal(ScriptAccount* account);
// True when the account's contest note changed: "contested with <script>"
// in `note` after it lost a key to a contest, empty once it owns that key
// again.
bool scriptTakeContestNote(ScriptAccount* account, std::string& note);
// True once per account, after a write to a key was refused; the key and
// why in `text`.
bool scriptTakeKeyRefusal(ScriptAccount* account, std::string& text);

// Why the last run on the calling thread's engine that was stopped ended:
// its instructions (counted work: the same on any machine), its own time,
// the short time of a script on probation, or a time the cycle cut for the
// others.
enum class ScriptStop { Running, Work, Time, Probation, HeldBack };
ScriptStop scriptLastStop();

// Counts work a library function is about to do without running
// instructions against the running budget; raises the time-out error once
// the budget (instructions or CPU time) is spent, or when the work, priced
// in CPU time, would not fit the run's time left.
void scriptChargeBudget(lua_State* L, double instructions);
// Work charged to the run under way so far, in instructions (the hook's
// ticks, library prices, allocations); 0 outside a run.
double scriptRunWork();
// Raises the time-out error when the run's time is up; library functions
// call it after work they could not charge beforehand.
void scriptCheckTime(lua_State* L);
// Raises an error when script code is nested so deep in library calls that
// call back into Lua that it would use more than kScriptStackUse of C stack.
void scriptCheckStack(lua_State* L);

// Puts the bounded string, table and base functions into the open state's
// libraries. Protected context.
void installBoundedLibrary(lua_State* L);

// C++ objects a script makes (its hotkeys) are held for its state: their
// bytes are charged to the account of `L` as its own blocks are, against
// its cap and the total. False, with the run stopped as out of memory,
// when they do not fit. The release gives them back when the object goes.
bool scriptChargeObject(lua_State* L, size_t bytes);
void scriptReleaseObject(lua_State* L, size_t bytes);

// Memory all states hold now, in bytes.
size_t scriptMemoryUsed();
// Memory the account's state holds now, in bytes.
size_t scriptAccountMemory(const ScriptAccount* account);

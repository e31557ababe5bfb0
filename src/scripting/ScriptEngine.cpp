#include "scripting/ScriptEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Budget of the run under way. The hook fires every kHookStep instructions
// and also checks the clock: a run that raises errors in a loop spends far
// more time per instruction than plain code.
constexpr int kHookStep = 1000;
double charged = 0.0;
int executed = 0;
std::chrono::steady_clock::time_point deadline;
bool budgetSpent = false;

void* capAllocator(void*, void* ptr, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        std::free(ptr);
        memoryUsed -= ptr ? oldSize : 0;
        return nullptr;
    }
    const size_t held = ptr ? oldSize : 0;
    if (newSize > held && memoryUsed - held + newSize > kScriptMemoryLimit) return nullptr;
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
    budgetSpent = true;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", kScriptTooLong);
    std::abort();  // luaL_error does not return
}

void scriptTimeoutHook(lua_State* L, lua_Debug* ar) {
    if (ar->event != LUA_HOOKCOUNT) return;
    executed += kHookStep;
    if (budgetSpent || executed >= kScriptInstructionLimit || std::chrono::steady_clock::now() > deadline)
        raiseTimeout(L);
}

// Error text plus a traceback; a spent budget names itself whatever the
// script's own handlers made of the error.
int messageHandler(lua_State* L) {
    const char* text = nullptr;
    if (budgetSpent)
        text = kScriptTooLong;
    else if (lua_type(L, 1) == LUA_TSTRING)
        text = lua_tostring(L, 1);
    else
        text = "(error object is not a string)";
    luaL_traceback(L, L, text, 1);
    return 1;
}

// --- library guards ---------------------------------------------------------
// Library functions that loop in C are charged against the instruction
// budget by their worst case, since the count hook cannot stop them.

// Pattern matching backtracks: a subject of n bytes and q repeat items can
// take about n^(q+1) steps.
double patternCost(size_t subject, const char* pat, size_t patLen) {
    int repeats = 0;
    for (size_t i = 0; i < patLen; ++i) {
        if (pat[i] == '%') {
            ++i;
            continue;
        }
        if (pat[i] == '*' || pat[i] == '+' || pat[i] == '-' || pat[i] == '?') ++repeats;
    }
    const double n = static_cast<double>(subject) + 1.0;
    return std::pow(n, std::min(repeats, 8) + 1);
}

constexpr double kStepsPerInstruction = 10.0;

int guardedPattern(lua_State* L) {
    size_t subject = 0, patLen = 0;
    if (lua_type(L, 1) == LUA_TSTRING) lua_tolstring(L, 1, &subject);
    const char* pat = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &patLen) : "";
    scriptChargeBudget(L, patternCost(subject, pat, patLen) / kStepsPerInstruction);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int guardedSort(lua_State* L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        const double n = static_cast<double>(lua_objlen(L, 1)) + 1.0;
        scriptChargeBudget(L, n * std::log2(n + 1.0));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void wrapLibraryFunction(lua_State* L, const char* lib, const char* name, lua_CFunction guard) {
    lua_getglobal(L, lib);
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, guard, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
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

    for (const char* name : {"find", "match", "gmatch", "gsub"})
        wrapLibraryFunction(L, LUA_STRLIBNAME, name, guardedPattern);
    wrapLibraryFunction(L, LUA_TABLIBNAME, "sort", guardedSort);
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

int scriptProtectedCall(lua_State* L, int nargs, int nresults, std::string* error) {
    const int func = lua_gettop(L) - nargs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, scriptState->handlerRef);
    lua_insert(L, func);
    // No emergency collection in this Lua: make room before a run when the
    // cap is near.
    if (memoryUsed > kScriptMemoryLimit / 4 * 3) lua_gc(L, LUA_GCCOLLECT, 0);
    charged = 0.0;
    executed = 0;
    budgetSpent = false;
    deadline = std::chrono::steady_clock::now() + kScriptTimeLimit;
    lua_sethook(L, scriptTimeoutHook, LUA_MASKCOUNT, kHookStep);
    const int status = lua_pcall(L, nargs, nresults, func);
    lua_sethook(L, nullptr, 0, 0);
    if (status != 0) {
        if (error) {
            if (budgetSpent && lua_type(L, -1) != LUA_TSTRING)
                *error = kScriptTooLong;
            else if (status == LUA_ERRERR && budgetSpent)
                *error = kScriptTooLong;
            else
                *error = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        }
        lua_pop(L, 1);
    }
    lua_remove(L, func);
    budgetSpent = false;
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

void scriptChargeBudget(lua_State* L, double instructions) {
    charged += instructions;
    if (charged > kScriptInstructionLimit) raiseTimeout(L);
}

size_t scriptMemoryUsed() { return memoryUsed; }

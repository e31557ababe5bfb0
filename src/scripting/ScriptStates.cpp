// The Lua states of the engine and the accounts that own them: opening a
// state with the bounded libraries, closing it, and the accounts' list.
#include <cstring>

#include "core/Log.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngineCore.h"

namespace {

// Collector settings of script states: a new cycle starts as soon as the
// last one ends, and it keeps well ahead of the allocations, so garbage
// stays a fraction of what a script holds.
constexpr int kCollectorPause = 100;
constexpr int kCollectorStep = 400;

int panicHandler(lua_State* L) {
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    logPrintf("ERROR: LUA: Unprotected error: %s\n", text);
    return 0;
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

}  // namespace

// Everything that allocates runs here, inside a protected call.
int ScriptEngine::openState(lua_State* L) {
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

void ScriptEngine::closeState(ScriptAccount* a) {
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
void ScriptEngine::settleEvictions(Held held, const ScriptAccount* keep) {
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
            a->dropped(held, a->owner, a->dropReason.c_str());
        else
            logPrintf("ERROR: LUA: %s: %s\n", a->name.c_str(), a->dropReason.c_str());
    }
}

// Gives `a` a state of its own with the libraries; false when it cannot.
bool ScriptEngine::openStateFor(ScriptAccount* a) {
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

void ScriptEngine::closeAllStates() {
    for (ScriptAccount* a = openAccounts; a; a = a->next) closeState(a);
    closeState(&hostAccount);
    keyOwners.clear();
    pendingEvictions = false;
}

ScriptAccount* ScriptEngine::openAccount(Held) {
    if (!engineOpen) return nullptr;
    auto* a = new ScriptAccount;
    a->engine = this;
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

void ScriptEngine::closeAccount(Held, ScriptAccount* a) {
    closeState(a);
    if (a->prev)
        a->prev->next = a->next;
    else
        openAccounts = a->next;
    if (a->next) a->next->prev = a->prev;
    if (a->cycle != cycle.number) cycle.reserved -= a->reserve;
    delete a;
}

void ScriptEngine::dropState(Held, ScriptAccount* a) {
    closeState(a);
}

void ScriptEngine::nameAccount(Held, ScriptAccount* a, const std::string& name, ScriptDropped dropped, void* owner) {
    a->name = name;
    a->dropped = dropped;
    a->owner = owner;
}

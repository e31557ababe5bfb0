#pragma once
// The small binding the scripting code uses on the Lua C API.
//
// Rules: host functions called from Lua are wrapped in hostFunction<>, so a
// C++ exception never crosses a Lua frame; it becomes a Lua error raised
// after the C++ frame has ended. There is no catch (...) in the barrier:
// Lua's own errors unwind through it untouched. Host code outside a Lua call
// uses only calls that cannot raise (raw reads, numbers, existing strings),
// or runs inside lua_cpcall.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "core/Util.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

namespace lua {

// Raised by host functions for a wrong argument; becomes a Lua error.
struct ArgError : std::exception {
    char text[160];
    explicit ArgError(const char* fn, const char* what) {
        std::snprintf(text, sizeof text, "%s: %s", fn, what);
    }
    const char* what() const noexcept override { return text; }
};

template <int (*Fn)(lua_State*)>
int hostFunction(lua_State* L) {
    char text[256];
    try {
        return Fn(L);
    } catch (const std::exception& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
    }
    return luaL_error(L, "%s", text);
}

inline bool isString(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }

// The string at idx; empty for any other type (numbers are not converted).
inline std::string_view view(lua_State* L, int idx) {
    if (!isString(L, idx)) return {};
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return {s, n};
}

// What a script hands the host is cut where it crosses, before any host
// work: the string at idx cut to its longest start of at most `max` bytes
// that ends on a whole UTF-8 character; empty for other types.
inline std::string_view crossing(lua_State* L, int idx, size_t max) { return Util::utf8Prefix(view(L, idx), max); }

// A whole number that fits a 32-bit integer.
inline bool isWholeNumber(lua_Number x) {
    return x >= -2147483648.0 && x <= 2147483647.0 && x == std::floor(x);
}

// Raw field of the table at idx, pushed. Interns the name: protected
// context only.
inline void rawField(lua_State* L, int idx, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, idx < 0 && idx > LUA_REGISTRYINDEX ? idx - 1 : idx);
}

}  // namespace lua

struct lua_script_t;

// Set up in the state by ScriptApi.cpp: the hotkey object's metatable.
void registerScriptBindings(lua_State* L);
// Puts the script API into the environment table at `env`; the option
// functions are bound to `script`. Protected context.
void addScriptApi(lua_State* L, int env, lua_script_t* script);

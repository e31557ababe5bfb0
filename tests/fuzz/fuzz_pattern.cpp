// The bounded pattern functions of the script state against the library's
// own, call for call: both give the same results, or both fail with the same
// message. A call that the run's budget stops is not compared (the library's
// own has no budget); everything that finishes must agree.
//
// Input: call kind, third and fourth argument picks, subject and pattern
// lengths, then the subject, the pattern and the replacement bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

namespace {

enum Call : uint8_t { Find, FindPlain, Match, Gmatch, GsubText, GsubTable, GsubFunction, kCalls };

const char* const kNames[] = {"find", "find", "match", "gmatch", "gsub", "gsub", "gsub"};

// Replacements that cover every kind of value a table or function gives.
const char* const kReplacers =
    "return {a = 'A', b = false, c = 5, d = {}, ['1'] = 'one', [1] = 'first', [2] = true},\n"
    "  function(c, ...)\n"
    "    if c == 'a' then return nil elseif c == 'b' then return false elseif c == 'c' then return 7\n"
    "    elseif c == 'd' then return {} end\n"
    "    local t = {c, ...} t[#t + 1] = select('#', ...) return table.concat(t, '|')\n"
    "  end\n";

struct Side {
    lua_State* L = nullptr;
    bool ours = false;
    int table = LUA_NOREF;
    int function = LUA_NOREF;
};

void makeReplacers(Side& s) {
    if (luaL_loadstring(s.L, kReplacers) != 0 || lua_pcall(s.L, 0, 2, 0) != 0) std::abort();
    s.function = luaL_ref(s.L, LUA_REGISTRYINDEX);
    s.table = luaL_ref(s.L, LUA_REGISTRYINDEX);
}

Side& reference() {
    static Side side = [] {
        Side s;
        s.L = luaL_newstate();
        luaL_openlibs(s.L);
        makeReplacers(s);
        return s;
    }();
    return side;
}

Side& ours() {
    static Side side = [] {
        fuzzsupport::quietLog();
        initScriptEngine();
        Side s;
        s.L = scriptLuaState();
        s.ours = true;
        if (!s.L) std::abort();
        makeReplacers(s);
        return s;
    }();
    return side;
}

// Start positions and counts: the ends and past them, the 32-bit edges,
// fractions, NaN, infinities, a numeric string and small numbers.
void pushNumber(lua_State* L, uint8_t pick, size_t len) {
    const double n = static_cast<double>(len);
    switch (pick % 16) {
    case 0: lua_pushnil(L); return;
    case 1: lua_pushnumber(L, n + 1); return;
    case 2: lua_pushnumber(L, n + 2 + pick / 16); return;
    case 3: lua_pushnumber(L, -n); return;
    case 4: lua_pushnumber(L, -n - 1 - pick / 16); return;
    case 5: lua_pushnumber(L, 2147483648.0); return;
    case 6: lua_pushnumber(L, -2147483649.0); return;
    case 7: lua_pushnumber(L, 4294967296.0 + pick / 16); return;
    case 8: lua_pushnumber(L, 1.5 + pick / 16); return;
    case 9: lua_pushnumber(L, -0.5 - pick / 16); return;
    case 10: lua_pushnumber(L, std::nan("")); return;
    case 11: lua_pushnumber(L, pick & 0x10 ? HUGE_VAL : -HUGE_VAL); return;
    case 12: lua_pushstring(L, pick & 0x10 ? "2" : " 0x3 "); return;
    case 13: lua_pushnumber(L, 9.3e18); return;
    default: lua_pushnumber(L, static_cast<double>(pick / 16) - 4.0); return;
    }
}

// The values from `from` to the top, one line each.
std::string describe(lua_State* L, int from) {
    std::string out;
    for (int i = from; i <= lua_gettop(L); ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNUMBER: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "number %.17g", lua_tonumber(L, i));
            out += buf;
            break;
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, i, &len);
            out += "string '" + std::string(s, len) + "'";
            break;
        }
        case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? "true" : "false"; break;
        default: out += lua_typename(L, lua_type(L, i)); break;
        }
        out += '\n';
    }
    return out;
}

struct Outcome {
    bool stopped = false;  // our budget ran out: nothing to compare
    std::string text;
};

// Calls the function below `nargs` arguments; the results (or the error)
// described, the stack left as it was below the function.
Outcome call(Side& s, int nargs) {
    const int base = lua_gettop(s.L) - nargs - 1;
    Outcome o;
    std::string error;
    const int status = s.ours ? scriptProtectedCall(s.L, nargs, LUA_MULTRET, &error)
                              : lua_pcall(s.L, nargs, LUA_MULTRET, 0);
    if (status == 0) {
        o.text = describe(s.L, base + 1);
    } else {
        if (!s.ours) error = lua_tostring(s.L, -1) ? lua_tostring(s.L, -1) : "";
        // Our runs add a traceback.
        const size_t trace = error.find("\nstack traceback:");
        if (trace != std::string::npos) error.resize(trace);
        o.stopped = status == kScriptStopped || error == kScriptTooLong;
        o.text = "error " + error;
    }
    lua_settop(s.L, base);
    return o;
}

struct Input {
    Call kind;
    uint8_t third, fourth;
    std::string subject, pattern, replacement;
};

// The whole exchange of one input on one side: for gmatch every step of the
// iteration (at most eight).
Outcome run(Side& s, const Input& in) {
    lua_State* L = s.L;
    lua_getglobal(L, "string");
    lua_getfield(L, -1, kNames[in.kind]);
    lua_remove(L, -2);
    lua_pushlstring(L, in.subject.data(), in.subject.size());
    lua_pushlstring(L, in.pattern.data(), in.pattern.size());
    int nargs = 2;
    switch (in.kind) {
    case Find:
    case Match:
        pushNumber(L, in.third, in.subject.size());
        nargs = 3;
        break;
    case FindPlain:
        pushNumber(L, in.third, in.subject.size());
        lua_pushboolean(L, 1);
        nargs = 4;
        break;
    case Gmatch: break;
    default:
        if (in.kind == GsubText)
            lua_pushlstring(L, in.replacement.data(), in.replacement.size());
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, in.kind == GsubTable ? s.table : s.function);
        pushNumber(L, in.fourth, in.subject.size());
        nargs = 4;
        break;
    }
    if (in.kind != Gmatch) return call(s, nargs);

    const int base = lua_gettop(L) - 3;
    Outcome all = call(s, nargs);  // the iterator's creation
    if (all.stopped || all.text.rfind("error", 0) == 0) return all;
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "gmatch");
    lua_remove(L, -2);
    lua_pushlstring(L, in.subject.data(), in.subject.size());
    lua_pushlstring(L, in.pattern.data(), in.pattern.size());
    if ((s.ours ? scriptProtectedCall(L, 2, 1, nullptr) : lua_pcall(L, 2, 1, 0)) != 0) std::abort();
    for (int i = 0; i < 8; ++i) {
        lua_pushvalue(L, -1);
        const Outcome step = call(s, 0);
        all.stopped = all.stopped || step.stopped;
        all.text += "-- " + step.text;
        if (step.stopped || step.text.empty() || step.text.rfind("nil", 0) == 0 || step.text.rfind("error", 0) == 0)
            break;
    }
    lua_settop(L, base);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    Input in;
    in.kind = static_cast<Call>(data[0] % kCalls);
    in.third = data[1];
    in.fourth = data[2];
    size_t at = 5;
    const size_t subjectLen = std::min<size_t>(data[3] % 48, size - at);
    in.subject.assign(reinterpret_cast<const char*>(data + at), subjectLen);
    at += subjectLen;
    const size_t patternLen = std::min<size_t>(data[4] % 32, size - at);
    in.pattern.assign(reinterpret_cast<const char*>(data + at), patternLen);
    at += patternLen;
    in.replacement.assign(reinterpret_cast<const char*>(data + at), std::min<size_t>(size - at, 16));

    const Outcome mine = run(ours(), in);
    if (mine.stopped) return 0;
    const Outcome theirs = run(reference(), in);
    if (mine.text != theirs.text) {
        std::fprintf(stderr, "string.%s differs\nsubject '%s'\npattern '%s'\nours:\n%s\nlibrary:\n%s\n",
                     kNames[in.kind], in.subject.c_str(), in.pattern.c_str(), mine.text.c_str(),
                     theirs.text.c_str());
        std::abort();
    }
    return 0;
}

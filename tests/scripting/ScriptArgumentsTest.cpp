// Library calls with extreme numbers in each numeric argument. Where the
// runtime answers at once the bounded functions give exactly its answer;
// where it would loop in C for seconds the call is refused with a
// catchable error or stopped by its price. No call reaches the runtime
// with more work than it was charged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ScriptFixture.h"
#include "scripting/LuaBind.h"

namespace {

struct Extreme {
    const char* text;
    double value;
};

const Extreme kExtremes[] = {
    {"0", 0.0},
    {"-0", -0.0},
    {"1", 1.0},
    {"-1", -1.0},
    {"2^31", 2147483648.0},
    {"-2^31", -2147483648.0},
    {"2^53", 9007199254740992.0},
    {"-2^53", -9007199254740992.0},
    {"1/0", INFINITY},
    {"-1/0", -INFINITY},
    {"0/0", NAN},
    {"1e10", 1e10},
};

// The number as the runtime reads a 32-bit argument.
int64_t asInt32(double x) {
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int64_t>(x);
}

// A call with '#' for each numeric argument; `plain` holds the value each
// keeps while another takes the extremes. `slow` tells, from the numbers,
// whether the runtime itself would spend seconds on it (then it is not
// asked); the table `t` holds 10, 20, 30.
struct Template {
    const char* call;
    std::vector<Extreme> plain;
    std::function<bool(const std::vector<double>&)> slow;
};

// Work the runtime does for a call of a function priced before it runs,
// in budget units, from the arguments as the runtime reads them; -1 for a
// function not watched.
double runtimeWork(lua_State* L, const std::string& name) {
    const int n = lua_gettop(L);
    auto optInt = [&](int idx, int64_t fallback, int64_t& out) {
        if (idx > n || lua_isnil(L, idx)) {
            out = fallback;
            return true;
        }
        if (!lua_isnumber(L, idx)) return false;
        out = asInt32(lua_tonumber(L, idx));
        return true;
    };
    if (name == "insert") {
        if (n != 3 || !lua_istable(L, 1) || !lua_isnumber(L, 2)) return 0.0;
        const auto len = static_cast<int64_t>(lua_objlen(L, 1));
        return static_cast<double>(std::max<int64_t>(0, len + 1 - asInt32(lua_tonumber(L, 2))));
    }
    if (name == "unpack" || name == "concat") {
        const int at = name == "unpack" ? 2 : 3;
        int64_t first = 0, last = 0;
        if (!lua_istable(L, 1) || !optInt(at, 1, first) ||
            !optInt(at + 1, static_cast<int64_t>(lua_objlen(L, 1)), last) || first > last)
            return 0.0;
        if (name == "unpack") return last - first < 8000 ? static_cast<double>(last - first + 1) : 0.0;
        // concat stops at the first entry missing.
        double entries = 0.0;
        for (int64_t i = first; i <= last && entries < 1e6; ++i, entries += 1.0) {
            lua_rawgeti(L, 1, static_cast<int>(i));
            const bool missing = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (missing) break;
        }
        return entries;
    }
    if (name == "byte") {
        int64_t start = 0, stop = 0;
        if (!lua_isstring(L, 1) || !optInt(2, 1, start) || !optInt(3, start, stop)) return 0.0;
        const auto len = static_cast<int64_t>(lua_objlen(L, 1));
        if (stop < 0) stop += len + 1;
        if (start < 0) start += len + 1;
        start = std::max<int64_t>(start, 1);
        stop = std::min(stop, len);
        return stop >= start && stop - start < 8000 ? static_cast<double>(stop - start + 1) : 0.0;
    }
    return -1.0;
}

std::vector<std::string> spyFindings;

// Stands in for the runtime's function under a bounded one: the work it
// is handed must have been charged to the run already, and unbounded work
// never goes on to the runtime.
int spy(lua_State* L) {
    const std::string name = lua_tostring(L, lua_upvalueindex(2));
    const double work = runtimeWork(L, name);
    const double charged = scriptRunWork();
    if (work > charged + 1.0)
        spyFindings.push_back(name + ": work " + std::to_string(work) + " reached the runtime, charged " +
                              std::to_string(charged));
    if (work > 1e6) return luaL_error(L, "unpriced work");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Puts the spy between the bounded function `lib.name` and the runtime's.
void watch(lua_State* L, const char* lib, const char* name) {
    if (lib) {
        lua_getglobal(L, lib);
        lua_getfield(L, -1, name);
        lua_remove(L, -2);
    } else {
        lua_getglobal(L, name);
    }
    ASSERT_TRUE(lua_getupvalue(L, -1, 1)) << name;
    lua_pushstring(L, name);
    lua_pushcclosure(L, spy, 2);
    ASSERT_TRUE(lua_setupvalue(L, -2, 1)) << name;
    lua_pop(L, 1);
}

// Runs `expr` with `t` = {10, 20, 30}: "ok" or "error", the results or the
// error, then t[-1] to t[4]. The call is no tail call, so errors carry the
// function's name and position as they would in a script.
std::string program(const std::string& expr) {
    return "local t = {10, 20, 30}\n"
           "local function pack(...) return {n = select('#', ...), ...} end\n"
           "local ok, r = pcall(function() local r = pack(" + expr + ") return r end)\n"
           "local out = {ok and 'ok' or 'error'}\n"
           "if ok then\n"
           "  for i = 1, r.n do\n"
           "    local v = r[i]\n"
           "    out[#out + 1] = type(v) == 'string' and string.format('%q', v) or type(v) == 'table' and 'table' or tostring(v)\n"
           "  end\n"
           "else\n"
           "  out[#out + 1] = tostring(r)\n"
           "end\n"
           "for i = -1, 4 do out[#out + 1] = tostring(t[i]) end\n"
           "return table.concat(out, ',')\n";
}

bool never(const std::vector<double>&) { return false; }

}  // namespace

TEST_F(ScriptTest, ExtremeArgumentsAgreeWithTheRuntimeOrAreRefused) {
    const Template templates[] = {
        // 2^31 moves in one C loop for a position read as INT32_MIN.
        {"table.insert(t, #, 'v')", {{"2", 2}},
         [](const std::vector<double>& a) { return 4 - asInt32(a[0]) > 1000000; }},
        {"table.insert(t, #)", {{"2", 2}}, never},
        {"table.remove(t, #)", {{"2", 2}}, never},
        {"table.concat(t, ',', #, #)", {{"1", 1}, {"3", 3}}, never},
        {"table.concat(t, ',', #)", {{"2", 2}}, never},
        {"table.concat(t, #)", {{"','", 0}}, never},
        {"table.sort(t, #)", {{"nil", 0}}, never},
        {"table.maxn({[#] = 1})", {{"5", 5}}, never},
        // Written in Lua in the runtime: a long range runs under the hook.
        {"table.move(t, #, #, #)", {{"1", 1}, {"3", 3}, {"2", 2}},
         [](const std::vector<double>& a) { return a[1] - a[0] > 1000000; }},
        {"unpack(t, #, #)", {{"1", 1}, {"3", 3}}, never},
        {"unpack(t, #)", {{"2", 2}}, never},
        {"select(#, 'a', 'b')", {{"1", 1}}, never},
        {"string.rep('ab', #, ',')", {{"3", 3}}, never},
        {"string.rep('', #)", {{"3", 3}}, never},
        {"string.rep('x', #)", {{"3", 3}}, never},
        {"string.rep('ab', 3, #)", {{"0", 0}}, never},
        {"string.sub('abc', #, #)", {{"1", 1}, {"2", 2}}, never},
        {"string.byte('abc', #, #)", {{"1", 1}, {"3", 3}}, never},
        {"string.char(#, #)", {{"65", 65}, {"66", 66}}, never},
        {"string.format('%d|%5.1f|%x|%c|%s|%g|%q', #, #, #, #, #, #, #)",
         {{"1", 1}, {"1", 1}, {"1", 1}, {"65", 65}, {"1", 1}, {"1", 1}, {"1", 1}}, never},
        {"string.find('abcb', 'b', #)", {{"1", 1}}, never},
        {"string.find('abcb', 'b', #, true)", {{"1", 1}}, never},
        {"string.match('abc', '()', #)", {{"1", 1}}, never},
        {"string.gsub('aaa', 'a', 'b', #)", {{"2", 2}}, never},
        {"string.upper(#)", {{"1", 1}}, never},
        {"string.reverse(#)", {{"1", 1}}, never},
        {"tostring(#)", {{"1", 1}}, never},
        {"tonumber(#)", {{"1", 1}}, never},
        {"tonumber('10', #)", {{"16", 16}}, never},
        {"math.fmod(#, #)", {{"7", 7}, {"3", 3}}, never},
        {"math.ldexp(#, #)", {{"1", 1}, {"3", 3}}, never},
        {"math.floor(#)", {{"1", 1}}, never},
    };
    lua_State* library = luaL_newstate();
    luaL_openlibs(library);
    lua_State* L = scriptLuaState();
    {
        watch(L, LUA_TABLIBNAME, "insert");
        watch(L, LUA_TABLIBNAME, "concat");
        watch(L, nullptr, "unpack");
        watch(L, LUA_STRLIBNAME, "byte");
    }
    spyFindings.clear();
    int asked = 0, refused = 0;
    for (const Template& tpl : templates) {
        for (size_t slot = 0; slot < tpl.plain.size(); ++slot) {
            for (const Extreme& x : kExtremes) {
                std::string expr;
                std::vector<double> values;
                size_t arg = 0;
                for (const char* c = tpl.call; *c; ++c) {
                    if (*c != '#') {
                        expr += *c;
                        continue;
                    }
                    const Extreme& v = arg == slot ? x : tpl.plain[arg];
                    expr += std::string("(") + v.text + ")";
                    values.push_back(v.value);
                    ++arg;
                }
                SCOPED_TRACE(expr);
                const std::string code = program(expr);
                ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
                std::string error;
                const int status = scriptProtectedCall(L, 0, 1, &error);
                if (tpl.slow(values)) {
                    // Refused with an error the script can catch, or stopped
                    // by its price; never done.
                    ++refused;
                    if (status == 0) {
                        EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("error,", 0), 0u) << lua_tostring(L, -1);
                        lua_pop(L, 1);
                    } else {
                        EXPECT_EQ(status, kScriptStopped) << error;
                        EXPECT_NE(error.find(kScriptTooLong), std::string::npos) << error;
                    }
                    continue;
                }
                ++asked;
                ASSERT_EQ(luaL_loadstring(library, code.c_str()), 0) << lua_tostring(library, -1);
                ASSERT_EQ(lua_pcall(library, 0, 1, 0), 0) << lua_tostring(library, -1);
                const std::string expected = lua_tostring(library, -1);
                lua_pop(library, 1);
                ASSERT_EQ(status, 0) << error;
                EXPECT_EQ(lua_tostring(L, -1), expected);
                lua_pop(L, 1);
            }
        }
    }
    lua_close(library);
    EXPECT_TRUE(spyFindings.empty()) << spyFindings.front();
    // Both kinds were met: the table covers what it claims to.
    EXPECT_GT(asked, 300);
    EXPECT_GE(refused, 8);
}

// The bounded sort is the runtime's, step for step: the same order for
// ties under a comparator, the same errors. An input built to make it
// quadratic is stopped by its comparisons, counted as they are made.
TEST_F(ScriptTest, SortAgreesWithTheRuntimeAndCountsItsComparisons) {
    const char* const cases[] = {
        // Records with few distinct keys: the order of ties shows the steps.
        "local r, x = {}, seed for i = 1, (seed * 7) % 61 do x = (x * 1103515245 + 12345) % 2147483648 "
        "r[i] = {k = x % 5, id = i} end table.sort(r, function(a, b) return a.k < b.k end) "
        "local o = {} for i = 1, #r do o[i] = r[i].id end return table.concat(o, ' ')",
        "local r, x = {}, seed for i = 1, (seed * 5) % 40 do x = (x * 1103515245 + 12345) % 2147483648 "
        "r[i] = x % 9 end table.sort(r) return table.concat(r, ' ')",
        "local r, x = {}, seed for i = 1, (seed * 3) % 30 do x = (x * 1103515245 + 12345) % 2147483648 "
        "r[i] = tostring(x % 13) end table.sort(r, function(a, b) return a > b end) return table.concat(r, ' ')",
        "local r = {} for i = 1, seed % 20 + 3 do r[i] = i end table.sort(r, function() return true end)",
        "local r = {} for i = 1, seed % 20 + 3 do r[i] = i % 4 end table.sort(r, function(a, b) return a <= b end) "
        "return table.concat(r, ' ')",
        "table.sort({1, 'a', 2})",
        "table.sort({{}, {}})",
        "table.sort(5)",
    };
    lua_State* library = luaL_newstate();
    luaL_openlibs(library);
    for (const char* body : cases) {
        for (int seed = 1; seed <= 40; ++seed) {
            const std::string code = "local seed = " + std::to_string(seed) + "\nlocal ok, r = pcall(function() " +
                                     body + " end)\nreturn tostring(ok) .. ': ' .. tostring(r)";
            SCOPED_TRACE(code);
            expectSameAsLibrary(library, code);
        }
    }

    // 3,000 numbers in the order that makes each pivot the least but one:
    // some 2.3 million comparisons where n log n is 35,000.
    const char* const killer =
        "local n = 3000 local gas, solid, candidate, val = n + 1, 0, nil, {}\n"
        "local idx = {} for i = 1, n do val[i] = gas idx[i] = i end\n"
        "table.sort(idx, function(a, b)\n"
        "  if val[a] == gas and val[b] == gas then\n"
        "    solid = solid + 1 if a == candidate then val[a] = solid else val[b] = solid end\n"
        "  end\n"
        "  if val[a] == gas then candidate = a elseif val[b] == gas then candidate = b end\n"
        "  return val[a] < val[b]\n"
        "end)\n"
        "local count = 0 local copy = {} for i = 1, n do copy[i] = val[i] end\n"
        "table.sort(copy, function(a, b) count = count + 1 return a < b end)\n"
        "return table.concat(val, ','), count";
    ASSERT_EQ(luaL_loadstring(library, killer), 0) << lua_tostring(library, -1);
    ASSERT_EQ(lua_pcall(library, 0, 2, 0), 0) << lua_tostring(library, -1);
    const std::string data = lua_tostring(library, -2);
    EXPECT_GT(lua_tonumber(library, -1), 2e6);
    lua_close(library);
    const std::string code = "local data = {" + data + "} table.sort(data) return data[1]";
    lua_State* L = scriptLuaState();
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
    std::string error;
    EXPECT_EQ(scriptProtectedCall(L, 0, 1, &error), kScriptStopped) << error;
    EXPECT_NE(error.find(kScriptTooLong), std::string::npos) << error;
}

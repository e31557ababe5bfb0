// What a script hands the host (results, texts, errors, option
// declarations) is cut where it crosses, so no host work runs over more of
// it than a row, a field or a log line can hold.
#include <algorithm>
#include <string>
#include <variant>

#include "ScriptFixture.h"
#include "indicators/Option.h"
#include "scripting/ScriptOptions.h"

namespace {

// A Lua expression, built once at a script's top level: one letter and
// about a million combining marks (U+0301), then a letter the row would
// show were the text walked whole.
const char* const kMarkFlood = "('a' .. ('\\204\\129'):rep(500000) .. 'b')";

}  // namespace

// A text result is read only as far as its slot can use: the marks a
// letter may not keep are left out without walking past four times the
// slot's bytes.
TEST_F(ScriptTest, ReturnedTextsAreReadOnlyAsFarAsTheRowUses) {
    const std::string acute = "\xCC\x81";
    const std::string shown = "a" + acute + acute + acute + acute;
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"value procedure", std::string("local t = ") + kMarkFlood + "\nfunction value_proc(v) return t end"},
        {"text procedure", std::string("local t = ") + kMarkFlood +
                               "\nfunction value_proc(v) return v end\nfunction value_str_proc(v) return t end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.script), "");
        update();
        EXPECT_TRUE(rt().available);
        EXPECT_EQ(text(), shown);
    }
}

// An error of a megabyte reaches the host as much as an error line holds.
TEST_F(ScriptTest, ErrorTextsAreCutWhereTheyCross) {
    lua_State* L = scriptLuaState();
    ASSERT_EQ(luaL_loadstring(L, "error(('x'):rep(2^20), 0)"), 0);
    std::string error;
    ASSERT_EQ(scriptProtectedCall(L, 0, 0, &error), LUA_ERRRUN);
    EXPECT_EQ(error.substr(0, 16), std::string(16, 'x'));
    EXPECT_LE(error.size(), kScriptErrorTextSize);
    EXPECT_EQ(lua_gettop(L), 0);
}

namespace {

// Bytes of every text the declaration left in the host: names, keys,
// choices and string values.
size_t declaredBytes(const Indicator::OptionGroup& g) {
    size_t n = g.name.size();
    for (const auto& item : g.items)
        if (const auto* child = std::get_if<Indicator::OptionGroup>(&item)) n += declaredBytes(*child);
    return n;
}

size_t declaredBytes(const Indicator::Options& o) {
    size_t n = declaredBytes(o.layout);
    for (const script::Option& opt : o.scriptOptions) {
        n += opt.key.size();
        if (const auto* name = std::get_if<std::string>(&opt.name)) n += name->size();
        if (const auto* value = std::get_if<std::string>(&opt.value)) n += value->size();
        if (opt.extra)
            for (const std::string& choice : opt.extra->choices) n += choice.size();
    }
    return n;
}

size_t countGroups(const Indicator::OptionGroup& g) {
    size_t n = 0;
    for (const auto& item : g.items)
        if (const auto* child = std::get_if<Indicator::OptionGroup>(&item)) n += 1 + countGroups(*child);
    return n;
}

size_t lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

// Reads the declaration `code` returns (run in the host's state, where no
// limit stops it from building 100,000 entries) as a script's is read; the
// log lines come back.
std::string readDeclaration(const std::string& code, Indicator::Options& out) {
    lua_State* L = scriptLuaState();
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_setfield(L, LUA_REGISTRYINDEX, "declaration");
    testing::internal::CaptureStderr();
    const int status = lua_cpcall(
        L,
        [](lua_State* S) {
            auto* target = static_cast<Indicator::Options*>(lua_touserdata(S, 1));
            lua_getfield(S, LUA_REGISTRYINDEX, "declaration");
            try {
                parseScriptOptions(S, lua_gettop(S), *target, "pack/update.lua");
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            return 0;
        },
        &out);
    EXPECT_EQ(status, 0);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "declaration");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

// Every crossing of a declaration, driven with a 1 MiB string and with
// 100,000 entries: the host keeps at most its bound, and the declaration
// logs a few lines whatever it holds.
TEST_F(ScriptTest, OptionDeclarationsAreCutWhereTheyCross) {
    const std::string big = "local big = ('n'):rep(2^20)\n";
    const std::string many = "local t = {}\nfor i = 1, 100000 do t[i] = ";
    const struct {
        const char* name;
        std::string code;
        size_t options;      // options taken
        size_t groups;       // groups taken, at most
        const char* logged;  // a line the declaration logs, or ""
    } cases[] = {
        {"300 group names of 1 MiB", big + "local t = {}\nfor i = 1, 300 do t[i] = {name = big, {key = 'k' .. i, "
                                           "name = 'K', value = 1}} end\nreturn t",
         16, 16, "Too many options 16 >= 16"},
        {"2,000 group names of 1 MiB", big + "local t = {}\nfor i = 1, 2000 do t[i] = {name = big} end\n"
                                             "t[2001] = {key = 'k', name = 'K', value = 1}\nreturn t",
         0, 32, "more than 32 options and groups, the rest are left out"},
        {"100,000 groups", many + "{name = 'g'} end\nreturn t", 0, 32, "more than 32 options and groups"},
        {"100,000 groups within a group", many + "{name = 'g'} end\nt.name = 'outer'\nreturn {t}", 0, 32,
         "more than 32 options and groups"},
        {"a root title of 1 MiB", big + "return {name = big, {key = 'k', name = 'K', value = 1}}", 1, 0, ""},
        {"an option name of 1 MiB", big + "return {{key = 'k', name = big, value = 1}}", 1, 0, ""},
        {"a list name of 1 MiB", big + "return {{key = 'k', name = {big, big}, type = 'radio'}}", 1, 0, ""},
        {"a key of 1 MiB", big + "return {{key = big, name = 'K', value = 1}}", 1, 0, "key is too long"},
        {"a type of 1 MiB", big + "return {{key = 'k', name = 'K', type = big, value = 1}}", 0, 0,
         "Invalid Value Type"},
        {"a text value of 1 MiB", big + "return {{key = 'k', name = 'K', value = big}}", 1, 0, ""},
        {"choices of 1 MiB", big + "return {{key = 'k', name = 'K', type = 'combo', options = {big, big}}}", 1, 0,
         ""},
        {"100,000 choices", many + "'c' end\nreturn {{key = 'k', name = 'K', type = 'combo', options = t}}", 1, 0,
         "more than 256 choices"},
        {"100,000 bad choices", many + "5 end\nreturn {{key = 'k', name = 'K', type = 'combo', options = t}}", 0, 0,
         "Invalid Combo Option Type"},
        {"100,000 options", many + "{key = 'k' .. i, name = 'K', value = 1} end\nreturn t", 16, 0,
         "Too many options"},
        {"100,000 entries with no key", many + "{key = '', value = 1} end\nreturn t", 0, 0, "key: <empty>"},
        {"100,000 options with one key", many + "{key = 'k', name = 'K', value = 1} end\nreturn t", 1, 0,
         "key: k already exists!"},
        {"100,000 named entries that are no table", "local t = {}\nfor i = 1, 100000 do t['e' .. i] = i end\n"
                                                   "return t",
         0, 0, "Not a table"},
        {"a name of 1 MiB that is no table", big + "return {[big] = 5}", 0, 0, "Not a table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Indicator::Options o;
        const std::string log = readDeclaration(c.code, o);
        EXPECT_EQ(o.scriptOptions.size(), c.options);
        EXPECT_LE(countGroups(o.layout), c.groups);
        // Each text cut to what a field holds.
        EXPECT_LE(declaredBytes(o), (c.options * (3 + 256) + c.groups + 1) * script::kOptionTextMax);
        EXPECT_LE(declaredBytes(o), size_t(1) << 20);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 2000);
        // Refused entries are counted in a line naming the script.
        if (log.find("Option[") != std::string::npos) {
            EXPECT_NE(log.find("ERROR: LUA: pack/update.lua: __OPTIONS: bad entries left out: "), std::string::npos)
                << log.substr(0, 2000);
        }
        EXPECT_LE(lines(log), 4u) << log.substr(0, 2000);
        EXPECT_LE(log.size(), 2048u) << log.substr(0, 2000);
    }
}

// The options the host keeps for a script are charged to its account while
// its state lives: sixteen combos of 256 choices of 256 bytes are one
// short string in the script's state and a megabyte in the host.
TEST_F(ScriptTest, DeclaredOptionsAreChargedToTheScript) {
    ASSERT_EQ(load("local c = {} for i = 1, 256 do c[i] = ('x'):rep(256) end\n"
                   "__OPTIONS = {} for i = 1, 16 do __OPTIONS[i] = {key = 'k' .. i, name = 'K', type = 'combo', "
                   "options = c} end\nfunction value_proc(v) return v end"),
              "");
    ASSERT_TRUE(live().options);
    const size_t kept = declaredBytes(*live().options);
    EXPECT_GE(kept, size_t(16 * 256 * 256));
    EXPECT_GE(scriptAccountMemory(live().script->account), kept);
    const size_t before = scriptMemoryUsed();
    scriptDropState(live().script->account);
    EXPECT_LE(scriptMemoryUsed() + kept, before);
}

// What a script hands the host (results, texts, errors, option
// declarations) is cut where it crosses, so no host work runs over more of
// it than a row, a field or a log line can hold.
#include <string>

#include "ScriptFixture.h"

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
        EXPECT_TRUE(live().available);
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

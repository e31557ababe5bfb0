// The engine as an object: one made while another lives is the one acted
// on until it ends; accounts its scripts still hold outlive it.
#include <gtest/gtest.h>

#include <string>

#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"
#include "scripting/ScriptEngineCore.h"

TEST(ScriptEngineObject, AnEngineEndsAndTheOneBeforeItActsAgain) {
    ScriptEngine* const before = ScriptEngine::current();
    ASSERT_NE(before, nullptr);
    const size_t heldBefore = scriptMemoryUsed();
    ScriptAccount* kept = nullptr;
    {
        ScriptEngine engine;
        EXPECT_EQ(ScriptEngine::current(), &engine);
        EXPECT_FALSE(scriptEngineRunning());
        EXPECT_EQ(scriptOpenAccount(), nullptr);  // closed until opened
        ASSERT_TRUE(initScriptEngine());
        kept = scriptOpenAccount();
        ASSERT_NE(kept, nullptr);
        lua_State* L = scriptAccountState(kept);
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_loadstring(L, "return ('x'):rep(1000)"), 0);
        std::string error;
        ASSERT_EQ(scriptProtectedCall(L, 0, 1, &error, ScriptRun::Load, kept), 0) << error;
        lua_pop(L, 1);
        EXPECT_GT(scriptAccountMemory(kept), 0u);
    }
    // Its states are closed; the account is closed later, by no engine.
    EXPECT_EQ(ScriptEngine::current(), before);
    EXPECT_EQ(scriptAccountState(kept), nullptr);
    scriptDropState(kept);
    scriptCloseAccount(kept);
    EXPECT_EQ(scriptMemoryUsed(), heldBefore);
}

// The script states are guarded by the script lock: procedure runs on
// one thread and registrations on another need no other lock.
#include <functional>
#include <thread>

#include "ScriptFixture.h"
#include "scripting/ScriptDoor.h"

// The runs give the right values while scripts come and go beside them,
// and what both sides allocated is counted whole: once their states are
// closed the engine holds what it held before.
TEST_F(ScriptTest, RunsAndRegistrationsOnTwoThreadsTakeOnlyTheScriptLock) {
    const size_t before = scriptMemoryUsed();
    const std::string paths[2] = {
        write("local t = {}\nfor i = 1, 64 do t[i] = tostring(i) end\nfunction value_proc(v) return #t end\n", "a.lua"),
        write("function value_proc(v) return 1 end\n", "b.lua")};
    constexpr int kRounds = 200;
    int right = 0, registered = 0;
    {
        Indicator runner("in", 0, 1, nullptr);
        // Each run allocates, as the registrations beside it do.
        ASSERT_TRUE(registerCustomUpdate(
            runner,
            write("function value_proc(v, i)\n  local t = {}\n  for k = 1, 16 do t[k] = tostring(v + k) end\n"
                  "  return v * 2, #t == 16\nend\n",
                  "value.lua"),
            nullptr))
            << scriptErrorText;
        ASSERT_TRUE(runner.value_proc);

        std::thread loader([&] {
            Indicator target("in", 0, 1, nullptr);
            for (int i = 0; i < kRounds; ++i)
                if (registerCustomUpdate(target, paths[i % 2], nullptr) && target.value_proc) ++registered;
        });
        for (int i = 0; i < kRounds; ++i) {
            scriptCycleStart();
            float out = -1.0f;
            if (runner.value_proc(scriptdoor::Hold(), &out, float(i), 0) && out == float(2 * i)) ++right;
            scriptCycleEnd();
        }
        loader.join();
    }
    EXPECT_EQ(right, kRounds);
    EXPECT_EQ(registered, kRounds);
    EXPECT_EQ(scriptMemoryUsed(), before);
}

// The lock is taken once on a thread: a second take, by a hold or by a call
// that takes it instead of the holder's token, stops the program with the
// lock named.
class ScriptLockDeathTest : public ScriptTest {};

TEST_F(ScriptLockDeathTest, ASecondTakeOnOneThreadAborts) {
    if (!VORKA_LOCK_CHECK) GTEST_SKIP() << "the check is on in the debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = write("function value_proc(v) return v end\n");
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a hold in a hold",
         [] {
             const scriptdoor::Hold held;
             const scriptdoor::Hold again;
         }},
        {"a run that takes the lock, under a hold",
         [] {
             lua_State* L = scriptLuaState();
             lua_getglobal(L, "tostring");
             const scriptdoor::Hold held;
             scriptProtectedCall(L, 0, 0, nullptr);
         }},
        {"an update that takes the lock, under the worker's hold",
         [this] {
             IndicatorRuntime& r = rt();
             const scriptdoor::Hold held;
             r.update(live(), stateMap);
         }},
        {"a script record closed under a hold",
         [&path] {
             Indicator ind("in", 0, 1, nullptr);
             registerCustomUpdate(ind, path, nullptr);
             const scriptdoor::Hold held;
             ind = Indicator();
         }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.run(), "taking the script lock .* again while holding the script lock") << c.what;
}

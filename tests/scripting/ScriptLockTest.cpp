// The script states are guarded by the engine's own lock: procedure runs on
// one thread and registrations on another need no other lock.
#include <thread>

#include "ScriptFixture.h"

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
            if (runner.value_proc(&out, float(i), 0) && out == float(2 * i)) ++right;
            scriptCycleEnd();
        }
        loader.join();
    }
    EXPECT_EQ(right, kRounds);
    EXPECT_EQ(registered, kRounds);
    EXPECT_EQ(scriptMemoryUsed(), before);
}

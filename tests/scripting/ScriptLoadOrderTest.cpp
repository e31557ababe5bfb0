// The first loads after start-up: every load gets short tries first,
// longer ones after the loads that fit, and each costs only its own.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <string>
#include <vector>

#include "CustomScriptsFixture.h"
#include "ScriptFixture.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/IndicatorSet.h"
#include "scripting/CustomUpdate.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

namespace {

// Spins for `spinMs` of the thread's CPU time (its first argument) in C,
// where no instruction is counted, then lets the run's time stop it.
int spin(lua_State* L) {
    const double until = threadCpuMs() + lua_tonumber(L, 1);
    while (threadCpuMs() < until) {
    }
    scriptCheckTime(L);
    return 0;
}

}  // namespace

// A top level tried in a slice is stopped at the slice's time as a slice
// spent, which may still fit a whole top level; one stopped for its
// instructions is stopped, whatever the try.
TEST_F(ScriptTest, ASliceTellsATopLevelThatNeedsMoreTime) {
    const ProgramScriptLimits limits;
    const struct {
        const char* name;
        const char* code;
        ScriptRun kind;
        int status;
    } cases[] = {
        {"slow in a slice", "local spin = ... spin(30)", ScriptRun::LoadSlice, kScriptSliceSpent},
        {"slow whole", "local spin = ... spin(30)", ScriptRun::Load, 0},
        {"quick in a slice", "local spin = ... spin(0)", ScriptRun::LoadSlice, 0},
        {"endless in a slice", "while true do end", ScriptRun::LoadSlice, kScriptStopped},
    };
    lua_State* L = scriptLuaState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(luaL_loadstring(L, c.code), 0);
        lua_pushcfunction(L, spin);
        std::string error;
        EXPECT_EQ(scriptProtectedCall(L, 1, 0, &error, c.kind), c.status) << error;
        if (c.status != 0) {
            EXPECT_EQ(error.rfind(kScriptTooLong, 0), 0u) << error;
        }
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

namespace {

// Spins until the run's time stops it, checking it as library work does.
int spinChecking(lua_State* L) {
    for (;;) scriptCheckTime(L);
}

}  // namespace

// A run stopped at its CPU time ends close to it, well within a tick of
// the kernel's clock (4 ms here), where a timer on the thread's CPU time
// fires late, the later the busier the machine: what a stop costs the
// other scripts is its limit, not the machine's load. Twenty stops at
// 1 ms, as a short reserve in a crowded cycle may be.
TEST_F(ScriptTest, ARunStoppedAtItsTimeEndsCloseToIt) {
    constexpr int kRuns = 20;
    constexpr double kLimitMs = 1.0, kLateMs = 1.0;  // the limit below
    lua_State* L = scriptLuaState();
    std::vector<double> late;
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(luaL_loadstring(L, "local spin = ... spin()"), 0);
        lua_pushcfunction(L, spinChecking);
        std::string error;
        const double start = threadCpuMs();
        const int status =
            scriptProtectedCall(L, 1, 0, &error, ScriptRun::LoadSlice, nullptr, std::chrono::milliseconds(1));
        late.push_back(threadCpuMs() - start - kLimitMs);
        ASSERT_EQ(status, kScriptSliceSpent) << error;
    }
    std::sort(late.begin(), late.end());
    const auto over = std::count_if(late.begin(), late.end(), [](double ms) { return ms > kLateMs; });
    // A stop is late only by what the host does around the run, and by
    // what the kernel charges the thread for interrupts on a busy machine:
    // some may be, most are not (a timer firing at the tick makes all late).
    EXPECT_LT(over, kRuns / 2) << "median " << late[kRuns / 2] << " ms, worst " << late.back() << " ms past the limit";
    // Nor early: its start is read at most 50 us before the call.
    EXPECT_GE(late.front(), -0.05);
}

namespace {

// Spins for its first argument in ms of the thread's CPU time in C, where
// neither the count nor the run's time is seen, then asks for a block of
// its second argument in bytes in one call.
int spinThenAllocate(lua_State* L) {
    const double until = threadCpuMs() + lua_tonumber(L, 1);
    while (threadCpuMs() < until) {
    }
    lua_newuserdata(L, static_cast<size_t>(lua_tonumber(L, 2)));
    return 1;
}

}  // namespace

// New memory a call asks for is made within the run's time, whatever its
// price said (a busy machine makes page faults many times dearer than the
// price measured at start): with work priced at next to nothing, a call
// whose time is up gets none of a 2 MiB block, and one with time enough
// gets all of it, the blocks it had before moved intact.
TEST_F(ScriptTest, NewMemoryIsMadeWithinTheRunsTime) {
    const double price = scriptPriceWorkForTests(0.001);
    const struct {
        const char* name;
        const char* code;
        std::chrono::nanoseconds limit;  // zero: the slice's own
        bool fits;
    } cases[] = {
        {"past its time", "local f = ... block = f(3, 2^21)", std::chrono::milliseconds(1), false},
        {"time enough",
         "local f = ... local t = {} for i = 1, 2^15 do t[i] = i end\n"
         "block = f(0, 2^21) s = string.rep('ab', 2^20)\n"
         "assert(#s == 2^21 and s:sub(-3) == 'bab' and t[1] + t[2^15] == 2^15 + 1)",
         std::chrono::nanoseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAccount* account = scriptOpenAccount();
        lua_State* L = scriptAccountState(account);
        ASSERT_NE(L, nullptr);
        const size_t before = scriptAccountMemory(account);
        ASSERT_EQ(luaL_loadstring(L, c.code), 0);
        lua_pushcfunction(L, spinThenAllocate);
        std::string error;
        const int status = scriptProtectedCall(L, 1, 0, &error, ScriptRun::LoadSlice, account, c.limit);
        const size_t held = scriptAccountMemory(account);
        scriptCloseAccount(account);
        if (c.fits) {
            EXPECT_EQ(status, 0) << error;
            EXPECT_GE(held, before + (size_t(4) << 20));
        } else {
            EXPECT_TRUE(status == kScriptStopped || status == kScriptSliceSpent) << status << " " << error;
            EXPECT_EQ(error.rfind(kScriptTooLong, 0), 0u) << error;
            EXPECT_LT(held, before + (size_t(1) << 20));
        }
    }
    scriptPriceWorkForTests(price);
}

namespace {

// A legal source the parser needs seconds for: functions of thousands of
// forward gotos, each label met after all of them.
std::string slowCompileSource() {
    constexpr int kFunctions = 5, kGotos = 15000;
    std::string text;
    for (int f = 0; f < kFunctions; ++f) {
        text += "local function f" + std::to_string(f) + "()\n";
        for (int k = 0; k < kGotos; ++k) text += "goto g" + std::to_string(k) + "\n";
        for (int k = 0; k < kGotos; ++k) text += "::g" + std::to_string(k) + ":: a = 1\n";
        text += "end\n";
    }
    return text + "function value_proc(v) return v end\n";
}

// As large, quick to compile, and its top level only defines functions.
std::string largeHonestSource() {
    std::string text = "local function f()\n";
    for (int k = 0; text.size() < kMaxScriptBytes - 100; ++k) {
        text += "t" + std::to_string(k % 1000) + " = " + std::to_string(k % 1000) + "\n";
        if (k % 10000 == 9999) text += "end\nlocal function f()\n";
    }
    return text + "end\nfunction value_proc(v) return v end\n";
}

}  // namespace

// A compile is stopped at its time, whether it had a try of the first
// loads or its own limit: the reason is given, nothing is bound, and a
// try comes back spent. An honest source of the largest size compiles.
TEST_F(ScriptTest, ACompileIsStoppedAtItsTime) {
    const ProgramScriptLimits limits(4);
    const std::string slow = slowCompileSource();
    ASSERT_LE(slow.size(), kMaxScriptBytes);
    const struct {
        const char* name;
        std::string text;
        int64_t tryNs;
        bool loads;
        bool spent;
    } cases[] = {
        {"slow, its own limit", slow, 0, false, false},
        {"slow, in a try", slow, kScriptLoadTryNs[2], false, true},
        {"large honest, its own limit", largeHonestSource(), 0, true, false},
        {"small honest, the first try", "function value_proc(v) return v end\n", kScriptLoadTryNs[0], true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        bumpTime(path);
        ScriptLoadTime time{c.tryNs, false};
        std::string error;
        EXPECT_EQ(registerCustomUpdate(live(), path, &error, &time), c.loads) << error;
        EXPECT_EQ(time.spent, c.spent);
        EXPECT_EQ(bool(live().value_proc), c.loads);
        if (!c.loads && !c.spent) {
            EXPECT_EQ(error, "LUA: " + path + ": " + kScriptCompileTooLong + "\n");
        }
        if (c.spent) {
            EXPECT_TRUE(error.empty()) << error;
        }
    }
}

namespace {

// A pass's clock: each try costs what the fake registration says.
int64_t clockNow = 0;
int64_t fakeClock() { return clockNow; }

constexpr int64_t kMs = 1000000;
// What a load costs that runs into its own limits (compile and top level).
constexpr int64_t kWholeCost = 350 * kMs;

// The tries made, in order: the script's folder name and the try's
// length in ms (0: whole).
std::vector<std::string> tries;
// The pass clock when the honest script loaded.
int64_t honestAt = -1;
// What the honest script's load takes.
int64_t honestCost = kMs;

// The version published before the honest script's load reached the set,
// and the tries that started after that load while it was not published yet.
uint64_t honestVersion = 0;
int unpublishedTries = 0;

// Scripts named "Slow..." never fit: every try is spent on them and their
// whole load is stopped; the honest one takes honestCost. Those that fit
// load through the real registration.
bool fakeRegister(Indicator& target, const std::string& path, std::string* error, ScriptLoadTime* time) {
    const bool slow = path.find("/Slow") != std::string::npos;
    const int64_t tryNs = time ? time->tryNs : 0;
    if (honestAt >= 0 && indicatorset::version() <= honestVersion) ++unpublishedTries;
    const size_t end = path.rfind('/');
    const size_t begin = path.rfind('/', end - 1) + 1;
    tries.push_back(path.substr(begin, end - begin) + " " + std::to_string(tryNs / kMs));
    const int64_t need = slow ? INT64_MAX : honestCost;
    if (tryNs > 0 && need > tryNs) {
        clockNow += tryNs;
        time->spent = true;
        return false;
    }
    if (slow) {
        clockNow += kWholeCost;
        if (error) *error = "LUA: " + path + ": " + kScriptTooLong + "\n";
        return false;
    }
    const bool loaded = registerCustomUpdate(target, path, error, nullptr);
    clockNow += need;
    if (loaded) {
        honestAt = clockNow;
        honestVersion = indicatorset::version();
    }
    return loaded;
}

class FirstLoads : public CustomScripts {
protected:
    void TearDown() override {
        indicatorPorts.registerCustomUpdate = &registerCustomUpdate;
        setLoadPassClockForTests(previousClock);
        while (!indicatorSet().customIndicatorDefs.empty())
            removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first);
        CustomScripts::TearDown();
    }

    // An indicator folder with its Description and script, read at start.
    void addFolder(const std::string& name) {
        IndicatorInfo i = info(name.c_str(), true);
        i.hash = "Indc-" + name;
        const std::string dir = folder(name);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(writeIndicatorDescription(i, dir + "/Description"));
        testsupport::writeText(dir + "/update.lua", "function value_proc(v) return v * 2 end\n");
    }

    LoadPassClock previousClock = setLoadPassClockForTests(fakeClock);
};

}  // namespace

// Members whose loads run into every limit, listed before (or after) an
// honest script: the honest one loads at the first try of its length,
// after no more than the shorter tries of the others; each member costs
// its own tries and whole load, is refused by itself, and nothing is
// refused for what the others spent.
TEST_F(FirstLoads, LoadsThatRunIntoTheirLimitsWaitBehindOneThatFits) {
    const struct {
        const char* name;
        const char* honest;  // its folder: sorted before or after "Slow..."
        int slow;
        int64_t honestCost;
        size_t honestTry;    // the try it loads in
    } cases[] = {
        {"256 members, then a quick script", "Zhonest", 256, 1 * kMs, 0},
        {"20 endless top levels, then a 30 ms one", "Zhonest", 20, 30 * kMs, 2},
        {"a 15 ms one before 20 endless top levels", "Ahonest", 20, 15 * kMs, 2},
    };
    indicatorPorts.registerCustomUpdate = &fakeRegister;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.slow; ++k) addFolder("Slow" + std::to_string(1000 + k));
        addFolder(c.honest);
        loadCustomIndicators();
        const uint32_t honest = findIndicatorIdByHash(std::string("Indc-") + c.honest);
        ASSERT_NE(honest, 0u);
        tries.clear();
        clockNow = 0;
        honestAt = -1;
        honestCost = c.honestCost;
        int passes = 0;
        testing::internal::CaptureStderr();
        while (customScriptsWaiting() && passes < 10000) {
            reloadCustomScripts(false);
            ++passes;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(customScriptsWaiting());

        EXPECT_TRUE(indicatorAt(honest).value_proc);
        int64_t before = 0;  // the tries of the others it may wait for
        for (size_t t = 0; t <= c.honestTry; ++t) before += int64_t(c.slow) * kScriptLoadTryNs[t];
        for (size_t t = 0; t < c.honestTry; ++t) before += kScriptLoadTryNs[t];
        EXPECT_GE(honestAt, 0);
        EXPECT_LE(honestAt, before + c.honestCost);
        const std::string honestLoad = std::string(c.honest) + " " + std::to_string(kScriptLoadTryNs[c.honestTry] / kMs);
        EXPECT_EQ(std::count(tries.begin(), tries.end(), honestLoad), 1);
        const auto firstWhole = std::find_if(tries.begin(), tries.end(), [](const std::string& t) {
            return t.find("Slow") == 0 && t.compare(t.size() - 2, 2, " 0") == 0;
        });
        EXPECT_LT(std::find(tries.begin(), tries.end(), honestLoad), firstWhole);

        // Each member: every try once, then its whole load, refused for
        // its own time.
        for (int k = 0; k < c.slow; ++k) {
            const std::string name = "Slow" + std::to_string(1000 + k);
            for (const int64_t tryNs : kScriptLoadTryNs)
                EXPECT_EQ(std::count(tries.begin(), tries.end(), name + " " + std::to_string(tryNs / kMs)), 1);
            EXPECT_EQ(std::count(tries.begin(), tries.end(), name + " 0"), 1);
        }
        EXPECT_EQ(log.find("not loaded: the top levels"), std::string::npos);
        EXPECT_NE(log.find("/Slow1000/update.lua: " + std::string(kScriptTooLong)), std::string::npos)
            << log.substr(0, 2000);
        EXPECT_FALSE(reloadCustomScripts(false));

        while (!indicatorSet().customIndicatorDefs.empty())
            ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
    }
}

// Endless top levels beside an honest one that needs the third try, listed
// before or after it: the honest one's first try comes before any endless
// one's second, it loads after at most one try of each endless one per
// shorter length and none of their whole loads, its load reaches the worker
// before any other try starts, and a pass gives up none of its total while
// scripts wait (no pass per try length).
TEST_F(FirstLoads, AnHonestLoadWaitsForNoEndlessOnesLongerTriesNorForThePace) {
    constexpr size_t kHonestTry = 2;
    const struct {
        int slow;
        const char* honest;
    } cases[] = {{0, "Zhonest"}, {5, "Zhonest"}, {20, "Zhonest"}, {20, "Ahonest"}};
    indicatorPorts.registerCustomUpdate = &fakeRegister;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slow) + " endless, " + c.honest);
        for (int k = 0; k < c.slow; ++k) addFolder("Slow" + std::to_string(1000 + k));
        addFolder(c.honest);
        loadCustomIndicators();
        tries.clear();
        clockNow = 0;
        honestAt = -1;
        honestVersion = 0;
        unpublishedTries = 0;
        honestCost = 30 * kMs;
        testing::internal::CaptureStderr();
        int passes = 0;
        while (customScriptsWaiting() && passes < 1000) {
            const int64_t before = clockNow;
            reloadCustomScripts(false);
            ++passes;
            if (customScriptsWaiting()) {
                EXPECT_GE(clockNow - before, kScriptLoadPassTotalNs) << "pass " << passes;
            }
        }
        testing::internal::GetCapturedStderr();
        ASSERT_GE(honestAt, 0);

        const std::string honestLoad =
            std::string(c.honest) + " " + std::to_string(kScriptLoadTryNs[kHonestTry] / kMs);
        const auto loadAt = std::find(tries.begin(), tries.end(), honestLoad);
        ASSERT_NE(loadAt, tries.end());
        const auto firstTry = std::find(tries.begin(), tries.end(), std::string(c.honest) + " 2");
        const auto slowSecond = std::find_if(tries.begin(), tries.end(), [](const std::string& t) {
            return t.find("Slow") == 0 && t.compare(t.size() - 2, 2, " 8") == 0;
        });
        EXPECT_LT(firstTry, slowSecond);
        const auto slowBefore = std::count_if(tries.begin(), loadAt, [](const std::string& t) { return t.find("Slow") == 0; });
        EXPECT_LE(slowBefore, c.slow * static_cast<long>(kHonestTry + 1));
        EXPECT_EQ(std::count_if(tries.begin(), loadAt,
                                [](const std::string& t) { return t.compare(t.size() - 2, 2, " 0") == 0; }),
                  0);
        EXPECT_EQ(unpublishedTries, 0);
        if (c.slow > 0) {
            EXPECT_LT(loadAt, tries.end() - 1) << "no try came after the honest load";
        }

        while (!indicatorSet().customIndicatorDefs.empty())
            ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
    }
}

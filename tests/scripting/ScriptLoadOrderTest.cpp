// The first loads after start-up: every top level gets a short slice
// first, slow ones load whole after the quick ones, and the first loads
// share a total.
#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "CustomScriptsFixture.h"
#include "ScriptFixture.h"
#include "indicators/CustomIndicators.h"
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

// A pass's clock: each top level costs what the fake registration says.
int64_t clockNow = 0;
int64_t fakeClock() { return clockNow; }

constexpr int64_t kMs = 1000000;
// What the slow scripts' top levels cost: their slice, and whole.
constexpr int64_t kSliceCost = 10 * kMs;
constexpr int64_t kSlowCost = 80 * kMs;

// The tries made, in order: the script's folder name and "slice" or
// "whole".
std::vector<std::string> tries;
// The pass clock when the honest script loaded.
int64_t honestAt = -1;

// Scripts named "Slow..." need 80 ms: a slice is spent on them; the others
// take 1 ms. Each loads through the real registration.
bool fakeRegister(Indicator& target, const std::string& path, std::string* error, ScriptLoadTime* time) {
    const bool slow = path.find("/Slow") != std::string::npos;
    const bool slice = time && *time == ScriptLoadTime::Slice;
    const size_t end = path.rfind('/');
    tries.push_back(path.substr(path.rfind('/', end - 1) + 1, end - path.rfind('/', end - 1) - 1) +
                    (slice ? " slice" : " whole"));
    if (slow && slice) {
        clockNow += kSliceCost;
        *time = ScriptLoadTime::SliceSpent;
        return false;
    }
    // An unchanged file costs nothing.
    const bool loaded = registerCustomUpdate(target, path, error, nullptr);
    if (loaded) clockNow += slow ? kSlowCost : kMs;
    if (loaded && !slow) honestAt = clockNow;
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

// 64 slow top levels before or after an honest script: the honest one
// loads within the slices, before any slow one runs whole; the slow ones
// load whole after it until the first loads' total is spent, and the rest
// are refused, each named in the log.
TEST_F(FirstLoads, ASlowTopLevelCannotKeepAQuickOneWaiting) {
    const struct {
        const char* name;
        const char* honest;  // its folder: sorted before or after "Slow..."
    } cases[] = {
        {"honest after the slow ones", "Zhonest"},
        {"honest before the slow ones", "Ahonest"},
    };
    constexpr int kSlow = 64;
    indicatorPorts.registerCustomUpdate = &fakeRegister;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < kSlow; ++k) addFolder("Slow" + std::to_string(100 + k));
        addFolder(c.honest);
        loadCustomIndicators();
        const uint32_t honest = findIndicatorIdByHash(std::string("Indc-") + c.honest);
        ASSERT_NE(honest, 0u);
        tries.clear();
        clockNow = 0;

        honestAt = -1;
        int passes = 0;
        testing::internal::CaptureStderr();
        while (customScriptsWaiting() && passes < 1000) {
            reloadCustomScripts(false);
            ++passes;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(customScriptsWaiting());

        // Within the slices of all before it.
        EXPECT_TRUE(indicatorAt(honest).value_proc);
        EXPECT_GE(honestAt, 0);
        EXPECT_LE(honestAt, kSlow * kSliceCost + kMs);
        const auto firstWhole = std::find_if(tries.begin(), tries.end(), [](const std::string& t) {
            return t.find("Slow") == 0 && t.find(" whole") != std::string::npos;
        });
        const auto honestTry = std::find(tries.begin(), tries.end(), std::string(c.honest) + " slice");
        EXPECT_LT(honestTry, firstWhole);
        EXPECT_EQ(std::count(tries.begin(), tries.end(), std::string(c.honest) + " slice"), 1);

        // The slow ones: whole runs while the total lasts, then refused.
        int loaded = 0;
        for (const auto& [id, def] : indicatorSet().customIndicatorDefs)
            if (id != honest && indicatorAt(id).value_proc) ++loaded;
        const int64_t wholeTime = kScriptFirstLoadsTotalNs - kSlow * kSliceCost - kMs;
        const int expectLoaded = static_cast<int>((wholeTime + kSlowCost - 1) / kSlowCost);
        EXPECT_EQ(loaded, expectLoaded);
        EXPECT_EQ(std::count(tries.begin(), tries.end(), std::string("Slow100 slice")), 1);
        size_t refused = 0;
        for (size_t at = log.find("not loaded: the top levels"); at != std::string::npos;
             at = log.find("not loaded: the top levels", at + 1))
            ++refused;
        EXPECT_EQ(refused, static_cast<size_t>(kSlow - loaded)) << log.substr(0, 2000);
        EXPECT_NE(log.find("/Slow163/update.lua: not loaded"), std::string::npos) << log.substr(0, 2000);
        // Nothing more to load.
        EXPECT_FALSE(reloadCustomScripts(false));

        while (!indicatorSet().customIndicatorDefs.empty())
            ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
    }
}

#pragma once
// A running script engine and one live custom indicator (id 900, state
// key "in", one decimal) whose script the test writes and registers.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "TestSupport.h"
#include "IndicatorRuntimes.h"
#include "core/AppState.h"
#include "core/StateMap.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "scripting/CustomUpdate.h"
#include "scripting/LuaBind.h"
#include "scripting/ScriptEngine.h"

// CPU time of the calling thread in milliseconds: what scripts' limits count.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Test programs run scripts with wide time limits; a test of the limits
// themselves holds the program's own for its scope (or `scale` times them,
// with work scaled alike, so the host's own share of each run weighs less).
class ProgramScriptLimits {
public:
    explicit ProgramScriptLimits(int scale = 1) : factor_(scriptTimeLimitFactor()) {
        scriptWidenTimeLimitsForTests(scale);
    }
    ~ProgramScriptLimits() { scriptWidenTimeLimitsForTests(factor_); }
    ProgramScriptLimits(const ProgramScriptLimits&) = delete;
    ProgramScriptLimits& operator=(const ProgramScriptLimits&) = delete;

private:
    int factor_;
};

// Runs `code` in `library` (a state of the runtime's own libraries) and in
// the host's script state: both end well, with the same one result.
inline void expectSameAsLibrary(lua_State* library, const std::string& code) {
    ASSERT_EQ(luaL_loadstring(library, code.c_str()), 0) << lua_tostring(library, -1);
    ASSERT_EQ(lua_pcall(library, 0, 1, 0), 0) << lua_tostring(library, -1);
    const std::string expected = lua_tostring(library, -1);
    lua_pop(library, 1);
    lua_State* L = scriptLuaState();
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
    std::string error;
    ASSERT_EQ(scriptProtectedCall(L, 0, 1, &error), 0) << error;
    EXPECT_EQ(lua_tostring(L, -1), expected);
    lua_pop(L, 1);
}

class ScriptTest : public ::testing::Test {
protected:
    static constexpr uint32_t kId = 900;

    void SetUp() override {
        root = testsupport::makeTempDir("scripting");
        initScriptEngine();
        stateMap.clear();
        firstScriptError.clear();
        Indicator ind("in", 0, 1, nullptr);
        ind.custom = 1;
        ind.shown = 1;
        indicatorSet().liveIndicators[kId] = ind;
    }
    void TearDown() override {
        indicatorSet().liveIndicators.erase(kId);
        stateMap.clear();
        shutdownScriptEngine();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    Indicator& live() { return indicatorSet().liveIndicators.at(kId); }

    std::string write(const std::string& text, const std::string& name = "update.lua") {
        const std::string path = root + "/" + name;
        testsupport::writeText(path, text);
        return path;
    }

    // Registers `text` on the live indicator; the error text (empty on
    // success) comes back, the log lines of the call in `log`.
    std::string load(const std::string& text, bool* ok = nullptr) {
        const std::string path = write(text);
        bumpTime(path);
        std::string error;
        testing::internal::CaptureStderr();
        const bool registered = registerCustomUpdate(live(), path, &error);
        log = testing::internal::GetCapturedStderr();
        // As the worker takes the new definition: a new script starts afresh.
        if (registered) {
            setScriptIndicatorId(live().script.get(), kId);
            testrt::restart(kId);
        } else {
            rt().init(live(), true);
        }
        if (ok) *ok = registered;
        return error;
    }

    // A new last-write time, so a rewrite within one clock tick counts.
    static void bumpTime(const std::string& path) {
        namespace fs = std::filesystem;
        static int step = 0;
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++step));
    }

    // One update of the live indicator with `input` under its key.
    void update(const std::string& input = "1") {
        stateMap.clear();
        if (!live().key.empty()) stateMap[live().key] = input;
        testing::internal::CaptureStderr();
        rt().update(live(), stateMap);
        log = testing::internal::GetCapturedStderr();
    }

    // The runtime beside the live indicator.
    static IndicatorRuntime& rt() { return testrt::of(kId); }
    std::string text(unsigned i = 0) { return rt().texts[i].text; }

    std::string root;
    std::string log;
};

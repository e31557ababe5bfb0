// Benchmark mode and the logging switch.
#include <gtest/gtest.h>

#include <mutex>

#include "GlobalLockHeld.h"
#include "core/AppState.h"
#include "telemetry/Benchmark.h"
#include "telemetry/BenchmarkSwitches.h"

TEST(Benchmark, SwitchesAndLogging) {
    appState.benchmarkMode = false;
    appState.loggingEnabled = false;
    benchmarkLog.columns = {{"Time, s", {1.0f}}};
    setBenchmarkMode(false);  // unchanged: nothing happens
    EXPECT_EQ(benchmarkLog.columns.size(), 1u);
    setBenchmarkMode(true);
    EXPECT_TRUE(appState.benchmarkMode);
    EXPECT_TRUE(benchmarkLog.newFileRequested);
    EXPECT_TRUE(benchmarkLog.columns.empty());
    EXPECT_FLOAT_EQ(appState.updateTime.load(), 0.1f);

    benchmarkLog.columns = {{"Time, s", {1.0f, 2.0f}}};
    toggleLoggingAction();
    EXPECT_TRUE(appState.loggingEnabled);
    EXPECT_TRUE(benchmarkLog.active);
    EXPECT_TRUE(benchmarkLog.columns[0].values.empty());
    EXPECT_EQ(benchmarkLog.columns[0].name, "Time, s");

    setBenchmarkMode(false);
    EXPECT_FALSE(appState.loggingEnabled);
    EXPECT_FALSE(benchmarkLog.active);
    toggleLoggingAction();  // outside benchmark mode: nothing
    EXPECT_FALSE(appState.loggingEnabled);
}

// The switches have the benchmark log's own lock: a hotkey or a queued
// command does not wait for a cycle that holds globalMutex.
TEST(Benchmark, SwitchesRunWhileAnotherThreadHoldsTheGlobalLock) {
    appState.benchmarkMode = false;
    appState.loggingEnabled = false;
    benchmarkLog.columns = {{"Time, s", {1.0f}}};
    testsupport::GlobalLockHeld global;
    setBenchmarkMode(true);
    toggleLoggingAction();
    const bool logging = appState.loggingEnabled;
    const bool active = benchmarkLog.active;
    setBenchmarkMode(false);
    EXPECT_TRUE(global.release()) << "a switch waited for globalMutex";
    EXPECT_TRUE(logging);
    EXPECT_TRUE(active);
    EXPECT_FALSE(appState.benchmarkMode);
    EXPECT_FALSE(appState.loggingEnabled);
    EXPECT_TRUE(benchmarkLog.columns.empty());
}

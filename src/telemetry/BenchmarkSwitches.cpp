/*
 * Flips the benchmark and logging flags in appState together with the matching benchmarkLog
 * fields, under one lock. Turning either on merely posts newFileRequested; the logging step that
 * reads the flag makes the file.
 */
#include "telemetry/BenchmarkSwitches.h"

#include <mutex>

#include "core/AppState.h"
#include "core/Log.h"
#include "telemetry/Benchmark.h"
#include "telemetry/TelemetryPorts.h"

namespace {

// benchmarkLogMutex held.
void setLoggingLocked(bool on) {
    if (appState.loggingEnabled.load() == on) return;
    appState.loggingEnabled = on;
    if (on) {
        benchmarkLog.newFileRequested = true;
        // The column names stay until the new file replaces them; the raised generation tells
        // readers that the values are gone.
        for (LogColumn& column : benchmarkLog.columns) column.values.clear();
        ++benchmarkLog.columnsGeneration;
    }
    benchmarkLog.active = on;
}

}  // namespace

bool setBenchmarkMode(bool on, const char* why) {
    {
        std::lock_guard lock(benchmarkLogMutex);
        if (appState.benchmarkMode.load() == on) return false;
        benchmarkLog.zeroBenchmarkBlock();
        benchmarkLog.columns.clear();
        ++benchmarkLog.columnsGeneration;
        appState.benchmarkMode = on;
        if (on) {
            benchmarkLog.newFileRequested = true;
        } else if (appState.loggingEnabled.load()) {
            appState.loggingEnabled = false;
            benchmarkLog.active = false;
        }
    }
    // Runs after the lock's scope has closed, because benchmarkLogMutex is a leaf lock and the
    // texture update below takes another one.
    logPrintf("INFO: Benchmark: Benchmark mode %s%s%s\n", on ? "on" : "off", why ? ": " : "", why ? why : "");
    if (on)
        appState.updateTime = 0.1f;
    else
        telemetryPorts.updateOverlayTextureSize();
    return true;
}

void setLoggingEnabled(bool on) {
    std::lock_guard lock(benchmarkLogMutex);
    setLoggingLocked(on);
}

void toggleLoggingAction() {
    std::lock_guard lock(benchmarkLogMutex);
    if (appState.benchmarkMode.load()) setLoggingLocked(!appState.loggingEnabled.load());
}

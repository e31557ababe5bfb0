#include "telemetry/BenchmarkSwitches.h"

#include <mutex>

#include "core/AppState.h"
#include "telemetry/Benchmark.h"
#include "telemetry/TelemetryPorts.h"

void setBenchmarkMode(bool on) {
    if (appState.benchmarkMode.load() == on) return;
    benchmarkLog.zeroBenchmarkBlock();
    {
        std::lock_guard<std::mutex> lock(liveColumnsMutex);
        benchmarkLog.columns.clear();
        ++benchmarkLog.columnsGeneration;
    }
    appState.benchmarkMode = on;
    if (on) {
        benchmarkLog.newFileRequested = true;
        appState.updateTime = 0.1f;
    } else {
        if (appState.loggingEnabled.load()) {
            appState.loggingEnabled = false;
            benchmarkLog.active = false;
        }
        telemetryPorts.updateOverlayTextureSize();
    }
}

void setLoggingEnabled(bool on) {
    if (appState.loggingEnabled.load() == on) return;
    appState.loggingEnabled = on;
    if (on) {
        benchmarkLog.newFileRequested = true;
        std::lock_guard<std::mutex> lock(liveColumnsMutex);
        for (LogColumn& column : benchmarkLog.columns) column.values.clear();
        ++benchmarkLog.columnsGeneration;
    }
    benchmarkLog.active = on;
}

void toggleLoggingAction() {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    if (appState.benchmarkMode.load()) setLoggingEnabled(!appState.loggingEnabled.load());
}

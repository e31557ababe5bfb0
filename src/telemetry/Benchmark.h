#pragma once
// Benchmark mode: CSV log of the displayed indicators' values and the start
// and end records of a measurement. Written by the telemetry worker and the
// benchmark switches, both under globalMutex; the chart's render thread copies
// the columns under liveColumnsMutex.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct LogColumn {
    std::string name;
    std::vector<float> values;
};

struct BenchmarkLog {
    bool newFileRequested = false;
    bool active = false;
    std::string path;
    std::string pending;  // bytes not yet written
    std::vector<LogColumn> columns;  // 0 is "Time, s"; changed under liveColumnsMutex
    uint64_t columnsGeneration = 0;   // grows when the columns are emptied or replaced; same lock
    bool started = false;
    bool finished = false;
    float startTas = 0.0f;
    float startAltitude = 0.0f;
    float startEnergy = 0.0f;
    float endTas = 0.0f;
    float endAltitude = 0.0f;
    float endEnergy = 0.0f;
    float elapsed = 0.0f;

    // Zeroes the start and end records, the elapsed time, newFileRequested
    // and active.
    void zeroBenchmarkBlock();
};

extern BenchmarkLog benchmarkLog;

// Leaf: guards benchmarkLog.columns and columnsGeneration, which the chart's
// render thread copies; held only while they change or are copied.
extern std::mutex liveColumnsMutex;

namespace Logging {
// One benchmark step: new file when requested, a row per logging interval,
// start and end records. Telemetry worker, globalMutex held.
void writeCsv();
}  // namespace Logging

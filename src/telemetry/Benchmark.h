#pragma once
// Benchmark mode: CSV log of the displayed indicators' values and the start
// and end records of a measurement. Guarded by globalMutex.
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
    std::vector<LogColumn> columns;  // 0 is "Time, s"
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

namespace Logging {
// One benchmark step: new file when requested, a row per logging interval,
// start and end records. Telemetry worker, globalMutex held.
void writeCsv();
}  // namespace Logging

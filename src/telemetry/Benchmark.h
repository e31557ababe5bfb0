#pragma once
// Benchmark mode: CSV log of the displayed indicators' values and the start
// and end records of a measurement. Written by the telemetry worker and the
// benchmark switches (main thread or worker), read by the page composer and
// the chart's render thread, all under benchmarkLogMutex.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "core/Lock.h"

struct LogColumn {
    std::string name;
    std::vector<float> values;
    // The overlay group of the indicator logged; -1 for the time.
    int32_t group = -1;
};

struct BenchmarkLog {
    bool newFileRequested = false;
    bool active = false;
    std::string path;     // the worker's own
    std::string pending;  // bytes not yet written; the worker's own
    std::vector<LogColumn> columns;  // 0 is "Time, s"
    uint64_t columnsGeneration = 0;   // grows when the columns are emptied or replaced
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

// Leaf: guards benchmarkLog but for path and pending; held only while fields
// change or are copied.
extern Mutex<LockRank::BenchmarkLog> benchmarkLogMutex;

// What the benchmark page shows, copied under benchmarkLogMutex.
struct BenchmarkFigures {
    bool active = false;
    float elapsed = 0.0f;
    float startTas = 0.0f, startAltitude = 0.0f, startEnergy = 0.0f;
    float endTas = 0.0f, endAltitude = 0.0f, endEnergy = 0.0f;
};
BenchmarkFigures benchmarkFigures();

namespace Logging {
// One benchmark step: new file when requested, a row per logging interval,
// start and end records. Telemetry worker, on its copy of the indicator set
// (the indicators it logs).
void writeCsv();
}  // namespace Logging

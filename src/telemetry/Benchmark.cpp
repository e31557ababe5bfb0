/*
 * Logs the displayed indicators as CSV rows and records speed, altitude and energy at the start
 * and end of a measurement. writeCsv drives one step per call: it lets startFile choose a name and
 * build the header when a switch has asked for a new file, then samples through appendRow and
 * hands the text to flushPending. Text gathers in pending and leaves it once a write and close
 * succeed, so a file appears on disk with its first row. Fields shared with other threads change
 * under benchmarkLogMutex, while disk work happens outside it.
 */
#include "telemetry/Benchmark.h"
#include "core/Lock.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/FileDoor.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Status.h"
#include "settings/SettingsDoor.h"
#include "telemetry/BenchmarkSwitches.h"
#include "core/Log.h"
#include "core/Util.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "telemetry/DerivedRead.h"
#include "vehicle/Vehicle.h"

BenchmarkLog benchmarkLog;
Mutex<LockRank::BenchmarkLog> benchmarkLogMutex;

// Copies the figures under one lock, so a reader cannot get a start record from one measurement
// beside an end record from another.
BenchmarkFigures benchmarkFigures() {
    std::lock_guard lock(benchmarkLogMutex);
    const BenchmarkLog& b = benchmarkLog;
    return {b.active, b.elapsed, b.startTas, b.startAltitude, b.startEnergy, b.endTas, b.endAltitude, b.endEnergy};
}

// Takes no lock itself: callers hold benchmarkLogMutex. Path, pending, columns and their
// generation stay as they are.
void BenchmarkLog::zeroBenchmarkBlock() {
    newFileRequested = false;
    active = false;
    started = false;
    finished = false;
    startTas = startAltitude = startEnergy = 0.0f;
    endTas = endAltitude = endEnergy = 0.0f;
    elapsed = 0.0f;
}

namespace {

// Rows kept while the file cannot be opened; beyond this they are dropped.
constexpr size_t kMaxPendingBytes = 1u << 20;
// Also sizes the column name buffer in startFile, which adds one byte for the terminating zero.
constexpr size_t kMaxNameBytes = 511;

// Survives a change of file, so after a long pause the first row of the next file is due at once.
double lastRowTime = 0.0;
bool lastRowTimeSet = false;
// Bytes at the start of pending that are the header of a file not yet written.
size_t pendingHeaderBytes = 0;
// Reset by each successful flush, so a later failure is reported again; dropReported is reset only
// with a new file.
bool openErrorReported = false;
bool dropReported = false;
// The file at the log's path was made by this log (new, no name before it).
bool fileCreated = false;

// Shared by startFile and appendRow: both must pick the same indicators, or values would land
// under the wrong names. The handle is tested before def and rt are dereferenced.
bool isLogged(const indicatorset::Live& rec) { return rec && rec.def->in_log && rec.rt->available && !rec.def->no_key; }

std::string displayName(uint32_t id, const Indicator& ind) {
    const auto texts = Locale::published();
    const TextTable& names = texts->text(Locale::SecIndicators);
    auto it = names.find(id);
    if (it != names.end()) return it->second;
    return ind.name;
}

// A field (a column name, a script's text value) holding a separator, a
// quote or a line break is quoted, inner quotes doubled, as the reader
// expects.
void appendField(std::string& out, std::string_view name) {
    // For example a"b,c is written as "a""b,c", while a plain abc goes out unquoted.
    if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string fileName() {
    std::string type = currentVehicle.typeName;
    for (char& c : type) {
        // The cast keeps bytes of 128 and above, as in UTF-8 names, from counting as negative and
        // so as control characters.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    }
    if (type.empty()) type = "log";
    std::string name = type + "-" + getLocalTimeString('_') + ".csv";
    if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
    return name;
}

// Energy is per unit of mass: 360 km/h at 1000 m gives v = 100 m/s and 9810 + 5000 = 14810 J/kg.
void takeRecord(float& tas, float& altitude, float& energy) {
    int32_t t = 0;
    derived::readInt("TAS, km/h", t);
    float alt = 0.0f;
    derived::readFloat("altitude, m", alt);
    tas = static_cast<float>(t);
    altitude = alt;
    const float v = tas / 3.6f;
    energy = 9.81f * alt + 0.5f * v * v;
}

void startFile(BenchmarkLog& log) {
    {
        std::lock_guard lock(benchmarkLogMutex);
        // This also consumes newFileRequested. It comes before the header is built, so a switch
        // made during the build sets the flag again and writeCsv sees it.
        log.zeroBenchmarkBlock();
    }
    if (readIndicatorSet().displayOrder.empty()) return;
    std::string folder = logsDir.empty() ? baseDir + "/Logs" : logsDir;
    if (!isDirectory(folder) && !createDirectory(folder)) folder = baseDir;
    log.path = folder + "/" + fileName();
    log.pending.assign("\xEF\xBB\xBF\"Time, s\",");
    std::vector<LogColumn> columns;
    columns.push_back(LogColumn{"Time, s", {}});

    char buf[kMaxNameBytes + 1];
    const IndicatorSet& set = readIndicatorSet();
    for (size_t i = 0; i < set.displayOrder.size(); ++i) {
        // The commas follow the display order, not what is logged: with the middle one of three
        // indicators unlogged the line reads A,,C. appendRow repeats this rule, so header and rows
        // keep the same number of fields.
        const bool follows = i + 1 < set.displayOrder.size();
        const indicatorset::Live rec = indicatorset::live(set.displayOrder[i]);
        if (isLogged(rec)) {
            const Indicator& ind = *rec.def;
            const uint32_t count = rec.rt->value_count;
            std::string name = displayName(set.displayOrder[i], ind);
            if (!ind.osd_units.empty()) name += "[" + ind.osd_units + "]";
            for (uint32_t v = 0; v < count; ++v) {
                if (count > 1) {
                    // Several values are numbered from 1: a name X with unit u and two values
                    // gives X[u][1] and X[u][2].
                    std::snprintf(buf, sizeof buf, "%s[%u]", name.c_str(), v + 1);
                } else {
                    std::snprintf(buf, sizeof buf, "%s", name.c_str());
                }
                columns.push_back(LogColumn{buf, {}, static_cast<int32_t>(ind.group_id)});
                if (v > 0) log.pending += ',';
                appendField(log.pending, buf);
            }
        }
        if (follows) log.pending += ',';
    }
    log.pending += "\r\n";
    // Marks how much of pending must survive when rows are dropped before the file exists.
    pendingHeaderBytes = log.pending.size();
    openErrorReported = false;
    dropReported = false;
    fileCreated = false;
    std::lock_guard lock(benchmarkLogMutex);
    // The new columns were built aside, so readers see either the old list or the full new one.
    // The old values are freed after the lock is released, since the lock is destroyed before the
    // local vector.
    log.columns.swap(columns);
    ++log.columnsGeneration;
    log.active = appState.loggingEnabled.load();
}

void flushPending(BenchmarkLog& log) {
    // The first successful open creates the file; later flushes reopen it, even if the first write
    // failed.
    std::FILE* f = fileCreated ? FileDoor::openLog(log.path, false) : FileDoor::createLog(log.path);
    if (f) {
        // Named once, when made: a file chosen and never written is no file.
        if (!fileCreated) logPrintf("INFO: Logging: New Log File: %s\n", log.path.c_str());
        fileCreated = true;
        const bool ok = std::fwrite(log.pending.data(), 1, log.pending.size(), f) == log.pending.size();
        const bool closed = std::fclose(f) == 0;
        // fclose can fail while flushing buffered bytes, so both results count before pending is
        // given up.
        if (ok && closed) {
            log.pending.clear();
            pendingHeaderBytes = 0;
            openErrorReported = false;
            return;
        }
    }
    if (!openErrorReported) {
        openErrorReported = true;
        logPrintf("ERROR: Logging: Cannot write %s\n", log.path.c_str());
    }
    if (log.pending.size() > kMaxPendingBytes) {
        // Keeps a header that is still unwritten; once it has been written the count is 0 and
        // pending is emptied.
        log.pending.resize(pendingHeaderBytes);
        if (!dropReported) {
            dropReported = true;
            logPrintf("WARNING: Logging: Rows dropped for %s\n", log.path.c_str());
        }
    }
}

// Returns false when the set of logged values no longer matches the columns
// (or a switch emptied them meanwhile).
bool appendRow(BenchmarkLog& log) {
    std::lock_guard lock(benchmarkLogMutex);
    // Guards columns[0] below, as leaving or entering benchmark mode empties the list.
    if (log.columns.empty()) return false;
    char buf[32];
    // The text shows elapsed plus 0.01 to one decimal, the column keeps it unshifted: 0.25 prints
    // as 0.3 and is stored as 0.25.
    std::snprintf(buf, sizeof buf, "%.1f,", static_cast<double>(log.elapsed + 0.01f));
    log.pending += buf;
    log.columns[0].values.push_back(log.elapsed);
    size_t column = 1;
    size_t count = 0;
    const IndicatorSet& set = readIndicatorSet();
    for (size_t i = 0; i < set.displayOrder.size(); ++i) {
        const bool follows = i + 1 < set.displayOrder.size();
        const indicatorset::Live rec = indicatorset::live(set.displayOrder[i]);
        if (isLogged(rec)) {
            const IndicatorRuntime& ind = *rec.rt;
            for (uint32_t v = 0; v < ind.value_count; ++v) {
                // Surplus values are counted but not stored, so the count exposes the mismatch at
                // the end without an overrun.
                if (column < log.columns.size()) log.columns[column++].values.push_back(ind.values[v]);
                ++count;
                if (v > 0) log.pending += ',';
                if (v < ind.texts.count() && ind.texts[v].text) appendField(log.pending, ind.texts[v].text);
            }
        }
        if (follows) log.pending += ',';
    }
    // The extra one is the time column: three logged values need four columns.
    return count + 1 == log.columns.size();
}

}  // namespace

namespace Logging {

void writeCsv() {
    BenchmarkLog& log = benchmarkLog;
    bool newFile, active, started;
    {
        std::lock_guard lock(benchmarkLogMutex);
        // Only the flag is read here, because startFile takes this mutex itself.
        newFile = log.newFileRequested;
    }
    if (newFile) startFile(log);

    const double now = Util::getTimeSeconds();
    if (!lastRowTimeSet) {
        lastRowTimeSet = true;
        lastRowTime = now;
    }

    {
        std::lock_guard lock(benchmarkLogMutex);
        // A switch since the file was chosen asks for a new one: its rows go
        // there from the next cycle on, none into the file chosen before.
        if (log.newFileRequested) return;
        active = log.active;
        started = log.started;
    }
    // The records read the game state, which is no part of the benchmark log:
    // taken before its lock. Only this thread sets started.
    float tas = 0.0f, altitude = 0.0f, energy = 0.0f;
    // The two flags differ only on the step where a measurement begins or ends, which is when a
    // record is needed.
    if (active != started) takeRecord(tas, altitude, energy);
    if (active) {
        const int64_t sinceRow = static_cast<int64_t>((now - lastRowTime) * 1000.0);
        // Ten milliseconds of tolerance: with an interval of 1000 a row is due from 990 ms on.
        if (!readIndicatorSet().displayOrder.empty() && sinceRow >= settings().logging_interval - 10) {
            lastRowTime = now;
            if (!appendRow(log)) {
                // appendRow has released the mutex by now, which setLoggingEnabled takes. If
                // started is still set, the next call finds active false and takes the end record.
                setLoggingEnabled(false);
                return;
            }
            log.pending += "\r\n";
            flushPending(log);
        }
        std::lock_guard lock(benchmarkLogMutex);
        float base = log.elapsed;
        if (!started) {
            log.started = true;
            log.finished = false;
            log.startTas = tas;
            log.startAltitude = altitude;
            log.startEnergy = energy;
            base = 0.0f;
        }
        // The step is rounded to whole milliseconds, so 0.0334 s adds 0.033. Time advances on each
        // active call, not just on those that write a row.
        log.elapsed = base + static_cast<float>(std::round(appState.updateTime.load() * 1000.0f)) * 0.001f;
    } else if (started) {
        std::lock_guard lock(benchmarkLogMutex);
        log.started = false;
        if (!log.finished) {
            log.finished = true;
            log.endTas = tas;
            log.endAltitude = altitude;
            log.endEnergy = energy;
        }
    }
}

}  // namespace Logging

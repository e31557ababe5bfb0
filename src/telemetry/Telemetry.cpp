/*
 * Runs the telemetry worker, whose cycles fetch the game's answers or take a pushed message,
 * rebuild the state map from them, decide whether there is a vehicle and then drive sound,
 * processing, scripts and overlay. Judging the answers leaves flags behind (probeOnly,
 * massRequest, mapObjRequest, httpPolling) from which planRequests picks the next cycle's
 * requests, so a decision usually takes effect one cycle later. Values meant for other threads go
 * out through atomics. The live map is claimed before the first cycle and released after the last,
 * both under the global lock.
 */
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/AppState.h"
#include "core/DerivedValues.h"
#include "core/MainThreadQueue.h"
#include "core/Parser.h"
#include "core/Util.h"
#include "indicators/IndicatorSet.h"
#include "platform/WakeTimer.h"
#include "scripting/ScriptEngine.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/MapObj.h"
#include "telemetry/Mass.h"
#include "core/StateMap.h"
#include "core/StateSnapshot.h"
#include "telemetry/TcpListener.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryCycle.h"
#include "telemetry/TelemetryHooks.h"
#include "telemetry/TelemetryPorts.h"

namespace {

// Indexed by Request, so the order must follow that enum: map objects start with 65536 bytes, the
// probe with 1024.
constexpr size_t kInitialSize[TelemetryWorker::ReqCount] = {8192, 8192, 8192, 65536, 1024};
// The probe's period, and the wait of a cycle without a vehicle (twice it
// while the game is silent); a test program may set another.
constexpr int kProbePeriodMs = 1000;
std::atomic<int> probePeriodMs{kProbePeriodMs};
constexpr int kPushedMidWaitMs = 10;
constexpr int kBenchmarkMidWaitMs = 70;
constexpr int kBenchmarkPeriodMs = 100;
// A pushed message older than this many cycles no longer counts.
constexpr int kPushedStaleCycles = 10;
constexpr double kPushedStaleMin = 0.5;
// A vehicle session ends only after this long without a vehicle.
constexpr double kVehicleGraceSeconds = 1.0;

// Written once per cycle by the worker and read from other threads; relaxed order is enough
// because the flag guards no other data.
std::atomic<bool> groundVehicleSeen{false};

// The instruments document of a ground vehicle: valid, army "tank".
bool groundVehicleAnswer(const NETUserDataVec& b) {
    if (b.length == 0) return false;
    bool valid = false, ground = false;
    Parser::scanFlatJson(b.data(), [&](std::string_view key, std::string_view value) {
        if (key == "valid")
            valid = value == "true";
        else if (key == "army")
            ground = value == "tank";
    });
    return valid && ground;
}

int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The worker sleeps on this until its deadline or until a stop request: one
// system call per wait.
WakeTimer waitTimer;

// Sleeps until the absolute monotonic time, returning early once
// appState.running is clear.
void sleepUntilNs(int64_t deadline) {
    // The deadline comes from CLOCK_MONOTONIC, which is the clock behind steady_clock on Linux, so
    // the nanoseconds carry over unchanged.
    const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(deadline)};
    // Only a wake that comes with a stop ends the wait early; one left over
    // from an earlier stop is used up here.
    while (appState.running.load(std::memory_order_relaxed) && waitTimer.waitUntil(due)) {
    }
}

// Waits until t0 + targetMs; the elapsed time counts in whole milliseconds.
void waitFromCycleStart(int64_t t0, int targetMs) {
    // The division drops the fraction, so a wait can end almost 1 ms late: with 9.9 ms gone of 10,
    // elapsedMs is 9 and a full 1 ms of sleep follows.
    int64_t elapsedMs = (monotonicNs() - t0) / 1'000'000;
    if (elapsedMs >= targetMs) return;
    sleepUntilNs(monotonicNs() + (targetMs - elapsedMs) * 1'000'000);
}

bool stateIsTrue(std::string_view key) {
    auto it = stateMap.find(key);
    return it != stateMap.end() && it->second == "true";
}

// Keeps the buffer's capacity for the next answer; the NUL at index 0 makes the old text read as
// an empty string.
void emptyBody(NETUserDataVec& b) {
    b.length = 0;
    if (!b.buffer.empty()) b.buffer[0] = 0;
}

}  // namespace

// Ten cycles of 100 ms give 1.0 s; ten of 20 ms give only 0.2 s, which the floor raises to 0.5 s.
double pushedStaleSeconds(int32_t periodMs) {
    double s = kPushedStaleCycles * periodMs / 1000.0;
    return s < kPushedStaleMin ? kPushedStaleMin : s;
}

TelemetryWorker::TelemetryWorker() {
    for (int i = 0; i < ReqCount; ++i) buf[i] = NETUserDataVec(kInitialSize[i]);
    // The first cycle's time step counts from the thread's start.
    lastBatchTime = lastTailTime = Util::getTimeSeconds();
}

// While probeOnly is set the probe travels alone; otherwise the documents go out, joined by a
// probe once its period has passed.
bool TelemetryWorker::planRequests(double now, NETUserDataVec* out[ReqCount]) {
    for (int i = 0; i < ReqCount; ++i) out[i] = nullptr;
    if (!httpPolling) return false;
    if (probeOnly) {
        out[ReqProbe] = &buf[ReqProbe];
        return true;
    }
    if (!documentsSent) {
        // The probe that just ended probe-only counts as the last one.
        documentsSent = true;
        lastProbeTime = now;
    } else if (now - lastProbeTime > probePeriodMs.load(std::memory_order_relaxed) / 1000.0) {
        out[ReqProbe] = &buf[ReqProbe];
        // Makes httpPath judge this probe in the same cycle. Unless the answer is valid, the flag
        // stays set and the next cycle sends the probe alone.
        probeOnly = true;
        lastProbeTime = now;
    }
    out[ReqState] = &buf[ReqState];
    out[ReqIndicators] = &buf[ReqIndicators];
    // Both flags were set by an earlier httpPath call, so a changed setting reaches the requests
    // one cycle after it is read.
    if (massRequest) out[ReqMass] = &buf[ReqMass];
    if (mapObjRequest) out[ReqMapObjects] = &buf[ReqMapObjects];
    return true;
}

// An empty answer marks the game as silent, an unparseable one changes nothing, and a parsed one
// marks the game as answering even when "valid" is false. Only a parsed answer can change
// probeOnly.
void TelemetryWorker::judgeProbe() {
    NETUserDataVec& probe = buf[ReqProbe];
    if (probe.length == 0) {
        appState.gameAnswering.store(false, std::memory_order_relaxed);
        return;
    }
    // With exceptions turned off, malformed text yields a discarded value instead of a throw that
    // would leave the worker thread.
    nlohmann::json doc = nlohmann::json::parse(probe.data(), probe.data() + probe.length, nullptr, false);
    if (doc.is_discarded()) return;  // judged again with the next answer
    bool valid = false;
    if (doc.is_object()) {
        auto it = doc.find("valid");
        valid = it != doc.end() && it->is_boolean() && it->get<bool>();
    }
    probeOnly = !valid;
    // The state document may have come in the same batch; emptying it makes parseDocuments report
    // no valid data.
    if (!valid) emptyBody(buf[ReqState]);
    appState.gameSeen.store(true, std::memory_order_relaxed);
    appState.gameAnswering.store(true, std::memory_order_relaxed);
}

bool TelemetryWorker::parseDocuments(bool everyMode) {
    if (buf[ReqState].length == 0) return false;
    stateReserve(stateMap);
    Parser::parseFlatJson(stateMap, buf[ReqState].data());
    bool valid = stateIsTrue("valid");
    // Both documents fill the same map, so the first "valid" is erased before the second is parsed
    // and cannot be taken for the indicators' own.
    stateErase(stateMap, "valid");
    // In every mode an invalid state document does not end the matter: the indicators are still
    // merged and their "valid" decides.
    if (!valid && !everyMode) return false;
    if (buf[ReqIndicators].length == 0) return valid;
    Parser::parseFlatJson(stateMap, buf[ReqIndicators].data());
    valid = stateIsTrue("valid");
    stateErase(stateMap, "valid");
    return valid;
}

bool TelemetryWorker::noVehicleTests(bool everyMode) {
    auto type = stateMap.find(std::string_view("type"));
    if (type != stateMap.end()) {
        if (type->second == "dummy_plane") return true;
        // For example, a TAS of 400 km/h together with a speed of 0 withdraws the vehicle; a
        // missing value lets it stand.
        float tas = 0, speed = 0;
        if (stateMap.find(std::string_view("Ny")) != stateMap.end() && getStateValueFloat(tas, "TAS, km/h") &&
            getStateValueFloat(speed, "speed") && tas > 100.0f && speed < 0.1f)
            return true;
        return false;
    }
    // Reached only without a "type" entry: in every mode, a height of 31 m with no fuel counts as
    // no vehicle.
    float h = 0, fuel = 0;
    return everyMode && getStateValueFloat(h, "H, m") && getStateValueFloat(fuel, "Mfuel, kg") && h > 30.0f &&
           h < 33.0f && fuel < 0.01f;
}

bool TelemetryWorker::httpPath(const CycleConfig& cfg, bool hadVehicleLastCycle) {
    massRequest = cfg.fmMode;
    httpPolling = true;
    // Must come before parseDocuments, because the verdict may empty the state buffer that is
    // parsed there.
    if (probeOnly) judgeProbe();
    bool valid = parseDocuments(cfg.everyMode);

    bool vehicle;
    // In every mode the map objects decide on the vehicle and the documents' "valid" is ignored,
    // though their values stay in the map.
    if (cfg.everyMode && appState.gameAnswering.load(std::memory_order_relaxed)) {
        mapObjRequest = true;
        if (buf[ReqMapObjects].length) {
            vehicle = MapObj::parse(buf[ReqMapObjects].data());
            // After a false result the next cycle lacks this document, finds no vehicle and leaves
            // the request on, so while the game answers it is fetched every second cycle until a
            // vehicle appears.
            mapObjRequest = vehicle;
        } else {
            vehicle = false;
        }
    } else {
        mapObjRequest = false;
        vehicle = valid;
    }
    if (vehicle && cfg.fmMode && buf[ReqMass].length) parseMassResponse(buf[ReqMass].data());
    // The tests guard only the entry into a vehicle; once the last cycle had one, matching values
    // no longer withdraw it.
    if (vehicle && !hadVehicleLastCycle && noVehicleTests(cfg.everyMode)) vehicle = false;
    // Scans the raw indicators answer because parseDocuments may have returned before merging it
    // into the map.
    groundVehicleIgnored = !cfg.everyMode && !vehicle && groundVehicleAnswer(buf[ReqIndicators]);
    return vehicle;
}

bool TelemetryWorker::rebuildState(const CycleConfig& cfg, bool hadVehicleLastCycle, int& midWaitMs) {
    stateMap.clear();
    derivedValues.clear();
    groundVehicleIgnored = false;
    double age = TCP::storedMessageAge(Util::getTimeSeconds());
    // A negative age means no stored message, so it must be ruled out before the upper limit is
    // compared.
    bool pushed = age >= 0.0 && age <= pushedStaleSeconds(cfg.updateInterval) &&
                  appState.gameKind.load(std::memory_order_relaxed) != GameWarThunder;
    if (pushed) {
        TCP::convertPushed(stateMap);
        midWaitMs = kPushedMidWaitMs;
        if (!stateMap.empty()) {
            appState.gameSeen.store(true, std::memory_order_relaxed);
            appState.gameAnswering.store(true, std::memory_order_relaxed);
            // Stops the requests from the next cycle on. When the messages go stale, httpPath
            // turns polling on again, but that one cycle has no answers and so finds no vehicle.
            httpPolling = false;
            return true;
        }
        appState.gameAnswering.store(false, std::memory_order_relaxed);
        httpPolling = true;
        return false;
    }
    // An interval of 50 ms gives a wait until 35 ms into the cycle.
    midWaitMs = static_cast<int>(cfg.updateInterval * 0.7);
    return httpPath(cfg, hadVehicleLastCycle);
}

// The first cycle without a vehicle fixes the start: from 20.0 s, a call at 20.9 s is still within
// the grace, one at 21.0 s is not. During the grace cycle() runs neither the vehicle nor the
// no-vehicle processing.
bool TelemetryWorker::inVehicleGrace(double now) {
    if (!appState.vehicleSession.load(std::memory_order_relaxed)) return false;
    if (noVehicleSince < 0.0) noVehicleSince = now;
    return now - noVehicleSince < kVehicleGraceSeconds;
}

void TelemetryWorker::timeBookkeeping(double now, int32_t alertTickPeriod) {
    float dt = static_cast<float>(now - lastTailTime);
    lastTailTime = now;
    appState.updateTime.store(dt, std::memory_order_relaxed);
    appState.runTime.store(appState.runTime.load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
    alertAccumulator += dt;
    // The 7 ms of slack absorb jitter: for a 100 ms tick, two cycles of 49 ms pass the threshold
    // of 93 instead of waiting for a third. The reset to zero drops any overshoot.
    if (static_cast<int32_t>(alertAccumulator * 1000.0f) >= alertTickPeriod - 7) {
        appState.alertTick.fetch_add(1, std::memory_order_relaxed);
        alertAccumulator = 0.0f;
    }
}

void TelemetryWorker::cycle() {
    // Both waits within a vehicle cycle count from here, so time spent on requests shortens them.
    const int64_t t0 = monotonicNs();
    // The settings this cycle reads, all from one published copy.
    const settingsdoor::Tick settingsTick;
    // The latest committed indicator set, in the worker's own copy.
    const indicatorset::Tick indicatorTick;
    TelemetryHooks::soundApplyChanges();
    for (auto& b : buf) emptyBody(b);

    NETUserDataVec* req[ReqCount];
    if (planRequests(Util::getTimeSeconds(), req))
        NETBase::requestAll(req[ReqState], req[ReqIndicators], req[ReqMass], req[ReqMapObjects], req[ReqProbe]);
    // Unsent requests must not leave last cycle's answers behind.
    for (int i = 0; i < ReqCount; ++i)
        if (!req[i]) emptyBody(buf[i]);

    double now = Util::getTimeSeconds();
    // Measured from the end of one batch to the end of the next, so it includes the waits between
    // them and is not the duration of a request.
    appState.requestTime.store(static_cast<float>(now - lastBatchTime), std::memory_order_relaxed);
    lastBatchTime = now;

    CycleConfig cfg;
    int midWaitMs = 0;
    bool vehicle;
    {
        const Settings& options = settingsTick.record();
        cfg.updateInterval = options.update_interval;
        cfg.alertTickPeriod = options.alert_tick_interval;
        cfg.fmMode = options.fm_mode;
        cfg.everyMode = options.handle_data_in_every_mode;
    }
    vehicle = rebuildState(cfg, TelemetryHooks::hadVehicleLastCycle(), midWaitMs);
    groundVehicleSeen.store(groundVehicleIgnored, std::memory_order_relaxed);
    // Paired with scriptCycleEnd below; an early return between the two would skip that call.
    scriptCycleStart();  // the script lock
    appState.vehicleActive.exchange(vehicle);

    const bool benchmark = appState.benchmarkMode.load(std::memory_order_relaxed);
    if (vehicle) {
        noVehicleSince = -1.0;
        if (!appState.vehicleSession.load(std::memory_order_relaxed)) {
            appState.vehicleSession.store(true, std::memory_order_relaxed);
            // The previous cycle's step may contain an idle wait of a second or more, which must
            // not reach the first vehicle cycle as its time step.
            appState.updateTime.store(0.0f, std::memory_order_relaxed);
            TelemetryHooks::soundStart();
        }
        int w = benchmark ? kBenchmarkMidWaitMs : midWaitMs;
        if (w > 0) waitFromCycleStart(t0, w);
        TelemetryHooks::vehicleProcessing();
    } else if (!inVehicleGrace(Util::getTimeSeconds())) {
        // Ends the session once; later cycles without a vehicle run only noVehicleProcessing.
        if (appState.vehicleSession.load(std::memory_order_relaxed)) {
            TelemetryHooks::soundStop();
            mainThreadQueue.post(BenchmarkOff);  // the queue's own lock
            appState.vehicleSession.store(false, std::memory_order_relaxed);
            noVehicleSince = -1.0;
        }
        TelemetryHooks::noVehicleProcessing();
    }

    TelemetryHooks::eventCheck();
    const bool published = telemetryPorts.composeOverlay();
    telemetryPorts.drawOverlay(published);
    indicatorset::publishBoard();

    const int periodMs = benchmark ? kBenchmarkPeriodMs : cfg.updateInterval;
    timeBookkeeping(Util::getTimeSeconds(), cfg.alertTickPeriod);
    // Read again after the processing, since this value and not the local vehicle flag selects the
    // wait below.
    const bool hadVehicle = TelemetryHooks::hadVehicleLastCycle();
    updateStateSnapshot();
    scriptCycleEnd();  // the script lock

    if (!hadVehicle) {
        const int period = probePeriodMs.load(std::memory_order_relaxed);
        // Counted from now, not from the cycle start: 1000 ms while the game answers, 2000 ms
        // while it is silent.
        const int ms = appState.gameAnswering.load(std::memory_order_relaxed) ? period : 2 * period;
        sleepUntilNs(monotonicNs() + static_cast<int64_t>(ms) * 1'000'000);
    } else if (periodMs > 0) {
        waitFromCycleStart(t0, periodMs);
    }
}

bool groundVehicleWithoutData() { return groundVehicleSeen.load(std::memory_order_relaxed); }

void setProbePeriodForTests(std::chrono::milliseconds period) {
    probePeriodMs.store(period.count() > 0 ? static_cast<int>(period.count()) : kProbePeriodMs);
}

void requestTelemetryStop() {
    // The flag must be cleared before the wake; otherwise the worker could wake, still see it set
    // and go back to sleep.
    appState.running.store(false);
    waitTimer.wake();
}

void telemetryThread() {
    {
        std::lock_guard lock(globalMutex);  // hands the live map over
        claimStateMap();
    }
    TelemetryWorker worker;
    while (appState.running.load()) worker.cycle();
    // Held until the function returns, so the map is released under the same lock that covered its
    // claim.
    std::lock_guard lock(globalMutex);
    releaseStateMap();
}

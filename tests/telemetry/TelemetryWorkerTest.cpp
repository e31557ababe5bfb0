// The worker thread in-process against the local stand-in for the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TelemetryTestSupport.h"
#include "core/AppState.h"
#include "core/MainThreadQueue.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "core/StateMap.h"
#include "core/StateSnapshot.h"
#include "telemetry/TcpListener.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryCycle.h"
#include "vehicle/Vehicle.h"

using telemetrytest::FakeGame;
using telemetrytest::fakeGameLog;
using telemetrytest::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

// What a worker leaves behind of the game it met: the vehicle it took over,
// the switches it set, the state it read.
void forgetTheGame() {
    currentVehicle = CurrentVehicle{};
    Vehicle::publishView();
    Vehicle::setHadVehicleLastCycle(false);
    appState.benchmarkMode.store(false);
    appState.vehicleActive.store(false);
    appState.gameAnswering.store(false);
    appState.vehicleSession.store(false);
    std::lock_guard lock(globalMutex);
    stateMap.clear();
}

// Longer than any stop may take on a loaded machine; far shorter than the
// waits LongWaits sets.
constexpr int kHangBoundMs = 60000;

class Worker {
public:
    explicit Worker(const std::string& address) {
        forgetTheGame();
        *testsettings::write() = Settings{};
        appState.benchmarkMode.store(false);
        appState.vehicleActive.store(false);
        appState.gameAnswering.store(false);
        appState.vehicleSession.store(false);
        NETBase::init();
        setGameAddress(address.c_str());
        appState.running.store(true);
        stateWindowOpen = true;
        thread_ = std::thread([this] {
            telemetryThread();
            ended_.store(true);
        });
    }
    ~Worker() { stop(); }
    // Asks the worker to stop; false when it did not end within the hang
    // bound (it is still joined).
    bool stop() {
        if (!thread_.joinable()) return true;
        requestTelemetryStop();
        const bool ended = waitFor([this] { return ended_.load(); }, kHangBoundMs);
        thread_.join();
        NETBase::shutdown();
        // The program runs until it is told to stop; the settings as found.
        appState.running.store(true);
        stateWindowOpen = false;
        stateSnapshot.clear();
        *testsettings::write() = savedSettings_;
        forgetTheGame();
        return ended;
    }

private:
    Settings savedSettings_ = settings();
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

bool active() { return appState.vehicleActive.load(); }

// The live map is the worker's own: the test reads the State window's copy.
StateMap snapshot() {
    std::lock_guard lock(stateSnapshotMutex);
    return stateSnapshot;
}

std::vector<long> times(const std::vector<std::pair<long, std::string>>& log, const std::string& path) {
    std::vector<long> out;
    for (const auto& [t, p] : log)
        if (p == path) out.push_back(t);
    return out;
}

std::vector<long> gaps(const std::vector<long>& t) {
    std::vector<long> out;
    for (size_t i = 1; i < t.size(); ++i) out.push_back(t[i] - t[i - 1]);
    return out;
}

// Requests the program spaces `ms` apart in its own clock, noted where they
// arrive: a busy machine may delay an arrival by up to kArrivalSlackMs, so a
// gap, or the span of them all, may fall short of its periods by that much.
constexpr long kArrivalSlackMs = 500;
void expectSpacedAtLeast(const std::vector<long>& t, long ms) {
    if (t.size() < 2) return;
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], ms - kArrivalSlackMs);
    EXPECT_GE(t.back() - t.front(), static_cast<long>(t.size() - 1) * ms - kArrivalSlackMs);
}

// A probe period of 100 ms for one test, for tests that need what a cycle
// without a vehicle does, not how long it waits.
struct ShortProbePeriod {
    ShortProbePeriod() { setProbePeriodForTests(std::chrono::milliseconds(100)); }
    ~ShortProbePeriod() { setProbePeriodForTests(std::chrono::milliseconds(0)); }
};

// Every wait of the worker ten minutes or more (a probe period of five, a
// cycle of ten): a stop must wake it, as sitting one out breaks the hang
// bound. Ready once a cycle has come near such a wait: without a vehicle, a
// cycle's bookkeeping (it waits after it); with a vehicle, where `requests`
// counts what the game was asked, a request (its cycle waits before the
// bookkeeping). Both are marked before the change: a cycle that came to its
// long wait between the change and a later mark would leave nothing to see.
class LongWaits {
public:
    explicit LongWaits(const std::function<size_t()>& requests = {}) {
        const size_t before = requests ? requests() : 0;
        const double runTime = appState.runTime.load();
        setProbePeriodForTests(std::chrono::minutes(5));
        testsettings::write()->update_interval = 10 * 60 * 1000;
        if (requests)
            ready_ = waitFor([&] { return requests() > before; }, 60000);
        else
            ready_ = waitFor([&] { return appState.runTime.load() != runTime; }, 60000);
    }
    ~LongWaits() { setProbePeriodForTests(std::chrono::milliseconds(0)); }
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

long median(std::vector<long> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

TEST(TelemetryWorker, PlaneInFlightBecomesActiveAndRunsAtTheInterval) {
    FakeGame game("plane");
    ASSERT_GT(game.port(), 0);
    Worker worker(game.address());
    ASSERT_TRUE(waitFor(active, 30000));
    {
        auto log = fakeGameLog(game.port());
        // Cycle 1 sends the probe alone; cycle 2 brings the documents and the vehicle,
        // without a probe. (Read once the flag is seen: a busy machine may have run
        // more cycles, and a second's, with the next probe.)
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].second, "/map_info.json");
        EXPECT_NE(log[1].second, "/map_info.json");
        EXPECT_GE(times(log, "/state").size(), 1u);
        expectSpacedAtLeast(times(log, "/map_info.json"), 1000);
    }
    // The State window's copy is taken at the end of the cycle.
    ASSERT_TRUE(waitFor([] { return !snapshot().empty(); }, 30000));
    StateMap s = snapshot();
    EXPECT_EQ(s.count("valid"), 0u);
    for (const char* key : {"H, m", "TAS, km/h", "IAS, km/h", "M", "Ny", "Vy, m/s", "Mfuel, kg", "Mfuel0, kg",
                            "throttle 1, %", "RPM 1", "power 1, hp", "type", "speed", "compass"})
        EXPECT_EQ(s.count(key), 1u) << key;
    EXPECT_EQ(s["type"], "bf-109f-4");
    EXPECT_TRUE(appState.gameSeen.load());
    EXPECT_TRUE(appState.vehicleSession.load());

    // The pace is checked from below only: a busy machine stretches cycles.
    std::vector<std::pair<long, std::string>> log;
    ASSERT_TRUE(waitFor([&] {
        log = fakeGameLog(game.port());
        return times(log, "/state").size() > 40 && times(log, "/map_info.json").size() >= 6;
    }, 120000));
    auto stateGaps = gaps(times(log, "/state"));
    EXPECT_GE(median(stateGaps), 45);
    auto probes = times(log, "/map_info.json");
    // Measured where the stand-in receives them, so a few ms of jitter.
    expectSpacedAtLeast(std::vector<long>(probes.begin() + 1, probes.end()), 1000);
    // Cycles between probes ask for the state without a probe (how many fit
    // in the second depends on how fast the machine runs them).
    const auto st = times(log, "/state");
    const long between = std::count_if(st.begin(), st.end(), [&](long t) { return t > probes[1] && t < probes[2]; });
    EXPECT_GE(between, 1);
    EXPECT_TRUE(active());
    // The stop wakes the worker from its wait between cycles.
    const LongWaits longWaits([&] { return fakeGameLog(game.port()).size(); });
    ASSERT_TRUE(longWaits.ready());
    EXPECT_TRUE(worker.stop());
}

TEST(TelemetryWorker, BenchmarkModeCyclesEvery100Ms) {
    FakeGame game("plane");
    Worker worker(game.address());
    ASSERT_TRUE(waitFor(active, 30000));
    const auto stateRequests = [&] { return times(fakeGameLog(game.port()), "/state").size(); };
    appState.benchmarkMode.store(true);
    const size_t before = stateRequests();
    // Two more requests: the second one's cycle began in benchmark mode.
    ASSERT_TRUE(waitFor([&] { return stateRequests() >= before + 2; }, 60000));
    telemetrytest::httpGet(game.port(), "/__reset");
    ASSERT_TRUE(waitFor([&] { return times(fakeGameLog(game.port()), "/state").size() > 12; }, 60000));
    // Twice the normal 50 ms at least; a busy machine may stretch it more.
    long m = median(gaps(times(fakeGameLog(game.port()), "/state")));
    EXPECT_GE(m, 95);
    appState.benchmarkMode.store(false);
}

TEST(TelemetryWorker, NoVehicleScenariosStayInactive) {
    struct Case {
        const char* scenario;
        bool documentsRequested;
    };
    const Case cases[] = {{"tank", true}, {"dummy_plane", true}, {"no_battle", false}, {"probe_string", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The wait of a cycle without a vehicle is judged in the first case
        // alone; the others probe every 100 ms.
        const bool realPeriod = &c == &cases[0];
        std::optional<ShortProbePeriod> shortPeriod;
        if (!realPeriod) shortPeriod.emplace();
        FakeGame game(c.scenario);
        Worker worker(game.address());
        // Three probe cycles, however long a busy machine takes, and no
        // vehicle at any look during them.
        std::vector<std::pair<long, std::string>> log;
        bool wasActive = false;
        ASSERT_TRUE(waitFor([&] {
            wasActive = wasActive || active();
            log = fakeGameLog(game.port());
            return times(log, "/map_info.json").size() >= 3;
        }, 60000));
        EXPECT_FALSE(wasActive || active());
        EXPECT_TRUE(appState.gameAnswering.load());
        EXPECT_EQ(!times(log, "/state").empty(), c.documentsRequested);
        // Without a vehicle the worker waits a second between cycles.
        auto probes = times(log, "/map_info.json");
        ASSERT_GE(probes.size(), 2u);
        if (realPeriod) expectSpacedAtLeast(probes, 1000);
    }
}

TEST(TelemetryWorker, GameGoneWaitsTwoSecondsAndStopsPromptly) {
    appState.requestTime.store(0.0f);
    Worker worker("127.0.0.1:" + std::to_string(telemetrytest::unusedPort()));
    // Time between the last two request batches: the second batch waited.
    EXPECT_TRUE(waitFor([] { return appState.requestTime.load() >= 1.9f; }, 60000));
    EXPECT_FALSE(active());
    EXPECT_FALSE(appState.gameAnswering.load());
    // Shutdown does not sit out the wait.
    const LongWaits longWaits;
    ASSERT_TRUE(longWaits.ready());
    EXPECT_TRUE(worker.stop());
}

TEST(TelemetryWorker, BadAnswersNeverStopTheCycle) {
    struct Case {
        const char* scenario;
        bool vehicle;
    };
    // "malformed": the broken first document still starts with "valid": true
    // and the truncated second one counts as no answer.
    const Case cases[] = {{"malformed", true}, {"huge", true}, {"slow", false}};
    const ShortProbePeriod shortPeriod;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        FakeGame game(c.scenario);
        Worker worker(game.address());
        // Two probes at least, and for a vehicle three cycles
        // with documents: then the state has settled.
        auto settled = [&] {
            const auto log = fakeGameLog(game.port());
            return times(log, "/map_info.json").size() >= 2 &&
                   (!c.vehicle || (times(log, "/state").size() >= 3 && active()));
        };
        EXPECT_TRUE(waitFor(settled, 60000));
        EXPECT_EQ(active(), c.vehicle);
        // A cycle on a busy machine may miss the 6 MB answer's deadline and
        // count it as none; one read in time must carry it whole.
        if (std::string(c.scenario) == "huge") {
            EXPECT_TRUE(waitFor([] { return snapshot().count("padding") == 1; }, 60000));
        }
        // Nor the stop.
        EXPECT_TRUE(worker.stop());
    }
}

TEST(TelemetryWorker, PushedDataReplacesPollingUntilItStops) {
    FakeGame game("plane");
    Worker worker(game.address());
    testsettings::write()->tcp_server_port = telemetrytest::unusedPort();
    ASSERT_TRUE(waitFor(active, 30000));
    // Cycles of a second keep a pushed message fresh for ten; every cycle
    // counts an alert tick.
    {
        testsettings::Write record;  // published whole at the end of the block
        record->update_interval = 1000;
        record->alert_tick_interval = 0;
    }
    const auto fresh = std::chrono::duration<double>(pushedStaleSeconds(1000));

    TCP::startListener();
    int fd = telemetrytest::connectLoopback(settings().tcp_server_port);
    ASSERT_GE(fd, 0);
    // Judged are only cycles that end within the freshness of a message sent
    // after the last judged one began: each of them must take it and ask the
    // game for nothing. A machine too busy for that gets another message.
    bool judged = false;
    for (int n = 1; n <= 10 && !judged; ++n) {
        const auto sent = Clock::now();
        const std::string m =
            R"({"valid": true, "type": "ka-50", "IAS, km/h": 180.5, "n": )" + std::to_string(n) + "}" + '\0';
        ASSERT_TRUE(telemetrytest::sendAll(fd, m.data(), m.size()));
        ASSERT_TRUE(waitFor([&] {
            StateMap s = snapshot();
            return s["n"] == std::to_string(n) + ".000000" && s["type"] == "ka-50";
        }, 60000));
        // Requests of the cycles before are all answered by now.
        const int32_t tick = appState.alertTick.load();
        telemetrytest::httpGet(game.port(), "/__reset");
        ASSERT_TRUE(waitFor([&] { return appState.alertTick.load() >= tick + 3; }, 60000));
        const auto log = fakeGameLog(game.port());
        if (Clock::now() - sent > fresh) continue;
        judged = true;
        EXPECT_TRUE(log.empty()) << log.size() << " requests, the first " << log.front().second;
        EXPECT_TRUE(active());
        EXPECT_EQ(snapshot()["IAS, km/h"], "180.500000");
    }
    EXPECT_TRUE(judged) << "no cycles ran within a message's freshness";

    // Silence on an open connection: the message goes stale, polling returns.
    {
        testsettings::write()->update_interval = 50;
    }
    EXPECT_TRUE(waitFor([&] { return !times(fakeGameLog(game.port()), "/state").empty(); }, 60000));

    // Pushing again, then closing the connection: polling comes back too.
    std::string m = std::string(R"({"valid": true, "type": "ka-50"})") + '\0';
    telemetrytest::sendAll(fd, m.data(), m.size());
    ::close(fd);
    telemetrytest::httpGet(game.port(), "/__reset");
    EXPECT_TRUE(waitFor([&] { return !times(fakeGameLog(game.port()), "/state").empty(); }, 60000));
    EXPECT_TRUE(waitFor([] { return snapshot()["type"] == "bf-109f-4"; }, 60000));
    TCP::stop();
}

namespace {
std::vector<int32_t> postedCommands;
void recordCommand(int32_t code) { postedCommands.push_back(code); }
}  // namespace

TEST(TelemetryWorker, ALateAnswerKeepsTheVehicleSession) {
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler(recordCommand);
    postedCommands.clear();
    FakeGame game("plane");
    Worker worker(game.address());
    // Taken over with its type; the cycle that did so ends before the next one asks.
    const auto stateRequests = [&] { return times(fakeGameLog(game.port()), "/state").size(); };
    ASSERT_TRUE(waitFor([] { return active() && appState.vehicleSession.load() && Vehicle::view()->typeName == "bf-109f-4"; }, 30000));
    const size_t takenOver = stateRequests();
    ASSERT_TRUE(waitFor([&] { return stateRequests() > takenOver; }, 30000));
    appState.loggingEnabled = true;

    // One cycle's state answer past the timeout; the game itself is back at
    // once after it, so nothing here races the session's grace.
    telemetrytest::httpGet(game.port(), "/__reset");
    telemetrytest::httpGet(game.port(), "/__scenario/slow_once");
    const auto givenUp = [&] { return std::atoi(telemetrytest::httpGet(game.port(), "/__given_up").c_str()); };
    ASSERT_TRUE(waitFor([&] { return givenUp() >= 1; }, 60000)) << "no late answer was given up";
    // Then cycles with the vehicle again, judged after a few of them.
    const size_t lateAt = stateRequests();
    ASSERT_TRUE(waitFor([&] { return stateRequests() >= lateAt + 3 && active(); }, 60000));
    mainThreadQueue.drain();
    EXPECT_TRUE(postedCommands.empty()) << "benchmark mode was switched off";
    EXPECT_TRUE(appState.vehicleSession.load());
    EXPECT_TRUE(appState.loggingEnabled.load()) << "the vehicle was taken over anew";

    // A vehicle gone for good ends the session.
    telemetrytest::httpGet(game.port(), "/__scenario/no_battle");
    EXPECT_TRUE(waitFor([] { return !appState.vehicleSession.load(); }, 30000));
    mainThreadQueue.drain();
    EXPECT_EQ(postedCommands, std::vector<int32_t>{BenchmarkOff});
    worker.stop();
    appState.loggingEnabled = false;
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
}

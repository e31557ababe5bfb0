// Benchmark mode of the running telemetry worker against the stand-in game:
// CSV files in the Logs folder, one row per logging interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TelemetryTestSupport.h"
#include "core/AppState.h"
#include "core/Status.h"
#include "telemetry/BenchmarkSwitches.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorSet.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "core/StateMap.h"
#include "telemetry/Telemetry.h"
#include "vehicle/Vehicle.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return cond();
}

std::vector<std::string> splitRows(const std::string& text) {
    std::vector<std::string> rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return rows;
}

TEST(BenchmarkRun, LoggingWritesRowsAndARestartStartsANewFile) {
    telemetrytest::FakeGame game("plane");
    ASSERT_GT(game.port(), 0);
    const std::string dir = testsupport::makeTempDir("benchrun");
    // Puts back what the test changes, however it ends.
    struct Restore {
        Settings savedSettings = settings();
        std::string savedBase = baseDir, savedLogs = logsDir, dir;
        std::thread worker;
        ~Restore() {
            if (worker.joinable()) {
                requestTelemetryStop();
                worker.join();
            }
            NETBase::shutdown();
            {
                std::lock_guard lock(globalMutex);
                setBenchmarkMode(false);
                setLoggingEnabled(false);
                indicatorSet().displayOrder.clear();
                resetIndicatorsToDefaults();
                indicatorset::commit();
                stateMap.clear();
            }
            benchmarkLog = BenchmarkLog{};
            appState.running = true;
            currentVehicle = CurrentVehicle{};
            Vehicle::publishView();
            Vehicle::setHadVehicleLastCycle(false);
            appState.vehicleActive = false;
            appState.vehicleSession = false;
            *testsettings::write() = savedSettings;
            baseDir = savedBase;
            logsDir = savedLogs;
            fs::remove_all(dir);
        }
    } restore;
    restore.dir = dir;
    baseDir = dir;
    logsDir = dir + "/Logs";
    {
        {
            testsettings::Write record;  // published whole at the end of the block
            *record = Settings{};
            record->logging_interval = 300;
        }
        Locale::applyBuiltinEnglish();
        resetIndicatorsAtStartup();
        indicatorSet().displayOrder = {1, 33};  // altitude and load factor
        for (uint32_t id : indicatorSet().displayOrder) indicatorAt(id).shown = 1;
        indicatorset::commit();  // what the worker's cycles take
    }
    appState.benchmarkMode = false;
    appState.loggingEnabled = false;
    appState.vehicleActive = false;
    appState.vehicleSession = false;
    // No vehicle yet, whatever ran before: the game's plane is a new one.
    currentVehicle = CurrentVehicle{};
    Vehicle::publishView();
    Vehicle::setHadVehicleLastCycle(false);
    benchmarkLog = BenchmarkLog{};
    NETBase::init();
    setGameAddress(game.address().c_str());
    appState.running = true;
    telemetrytest::LogCapture log;
    restore.worker = std::thread(telemetryThread);

    // Logging starts once the vehicle's first cycles (and their reset) are done.
    EXPECT_TRUE(waitUntil([] { return appState.vehicleSession.load(); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return log.count("INFO: State Reset\n") == 1; }, 30s)) << log.text();
    auto setLogging = [](bool on) { setLoggingEnabled(on); };
    setBenchmarkMode(true);
    // Rows are waited for, not timed: a busy machine writes them later.
    auto logFiles = [&dir] {
        std::vector<std::string> files;
        std::error_code ec;
        for (fs::directory_iterator it(dir + "/Logs", ec), end; !ec && it != end; it.increment(ec))
            files.push_back(it->path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    auto rowsIn = [&logFiles](size_t file) {
        const std::vector<std::string> files = logFiles();
        return files.size() > file ? splitRows(testsupport::readText(files[file])).size() : 0u;
    };
    const auto loggingOn = std::chrono::steady_clock::now();
    setLogging(true);
    EXPECT_TRUE(waitUntil([&] { return rowsIn(0) >= 4; }, 30s));  // header and three rows
    setLogging(false);
    const double loggedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loggingOn).count();
    std::this_thread::sleep_for(1100ms);  // file names carry whole seconds
    setLogging(true);
    EXPECT_TRUE(waitUntil([&] { return rowsIn(1) >= 2; }, 30s));

    requestTelemetryStop();
    restore.worker.join();

    const std::vector<std::string> files = logFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::string name = fs::path(files[0]).filename().string();
    EXPECT_EQ(name.rfind("bf-109f-4-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("bf-109f-4-2026_12_13_21_30_00.csv").size()) << name;

    // Both display names hold a comma, so they are quoted.
    const std::string header = "\xEF\xBB\xBF\"Time, s\",\"" + Locale::text(Locale::SecIndicators).at(1) + "\",\"" +
                               Locale::text(Locale::SecIndicators).at(33) + "\"";
    const std::vector<std::string> rows = splitRows(testsupport::readText(files[0]));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], header);
    // Benchmark mode was on before logging: the first row waits for the
    // interval since the last row. Then at most one row per 300 ms at the
    // 100 ms benchmark cycle, never one a cycle; the time column adds up the
    // cycles' update times, so it grows by at least a cycle from row to row
    // (how much more depends on how the machine stretched the cycles).
    EXPECT_LE(static_cast<double>(rows.size() - 2), loggedSeconds / 0.29 + 1.0) << loggedSeconds;
    double previous = std::atof(rows[1].c_str());
    EXPECT_LT(previous, 2.0) << rows[1];
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(",1523,1.0"), std::string::npos) << rows[i];
        if (i == 1) continue;
        const double t = std::atof(rows[i].c_str());
        EXPECT_GE(t - previous, 0.09) << rows[i];
        previous = t;
    }
    const std::vector<std::string> second = splitRows(testsupport::readText(files[1]));
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], header);
    EXPECT_EQ(second[1], "0.0,1523,1.0");
}

}  // namespace

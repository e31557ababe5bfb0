/*
 * Checks the CSV files of Logging::writeCsv by calling it directly, without a telemetry thread,
 * and comparing the text on disk. The fixture points the log folder at a temporary one, sets the
 * global settings, vehicle, state map and benchmarkLog to known values, and puts them back or
 * clears them afterwards. A test adds indicators with ready-made texts, raises the new-file
 * request with startFile and then calls writeCsv, which acts on that request. Other tests cover
 * file names, logging that stops itself, rows kept while the file cannot be opened, and hard
 * links.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "IndicatorRuntimes.h"
#include "vehicle/FMTestSupport.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "core/StateMap.h"
#include "vehicle/Vehicle.h"

namespace {

namespace fs = std::filesystem;

class BenchmarkCsv : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("bench");
        savedLogs_ = logsDir;
        savedBase_ = baseDir;
        logsDir = dir_ + "/Logs";
        baseDir = dir_;
        savedInterval_ = settings().logging_interval;
        // The update time set below is 100 ms, well over this 10 ms interval, so no call comes too
        // early for its row.
        testsettings::write()->logging_interval = 10;  // a row every call
        benchmarkLog = BenchmarkLog{};
        indicatorSet().displayOrder.clear();
        currentVehicle = CurrentVehicle{};
        currentVehicle.typeName = "p-51d-5";
        appState.updateTime = 0.1f;
        appState.loggingEnabled = true;
        stateMap.clear();
    }
    void TearDown() override {
        // The indicator set is shared by the whole test program, so only the ids this test added
        // are taken out. An id may be listed twice when a test adds it again.
        for (uint32_t id : ids_) indicatorSet().liveIndicators.erase(id);
        indicatorSet().displayOrder.clear();
        benchmarkLog = BenchmarkLog{};
        appState.loggingEnabled = false;
        testsettings::write()->logging_interval = savedInterval_;
        logsDir = savedLogs_;
        baseDir = savedBase_;
        currentVehicle = CurrentVehicle{};
        stateMap.clear();
        fs::remove_all(dir_);
    }

    // A logged indicator with fixed values and texts.
    Indicator& add(uint32_t id, const std::string& name, std::vector<std::string> texts, bool logged = true) {
        Indicator& ind = indicatorSet().liveIndicators[id] = Indicator("key", 0, 1, nullptr, nullptr);
        ind.name = name;
        ind.in_log = logged ? 1 : 0;
        ind.no_key = 0;
        // The runtime is filled by hand, so the texts reach the CSV without an update from the
        // state map.
        IndicatorRuntime& rt = testrt::restart(id);
        rt.available = 1;
        rt.value_count = static_cast<uint32_t>(texts.size());
        // The rows must exist before they are written to. Each text holds 16 bytes with its
        // terminator, so longer ones are cut to 15 characters.
        rt.texts.resize(static_cast<unsigned>(texts.size()), 16);
        for (size_t i = 0; i < texts.size(); ++i) {
            std::snprintf(rt.texts[i].text, 16, "%s", texts[i].c_str());
            rt.values[i] = static_cast<float>(std::atof(texts[i].c_str()));
        }
        ids_.push_back(id);
        // The display order decides the order of the columns.
        indicatorSet().displayOrder.push_back(id);
        return ind;
    }
    static void startFile() { benchmarkLog.newFileRequested = true; }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (!fs::exists(dir_ + "/Logs")) return out;
        for (const auto& e : fs::directory_iterator(dir_ + "/Logs")) out.push_back(e.path().string());
        return out;
    }
    std::string onlyFile() const {
        auto f = files();
        EXPECT_EQ(f.size(), 1u);
        // The expectation above does not end the test, so an empty list must not be indexed here.
        return f.empty() ? "" : testsupport::readText(f[0]);
    }

    std::string dir_, savedLogs_, savedBase_;
    int32_t savedInterval_ = 1000;
    std::vector<uint32_t> ids_;
};

TEST_F(BenchmarkCsv, HeaderAndRowsOfOneIndicator) {
    add(900, "Altitude", {"1234"});
    startFile();
    fmtest::LogCapture log;
    Logging::writeCsv();
    Logging::writeCsv();
    // The new cycle time shows one row late: the third row still reads 0.2, and only the fourth
    // moves on by 1.25.
    appState.updateTime = 1.25f;
    Logging::writeCsv();
    Logging::writeCsv();
    EXPECT_EQ(onlyFile(),
              "\xEF\xBB\xBF\"Time, s\",Altitude\r\n"
              "0.0,1234\r\n"
              "0.1,1234\r\n"
              "0.2,1234\r\n"
              "1.5,1234\r\n");  // 0.2 + 1.25 + 0.01 rounds up
    EXPECT_TRUE(log.contains("INFO: Logging: New Log File: " + dir_ + "/Logs/p-51d-5-"));
    ASSERT_EQ(benchmarkLog.columns.size(), 2u);
    EXPECT_EQ(benchmarkLog.columns[1].name, "Altitude");
    EXPECT_EQ(benchmarkLog.columns[0].group, -1) << "the time belongs to no group";
    EXPECT_EQ(benchmarkLog.columns[1].values.size(), 4u);
    EXPECT_FLOAT_EQ(benchmarkLog.columns[1].values[0], 1234);
}

// Benchmark mode turned on chooses a file, the recording's start another:
// only the one made is named, once, and it exists.
TEST_F(BenchmarkCsv, ARecordingNamesTheOneFileItMakes) {
    add(900, "Altitude", {"1234"});
    fmtest::LogCapture log;
    appState.loggingEnabled = false;
    startFile();
    Logging::writeCsv();
    Logging::writeCsv();
    EXPECT_TRUE(files().empty());
    appState.loggingEnabled = true;
    startFile();
    for (int i = 0; i < 3; ++i) Logging::writeCsv();
    const std::string prefix = "INFO: Logging: New Log File: ";
    const std::string text = log.text();
    ASSERT_EQ(files().size(), 1u);
    // The first and last match are the same when the line occurs once, but also when it never
    // occurs; the next check rules that out.
    EXPECT_EQ(text.find(prefix), text.rfind(prefix)) << text;
    EXPECT_TRUE(log.contains(prefix + files()[0] + "\n")) << text;
}

TEST_F(BenchmarkCsv, ColumnNamesAndSeparators) {
    add(900, "RPM", {"1", "2", "3"}).osd_units = "rpm";
    add(901, "Speed, true", {"5"});
    add(902, "Say \"hi\"", {"6"});
    // An indicator that is not logged leaves one empty column at its place, in the header and in
    // the row alike.
    add(903, "Hidden", {"7"}, false);
    // A script's text values are quoted as the names are.
    add(904, "Text", {"a,b", "say \"x\"", "9"});
    startFile();
    Logging::writeCsv();
    // A single value keeps the bare name, while several get [1], [2] and so on. Only names and
    // texts with a comma or a quote are quoted, and inner quotes are doubled.
    EXPECT_EQ(onlyFile(),
              "\xEF\xBB\xBF\"Time, s\",RPM[rpm][1],RPM[rpm][2],RPM[rpm][3],\"Speed, true\",\"Say \"\"hi\"\"\",,"
              "Text[1],Text[2],Text[3]\r\n"
              "0.0,1,2,3,5,6,,\"a,b\",\"say \"\"x\"\"\",9\r\n");
}

TEST_F(BenchmarkCsv, FileNameFromTheVehicle) {
    struct Case {
        const char* type;
        const char* prefix;
    } cases[] = {{"", "log-"}, {"a/b", "a_b-"}, {"../x", ".._x-"}};
    for (const Case& c : cases) {
        currentVehicle.typeName = c.type;
        // The same id is added for each case; without this it would stand in the order several
        // times and give extra columns.
        indicatorSet().displayOrder.clear();
        add(900, "A", {"1"});
        startFile();
        Logging::writeCsv();
        const std::string name = fs::path(benchmarkLog.path).filename().string();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. Slashes become underscores, which keeps the file directly in the Logs folder.
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        EXPECT_EQ(fs::path(benchmarkLog.path).parent_path().string(), dir_ + "/Logs");
        EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    }
}

TEST_F(BenchmarkCsv, ChangedValueSetStopsLogging) {
    add(900, "A", {"1"});
    startFile();
    Logging::writeCsv();
    // The header was written for one value. With none available the next row would no longer fit
    // it, so the call writes nothing and switches logging off.
    testrt::of(900).available = 0;
    Logging::writeCsv();
    EXPECT_FALSE(appState.loggingEnabled.load());
    EXPECT_FALSE(benchmarkLog.active);
    EXPECT_EQ(onlyFile(), "\xEF\xBB\xBF\"Time, s\",A\r\n0.0,1\r\n");
}

TEST_F(BenchmarkCsv, StartAndEndRecords) {
    add(900, "A", {"1"});
    stateMap.emplace("TAS, km/h", "360.7");
    stateMap.emplace("altitude, m", "1000");
    startFile();
    Logging::writeCsv();
    EXPECT_TRUE(benchmarkLog.started);
    EXPECT_FLOAT_EQ(benchmarkLog.startTas, 360);
    EXPECT_FLOAT_EQ(benchmarkLog.startAltitude, 1000);
    // Energy per kilogram: 9.81 x 1000 m is 9810, and 360 km/h is 100 m/s, so half its square adds
    // 5000. The speed text 360.7 counts as 360.
    EXPECT_FLOAT_EQ(benchmarkLog.startEnergy, 9810 + 5000);

    stateMap["altitude, m"] = "500";
    appState.loggingEnabled = false;
    // Both flags are cleared by hand, as stopping the log does; the next call then takes the end
    // values from the state map.
    benchmarkLog.active = false;
    Logging::writeCsv();
    Logging::writeCsv();
    EXPECT_TRUE(benchmarkLog.finished);
    EXPECT_FLOAT_EQ(benchmarkLog.endAltitude, 500);
    EXPECT_EQ(benchmarkLog.columns[1].values.size(), 1u) << "columns stay for the chart";
}

TEST_F(BenchmarkCsv, RestartingLoggingStartsANewFile) {
    add(900, "A", {"1"});
    startFile();
    Logging::writeCsv();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // names carry seconds
    startFile();
    Logging::writeCsv();
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(BenchmarkCsv, UnwritableFileKeepsRowsUpToACap) {
    add(900, "A", {"1"});
    startFile();
    // Standard error keeps every line: a log file starts again at its size
    // limit, and how soon it does would hang on the folder's path length.
    ASSERT_FALSE(logFileOpen());
    testsupport::StderrCapture capture;
    // The first row makes the file and fixes its path, which the steps below need.
    Logging::writeCsv();
    // Make the file impossible to open: a folder in its place.
    fs::remove(benchmarkLog.path);
    fs::create_directories(benchmarkLog.path);
    for (int i = 0; i < 5; ++i) Logging::writeCsv();
    // The first row had time 0.0, so the fifth failed one is 0.5; it waits in memory instead of
    // being lost.
    EXPECT_NE(benchmarkLog.pending.find("0.5,1\r\n"), std::string::npos);
    // These rows come to about 1.2 MB, enough to pass the limit of 1 MiB checked below.
    for (int i = 0; i < 120000; ++i) Logging::writeCsv();
    EXPECT_LE(benchmarkLog.pending.size(), (1u << 20) + 64);
    const std::string log = capture.text();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
        return n;
    };
    // Every one of the many calls fails, yet each message may appear only once, or the log would
    // flood.
    EXPECT_EQ(count("ERROR: Logging: Cannot write"), 1u);
    EXPECT_EQ(count("WARNING: Logging: Rows dropped"), 1u);

    // Once the file opens again the kept text arrives.
    fs::remove(benchmarkLog.path);
    // The folder was empty, so the plain remove takes it away and this call can create the file
    // and write out the kept text.
    Logging::writeCsv();
    EXPECT_TRUE(benchmarkLog.pending.empty());
    EXPECT_FALSE(testsupport::readText(benchmarkLog.path).empty());
}

// A hard link to an outside file at the CSV's name, planted before the
// first row or after it: no row reaches the outside file, and the refusal
// is logged once however many rows meet it.
TEST_F(BenchmarkCsv, HardLinkAtTheFileIsNeverWritten) {
    const std::string victim = dir_ + "/outside";
    ASSERT_TRUE(testsupport::writeText(victim, "outside bytes"));
    add(900, "A", {"1"});
    startFile();
    fmtest::LogCapture log;
    Logging::writeCsv();
    const std::string first = benchmarkLog.path;
    ASSERT_FALSE(first.empty());
    fs::remove(first);
    // Both names now lead to the same bytes, so a row written through the CSV path would show up
    // in the outside file.
    fs::create_hard_link(victim, first);
    for (int i = 0; i < 1000; ++i) Logging::writeCsv();
    EXPECT_EQ(testsupport::readText(victim), "outside bytes");
    EXPECT_EQ(log.count(first + " refused: it has another name (a hard link)"), 1u) << log.text();

    // A new file in the same second finds its name taken by the link and
    // takes a free one.
    startFile();
    Logging::writeCsv();
    EXPECT_NE(benchmarkLog.path, first);
    // The new file starts with its own mark and header, so no refused row was carried in ahead of
    // them.
    EXPECT_EQ(testsupport::readText(benchmarkLog.path).rfind("\xEF\xBB\xBF\"Time, s\",", 0), 0u);
    EXPECT_EQ(testsupport::readText(victim), "outside bytes");
}

TEST_F(BenchmarkCsv, BenchmarkModeWithoutLoggingWritesNothing) {
    add(900, "A", {"1"});
    appState.loggingEnabled = false;
    startFile();
    Logging::writeCsv();
    Logging::writeCsv();
    // The path is chosen as soon as a new file is requested, but the file itself is made only with
    // a logged row.
    EXPECT_FALSE(benchmarkLog.path.empty());
    EXPECT_TRUE(files().empty());
}

}  // namespace

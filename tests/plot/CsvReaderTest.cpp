/*
 * Tests how LogData reads CSV logs, from single fields up to a file written by the benchmark
 * logger. The table of cases feeds raw bytes through a temporary file and expects either exact
 * columns or an exact error, with the earlier contents kept on failure. Separate tests cover a
 * missing or oversized file and the field splitter alone. The round trip at the end fills global
 * indicator state, lets the logger write, compares the file with the columns held in memory and
 * then puts the globals back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "IndicatorRuntimes.h"
#include "plot/LogData.h"

namespace {

namespace fs = std::filesystem;

struct Col {
    std::string name;
    std::vector<float> values;
};

// One file and its outcome. When error is set, columns is ignored, because the test then checks
// that the old columns survived.
struct CsvCase {
    const char* title;
    std::string bytes;
    std::string error;  // "" success; a trailing "<path>" stands for the file's path
    std::vector<Col> columns;
};

// Gives each test a fresh directory and removes it afterwards, even when an assertion has ended
// the test early.
class CsvReader : public ::testing::TestWithParam<CsvCase> {
protected:
    void SetUp() override { dir_ = testsupport::makeTempDir("csv"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& bytes) {
        const std::string path = dir_ + "/log.csv";
        EXPECT_TRUE(testsupport::writeText(path, bytes));
        return path;
    }
    std::string dir_;
};

TEST_P(CsvReader, ReadsOrRefuses) {
    const CsvCase& c = GetParam();
    const std::string path = write(c.bytes);
    LogData data;
    // Name, columns and error all start with marker values, so the test can tell "left alone" from
    // "set to empty". A load never touches the name, a successful one leaves the error text as it
    // was, and a failed one leaves the columns.
    data.name = "kept";
    data.columns = {{"old", {1.0f}}};
    std::string error = "untouched";
    const bool ok = data.loadCSV(path, &error);
    EXPECT_EQ(data.name, "kept");
    if (!c.error.empty()) {
        std::string expected = c.error;
        // The directory is made at run time, so the table cannot hold the real path; the six
        // characters of the placeholder are swapped for it here.
        const size_t at = expected.find("<path>");
        if (at != std::string::npos) expected.replace(at, 6, path);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, expected);
        ASSERT_EQ(data.columns.size(), 1u) << "a failed read keeps the old columns";
        EXPECT_EQ(data.columns[0].name, "old");
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(data.columns.size(), c.columns.size());
    for (size_t i = 0; i < c.columns.size(); ++i) {
        EXPECT_EQ(data.columns[i].name, c.columns[i].name) << "column " << i;
        // Floats are compared exactly, so the table uses values that a float holds without
        // rounding, such as 0.5 or -100.
        EXPECT_EQ(data.columns[i].values, c.columns[i].values) << "column " << i;
    }
}

const std::vector<Col> kTwo = {{"Time, s", {0.5f, 1.5f}}, {"Speed", {100.0f, 200.0f}}};

// Carriage returns end the rows, so a file with line feeds alone is refused, and a last row
// without an ending does not count. Fields that are no number become 0, and text after a number is
// ignored: -1e2x reads as -100. Values beyond the header's columns are dropped, while a short row
// adds nothing to the columns it misses. The rows 1,2,3,4,5 then 6 then 7,8 thus leave columns of
// 3, 2 and 1 values, no longer aligned by row. Titles become test names, so they must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReader,
    ::testing::Values(
        CsvCase{"CrLf", "\"Time, s\",Speed\r\n0.5,100\r\n1.5,200\r\n", "", kTwo},
        CsvCase{"ByteOrderMark", "\xEF\xBB\xBF\"Time, s\",Speed\r\n0.5,100\r\n1.5,200\r\n", "", kTwo},
        CsvCase{"CrOnly", "\"Time, s\",Speed\r0.5,100\r1.5,200\r", "", kTwo},
        CsvCase{"LfOnlyRefused", "\"Time, s\",Speed\n0.5,100\n1.5,200\n", "Incorrect file format", {}},
        CsvCase{"OneRowOfData", "a,b\r\n1,2\r\n", "", {{"a", {1.0f}}, {"b", {2.0f}}}},
        CsvCase{"NoFinalLineEnd", "a,b\r\n1,2", "No data in the file: <path>", {}},
        CsvCase{"SingleColumn", "Time\r\n1\r\n2\r\n", "No valid data in the file: <path>", {}},
        CsvCase{"EmptyHeader", "\n1,2\r\n3,4\r\n", "No valid data in the file: <path>", {}},
        CsvCase{"QuotedName", "c,  \"a\"\"b\"  \r\n1,2\r\n", "", {{"c", {1.0f}}, {"a\"b", {2.0f}}}},
        CsvCase{"OddFields", "a,b,c,d\r\n1.5,,abc,7\r\n", "",
                {{"a", {1.5f}}, {"b", {0.0f}}, {"c", {0.0f}}, {"d", {7.0f}}}},
        CsvCase{"ShortAndLongRows", "a,b,c\r\n1,2,3,4,5\r\n6\r\n7,8\r\n", "",
                {{"a", {1.0f, 6.0f, 7.0f}}, {"b", {2.0f, 8.0f}}, {"c", {3.0f}}}},
        CsvCase{"EmptyLinesSkipped", "a,b\r\n1,2\r\n\r\n\n3,4\r\n", "", {{"a", {1.0f, 3.0f}}, {"b", {2.0f, 4.0f}}}},
        CsvCase{"BlanksAndSigns", "a,b,c\r\n \t+2.5 , -1e2x,0x10\r\n", "",
                {{"a", {2.5f}}, {"b", {-100.0f}}, {"c", {16.0f}}}},
        CsvCase{"CommaBeforeCrEndsAField", "a,b,\r\n1,2,\r\n", "", {{"a", {1.0f}}, {"b", {2.0f}}, {"", {0.0f}}}},
        CsvCase{"EmptyFile", "", "Unable to load the file: <path>", {}}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.title); });

// Uses the fixture only for its directory. GetParam() must not be called here, as a plain TEST_F
// has no parameter.
TEST_F(CsvReader, MissingFileAndSizeCap) {
    LogData data;
    std::string error;
    EXPECT_FALSE(data.loadCSV(dir_ + "/none.csv", &error));
    EXPECT_EQ(error, "Unable to load the file: " + dir_ + "/none.csv");

    // A sparse file one byte over the cap is refused, not cut.
    const std::string path = dir_ + "/big.csv";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("a,b\r\n1,2\r\n", f);
        std::fclose(f);
    }
    // The file begins with a valid header and row, and growing it only appends zero bytes.
    fs::resize_file(path, LogData::kMaxFileBytes + 1);
    EXPECT_FALSE(data.loadCSV(path, &error));
    EXPECT_EQ(error, "Unable to load the file: " + path);
    EXPECT_TRUE(data.columns.empty());
}

// The splitter hands out raw fields: quotes and doubled quotes stay in. A comma ends a field, and
// nothing after the last comma means no further field, so "a," gives one field and "," gives one
// empty field.
TEST(CsvFields, QuotesAndCommas) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"\"x, y\",z", {"\"x, y\"", "z"}},
        {"a,", {"a"}},
        {",", {""}},
        {"\"a\"\"b\",c", {"\"a\"\"b\"", "c"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        csvlog::forEachField(c.line, [&](std::string_view f) {
            // The view is copied into a string, so the result does not depend on the splitter's
            // buffer. Returning true lets the walk go on to the next field.
            got.emplace_back(f);
            return true;
        });
        EXPECT_EQ(got, c.fields) << c.line;
    }
}

}  // namespace

#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "vehicle/Vehicle.h"

namespace {

// What the benchmark logger writes reads back as the live columns it kept.
TEST(CsvRoundTrip, BenchmarkLoggerFile) {
    const std::string dir = testsupport::makeTempDir("csvtrip");
    // Directories, interval, vehicle and log are process-wide, so they are set for this test and
    // put back at the end.
    const std::string savedLogs = logsDir, savedBase = baseDir;
    logsDir = dir + "/Logs";
    baseDir = dir;
    const int32_t savedInterval = settings().logging_interval;
    testsettings::write()->logging_interval = 10;
    benchmarkLog = BenchmarkLog{};
    currentVehicle = CurrentVehicle{};
    currentVehicle.typeName = "p-51d-5";
    appState.updateTime = 0.1f;
    appState.loggingEnabled = true;

    struct Spec {
        uint32_t id;
        const char* name;
        std::vector<const char*> texts;
    } specs[] = {{901, "TAS, km/h", {"412"}}, {902, "Flaps", {"10", "20.5"}}, {903, "Say \"hi\"", {"-3.25"}}};
    for (const Spec& s : specs) {
        // The assignment yields the element stored in the map, so the writes below change the
        // registered indicator and not a copy.
        Indicator& ind = indicatorSet().liveIndicators[s.id] = Indicator("key", 0, 1, nullptr, nullptr);
        ind.name = s.name;
        ind.in_log = 1;
        ind.no_key = 0;
        IndicatorRuntime& rt = testrt::restart(s.id);
        rt.available = 1;
        rt.value_count = static_cast<uint32_t>(s.texts.size());
        rt.texts.resize(static_cast<unsigned>(s.texts.size()), 16);
        for (size_t i = 0; i < s.texts.size(); ++i) {
            // The limit of 16 matches the text size asked for in resize above. The number is
            // parsed from the same text, so both forms of a value agree.
            std::snprintf(rt.texts[i].text, 16, "%s", s.texts[i]);
            rt.values[i] = std::strtof(s.texts[i], nullptr);
        }
        indicatorSet().displayOrder.push_back(s.id);
    }
    // Requested only after the indicators and their display order are in place, so the first of
    // the four calls already finds them all.
    benchmarkLog.newFileRequested = true;
    for (int i = 0; i < 4; ++i) Logging::writeCsv();

    LogData data;
    std::string error;
    ASSERT_TRUE(data.loadCSV(benchmarkLog.path, &error)) << error;
    // A reference into the global log, so the comparisons must finish before benchmarkLog is reset
    // below.
    const auto& live = benchmarkLog.columns;
    ASSERT_EQ(data.columns.size(), live.size());
    // The specs supply 1 + 2 + 1 = 4 value columns, and the logger puts one of its own in front.
    // That places the second Flaps value at index 3.
    ASSERT_EQ(live.size(), 5u);
    EXPECT_EQ(data.columns[3].name, "Flaps[2]");
    for (size_t c = 0; c < live.size(); ++c) {
        EXPECT_EQ(data.columns[c].name, live[c].name);
        ASSERT_EQ(data.columns[c].values.size(), live[c].values.size()) << live[c].name;
        // The tolerance of 0.06 accepts a value rounded to one decimal, which is off by at most
        // 0.05: -3.25 may come back as -3.2 or -3.3.
        for (size_t i = 0; i < live[c].values.size(); ++i)
            EXPECT_NEAR(data.columns[c].values[i], live[c].values[i], 0.06f) << live[c].name << " row " << i;
    }

    // The registry outlives the test, so the made-up ids are taken out again.
    for (const Spec& s : specs) indicatorSet().liveIndicators.erase(s.id);
    indicatorSet().displayOrder.clear();
    benchmarkLog = BenchmarkLog{};
    appState.loggingEnabled = false;
    testsettings::write()->logging_interval = savedInterval;
    logsDir = savedLogs;
    baseDir = savedBase;
    currentVehicle = CurrentVehicle{};
    fs::remove_all(dir);
}

}  // namespace

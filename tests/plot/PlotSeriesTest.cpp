/*
 * Checks how columns dragged onto the chart become plotted series, from the packed drag payload to
 * the labels and the saved profile. The fixture owns live columns, two logs and a PlotSources that
 * points at both; source 0 is the live data and source n is logs[n - 1]. Drops go through the
 * series set, which updates the profile along with its own series. The tests then follow X and Y
 * columns by name through removal, a profile with missing entries and columns that are rebuilt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/PlotSeries.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

TEST(PlotPayload, EncodeDecode) {
    struct Case {
        // The column takes the low 16 bits and the source the 12 bits above: source 3, column 7 is
        // 3 << 16 | 7 = 0x30007. The last row fills both fields.
        int source, column;
        int32_t payload;
    } cases[] = {{0, 0, 0}, {0, 5, 5}, {1, 0, 0x10000}, {3, 7, 0x30007}, {4095, 65535, 0x0FFFFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(plotdnd::encode(c.source, c.column), c.payload);
        // Starting from -1, a value no case expects, shows a decode that leaves an output unset.
        int source = -1, column = -1;
        plotdnd::decode(c.payload, source, column);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(column, c.column);
    }
    // Bits above the source field are not part of it.
    int source = 0, column = 0;
    // The high half 0x7002 loses its top four bits and leaves source 2; the low half is column 3.
    plotdnd::decode(static_cast<int32_t>(0x70020003), source, column);
    EXPECT_EQ(source, 2);
    EXPECT_EQ(column, 3);
}

// Gives every column the same two samples, since the tests compare names and column addresses, not
// values.
LogData log(const std::string& name, std::vector<std::string> columns) {
    LogData d;
    d.name = name;
    for (auto& c : columns) d.columns.push_back({c, {1.0f, 2.0f}});
    return d;
}

class Series : public ::testing::Test {
protected:
    std::vector<LogData::Column> live{{"Time, s", {0.0f, 1.0f}}, {"TAS, km/h", {1.0f, 2.0f}}, {"IAS, km/h", {3.0f, 4.0f}}};
    std::vector<LogData> logs{log("flight2", {"Time, s", "TAS, km/h"}), log("flight3", {"TAS, km/h", "Alt"})};
    // Holds the addresses of the two vectors above, so a test that changes live or logs changes
    // what the set sees.
    PlotSources src{&live, &logs};
    PlotProfile profile;
    PlotSeriesSet set;
    // One flag for all calls of a test; to ask about a single step, clear it first.
    bool modified = false;

    void add(int source, int column) {
        set.add(plotdnd::encode(source, column), profile, src, "p-51d", modified);
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& s : set.series) out.push_back(s.label);
        return out;
    }
};

// When all series share a column name, that name becomes the Y label and each series is named by
// its source, the plane or the log. Otherwise the plane's name moves into the plot title and the
// series are named by column, with the log in brackets. ImGui hides what follows "##", so pl_0 and
// pl_1 keep the items apart without being shown.
TEST_F(Series, LabelsFollowTheCommonNameRule) {
    struct Case {
        const char* title;
        // Pairs of source and column, dropped in this order.
        std::vector<std::pair<int, int>> drops;
        std::string plotId, yLabel;
        std::vector<std::string> labels;
    } cases[] = {
        {"one live column", {{0, 1}}, "##MainPlot", "TAS, km/h", {"p-51d##pl_0"}},
        {"two live columns", {{0, 1}, {0, 2}}, "p-51d##MainPlot", "", {"TAS, km/h##pl_0", "IAS, km/h##pl_1"}},
        {"same column live and logged", {{0, 1}, {1, 1}}, "##MainPlot", "TAS, km/h", {"p-51d##pl_0", "flight2##pl_1"}},
        {"log columns differ", {{1, 1}, {2, 1}}, "p-51d##MainPlot", "", {"TAS, km/h (flight2)##pl_0", "Alt (flight3)##pl_1"}},
        {"dropped twice", {{0, 1}, {0, 1}}, "##MainPlot", "TAS, km/h", {"p-51d##pl_0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one fixture, so both the set and the profile must be emptied or the last
        // case's selections would count in this one.
        set.reset("p-51d");
        profile = PlotProfile{};
        for (auto [s, k] : c.drops) add(s, k);
        EXPECT_EQ(set.plotId, c.plotId);
        EXPECT_EQ(set.yLabel, c.yLabel);
        EXPECT_EQ(labels(), c.labels);
        // For the column dropped twice this means one selection from two drops.
        EXPECT_EQ(profile.y_selected.size(), c.labels.size());
    }
}

// Legend entries name built-in columns in the chart's language; the
// profile keeps the names as the log wrote them.
TEST_F(Series, LabelsNameColumnsInTheChartLanguage) {
    const Settings saved = settings();
    testsettings::write()->language = 1;
    testsettings::write()->language_name.clear();
    add(0, 2);
    add(2, 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Приборная скорость, км/ч##pl_0",
                                                  "Истинная скорость, км/ч (flight3)##pl_1"}));
    ASSERT_EQ(profile.y_selected.size(), 2u);
    EXPECT_EQ(profile.y_selected[0].data, "IAS, km/h");
    testsettings::write()->language = 0;
    // Rebuilds the labels of the series already there, without new drops, after the language has
    // changed.
    set.updateLabels(src, "p-51d");
    EXPECT_EQ(labels(), (std::vector<std::string>{"IAS, km/h##pl_0", "TAS, km/h (flight3)##pl_1"}));
    *testsettings::write() = saved;
}

// The X choice is stored as a name and a log, but each series looks the name up in its own source.
// Time, s picked from flight2 therefore gives the live series the live column, and flight3, which
// lacks it, gets null.
TEST_F(Series, XByNameInEachSeriesOwnSource) {
    set.reset("p-51d");
    add(0, 1);
    add(1, 1);
    add(2, 0);
    set.setX(plotdnd::encode(1, 0), profile, src, modified);
    EXPECT_TRUE(modified);
    EXPECT_EQ(profile.x_selected_data, "Time, s");
    EXPECT_EQ(profile.x_selected_data_group, "flight2");
    EXPECT_EQ(set.xColumn(set.series[0], src), &live[0]);
    EXPECT_EQ(set.xColumn(set.series[1], src), &logs[0].columns[0]);
    EXPECT_EQ(set.xColumn(set.series[2], src), nullptr) << "flight3 has no Time, s";
}

TEST_F(Series, StalePayloadsAreIgnored) {
    set.reset("");
    // There are two logs, so sources 7 and 9 do not exist, and flight2 has two columns, so column
    // 9 does not either.
    set.setX(plotdnd::encode(7, 0), profile, src, modified);
    set.add(plotdnd::encode(1, 9), profile, src, "", modified);
    set.add(plotdnd::encode(9, 0), profile, src, "", modified);
    EXPECT_FALSE(set.hasX);
    EXPECT_TRUE(set.series.empty());
    EXPECT_FALSE(modified);
}

TEST_F(Series, RemoveTakesTheMatchingSelection) {
    set.reset("");
    add(0, 1);
    add(0, 2);
    add(1, 1);
    // Clears what the three drops may have set, so the flag below tells about the removal alone.
    modified = false;
    set.remove(plotdnd::encode(0, 2), profile, src, "", modified);
    EXPECT_TRUE(modified);
    ASSERT_EQ(profile.y_selected.size(), 2u);
    EXPECT_EQ(profile.y_selected[1].group, "flight2");
    // Both series left are TAS, km/h, so they are named by source: the plane's name is empty here,
    // and flight2 moves up from third place to pl_1.
    EXPECT_EQ(labels(), (std::vector<std::string>{"##pl_0", "flight2##pl_1"}));
}

TEST_F(Series, ResolveDropsWhatIsMissing) {
    profile.x_selected_data = "Time, s";
    profile.x_selected_data_group = "deleted";
    // Kept are the first and the fourth entry. The second names an unknown log, the third repeats
    // the first, and the fifth has no such column.
    profile.y_selected = {{"TAS, km/h", ""}, {"TAS, km/h", "gone"}, {"TAS, km/h", ""}, {"Alt", "flight3"}, {"No", ""}};
    set.reset("p-51d");
    set.resolve(profile, src, "p-51d", modified);
    EXPECT_TRUE(modified);
    EXPECT_TRUE(set.hasX) << "an unknown log falls back to the live data";
    ASSERT_EQ(profile.y_selected.size(), 2u);
    EXPECT_EQ(profile.y_selected[1].data, "Alt");
    ASSERT_EQ(set.series.size(), 2u);
    // Source 2 is logs[1], flight3.
    EXPECT_EQ(set.series[1].source, 2);
    EXPECT_EQ(set.xColumn(set.series[0], src), &live[0]);

    // Nothing loaded, nothing live: nothing resolved, nothing dropped.
    std::vector<LogData::Column> noLive;
    std::vector<LogData> noLogs;
    PlotSources empty{&noLive, &noLogs};
    PlotProfile untouched;
    untouched.y_selected = {{"TAS, km/h", ""}};
    bool changed = false;
    set.reset("");
    set.resolve(untouched, empty, "", changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(untouched.y_selected.size(), 1u);
}

TEST_F(Series, ColumnsAreLookedUpEachTime) {
    set.reset("");
    add(0, 2);
    ASSERT_EQ(set.yColumn(set.series[0], src), &live[2]);
    // The logger rebuilds its columns: same count, other names.
    live = {{"Time, s", {}}, {"Alt", {}}, {"Other", {}}};
    // Index 2 still exists but is now named Other. The lookup goes by name and gives null rather
    // than another column's data.
    EXPECT_EQ(set.yColumn(set.series[0], src), nullptr);
    logs.clear();
    EXPECT_EQ(src.column(1, 0), nullptr);
}

}  // namespace

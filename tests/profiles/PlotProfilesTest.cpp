/*
 * Checks how plot layouts are edited and how they survive a trip through the configuration file.
 * Slot 0 of a record's plot_profiles is the working copy and the saved layouts follow it: saving
 * copies slot 0 into a later slot, loading copies a later slot into slot 0, and current_profile
 * holds the index in use, 0 when no saved layout is chosen. The plain tests use a local
 * ChartRecord; the fixture tests fill the shared one under plotMutex, write it to a temporary
 * file, clear it and read it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "plot/ChartRecord.h"
#include "plot/PlotProfiles.h"
#include "plot/PlotWindow.h"
#include "profiles/Config.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

PlotProfile named(const std::string& name) {
    PlotProfile p;
    p.name = name;
    return p;
}

// The working slot comes first in the result, so an expected list starts with its name and not
// with a saved layout.
std::vector<std::string> names(const ChartRecord& w) {
    std::vector<std::string> out;
    for (const auto& p : w.plot_profiles) out.push_back(p.name);
    return out;
}

TEST(PlotProfiles, SaveLoadCreateDelete) {
    ChartRecord w;
    plotprofiles::prepareWorking(w);
    ASSERT_EQ(w.plot_profiles.size(), 1u);
    EXPECT_EQ(w.current_profile, 0);

    w.plot_profiles[0].line_width = 3.0f;
    EXPECT_EQ(plotprofiles::save(w, "NewProfile"), 1);
    EXPECT_EQ(w.current_profile, 1);
    // Edits go to slot 0. The save below trims its name to NewProfile, finds slot 1 and copies the
    // 4.0 there instead of adding a slot.
    w.plot_profiles[0].line_width = 4.0f;
    EXPECT_EQ(plotprofiles::save(w, " NewProfile "), 1) << "same name overwrites the current slot";
    EXPECT_EQ(w.plot_profiles[1].line_width, 4.0f);
    EXPECT_EQ(plotprofiles::save(w, "a/b|c"), 2);
    EXPECT_EQ(w.plot_profiles[2].name, "abc");
    // An empty name gives 0 and adds no slot, which is why the blank name after it gets index 3.
    EXPECT_EQ(plotprofiles::save(w, ""), 0);
    EXPECT_EQ(plotprofiles::save(w, "   "), 3) << "blank is cleaned to an empty name, not refused";
    EXPECT_EQ(w.plot_profiles[3].name, "");

    // Gives the removal something to close up over: once slot 2 is removed, the blank layout moves
    // from 3 to 2 and Last from 4 to 3, while slot 0 loses its name.
    w.plot_profiles.push_back(named("Last"));
    ASSERT_TRUE(plotprofiles::load(w, 2));
    EXPECT_EQ(w.plot_profiles[0].name, "abc");
    plotprofiles::removeCurrent(w);
    EXPECT_EQ(names(w), (std::vector<std::string>{"", "NewProfile", "", "Last"}));
    EXPECT_EQ(w.current_profile, 0);
    EXPECT_FALSE(plotprofiles::load(w, 9));

    // Puts NewProfile's 4.0 into slot 0, so the 1.5 expected after create must come from a reset
    // and not from what was there before.
    ASSERT_TRUE(plotprofiles::load(w, 1));
    plotprofiles::create(w);
    EXPECT_EQ(w.plot_profiles[0].name, "");
    EXPECT_EQ(w.plot_profiles[0].line_width, 1.5f);
    EXPECT_EQ(w.plot_profiles.size(), 4u) << "create leaves the saved layouts alone";

    w.plot_profiles[0].line_width = 7.0f;
    plotprofiles::dropUnsaved(w);
    EXPECT_EQ(w.plot_profiles[0].line_width, 1.5f);
}

TEST(PlotProfiles, WorkingSlotStartsFromTheCurrentOne) {
    ChartRecord w;
    w.plot_profiles = {named("work"), named("A"), named("B")};
    w.current_profile = 2;
    // Index 2 is current, so B replaces "work" in slot 0. With index 0 there is no saved layout to
    // copy, and the second call must keep the unsaved edits.
    plotprofiles::prepareWorking(w);
    EXPECT_EQ(w.plot_profiles[0].name, "B");
    w.current_profile = 0;
    w.plot_profiles[0] = named("unsaved");
    plotprofiles::prepareWorking(w);
    EXPECT_EQ(w.plot_profiles[0].name, "unsaved");
}

TEST(PlotProfiles, Title) {
    EXPECT_EQ(plotprofiles::buildTitle("Plot", false, "Speed", false, false),
              "Plot | Speed | Benchmark mode: disabled");
    EXPECT_EQ(plotprofiles::buildTitle("Plot", true, "", true, true),
              "Plot | *<none> | Benchmark mode: enabled | Logging...");
}

// The chart's record, saved with the configuration: holds plotMutex as the
// reader and writer do, and puts back what it found.
class ChartSave : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("plotcfg");
        path_ = dir_ + "/VORKA.cfg";
        // Held until SetUp returns; the test body starts with the mutex free and takes it for its
        // own accesses.
        std::lock_guard chart(plotMutex);
        settingsSaved_ = settings();
        chartSaved_ = chartRecord();
        *testsettings::write() = Settings{};
        chartRecord() = ChartRecord{};
    }
    void TearDown() override {
        std::lock_guard chart(plotMutex);
        *testsettings::write() = settingsSaved_;
        chartRecord() = chartSaved_;
        std::filesystem::remove_all(dir_);
    }
    // Call with plotMutex free, since the writer and the reader take it themselves.
    ChartRecord saveAndRead() {
        EXPECT_TRUE(writeCfg(path_.c_str(), false));
        {
            std::lock_guard chart(plotMutex);
            // Without this reset, a field the file lacks could still hold its old value and pass
            // as read back.
            chartRecord() = ChartRecord{};
        }
        EXPECT_TRUE(readCfg(path_.c_str(), false));
        std::lock_guard chart(plotMutex);
        // The returned copy is made before the guard unlocks.
        return chartRecord();
    }
    std::string dir_, path_;
    Settings settingsSaved_;
    ChartRecord chartSaved_;
};

// Eight layouts are written and read back; more are neither.
TEST_F(ChartSave, EverySavedSectionIsReadBack) {
    {
        std::lock_guard chart(plotMutex);
        // P0 to P10 go in and P0 to P7 come back, so index 7 is the last that survives and the
        // current index 10 comes back as 7.
        for (int i = 0; i < 11; ++i) chartRecord().plot_profiles.push_back(named("P" + std::to_string(i)));
        chartRecord().plot_profiles[7].y_selected = {{"TAS, km/h", ""}, {"Alt", "flight2"}};
        chartRecord().current_profile = 10;
    }
    const ChartRecord back = saveAndRead();
    const auto& list = back.plot_profiles;
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[7].name, "P7");
    ASSERT_EQ(list[7].y_selected.size(), 2u);
    EXPECT_EQ(list[7].y_selected[1].group, "flight2");
    EXPECT_EQ(back.current_profile, 7);
    const std::string text = testsupport::readText(path_);
    // Shows that the limit applies to the writing too, not just to the reading.
    EXPECT_EQ(text.find("[PlotProfile8]"), std::string::npos);
}

// Every stored field of the record, none at its default, reads back equal,
// under the keys the configuration file has always had.
TEST_F(ChartSave, TheWholeRecordReadsBackAsSaved) {
    ChartRecord r;
    r.win_x = 11;
    r.win_y = 22;
    r.win_w = 900;
    r.win_h = 640;
    r.win_maximized = 1;
    r.theme = 1;
    r.current_profile = 1;
    PlotProfile a = named("Climb");
    a.x_auto_fit_axis = false;
    a.x_lock_axis = true;
    // The fractions used here are exact in binary, so a short decimal text can restore them and
    // the records can be compared for equality.
    a.x_limit_min = -2.5f;
    a.x_limit_max = 40.25f;
    a.y_auto_fit_axis = false;
    a.y_lock_axis = true;
    a.y_limit_min = 100.5f;
    a.y_limit_max = 900.75f;
    a.x_selected_data = "Time";
    a.x_selected_data_group = "flight1";
    a.y_selected = {{"IAS, km/h", ""}, {"Alt", "flight2"}};
    a.line_width = 2.5f;
    a.legend_flags = 3;
    a.legend_location = 2;
    a.plot_flags = 4;
    a.colormap = "Viridis";
    // The layout's index is its section number: slot 1 is written as [PlotProfile1]. Its y
    // selections are numbered from 1, so Alt, the second, gets y_selected_data2.
    r.plot_profiles = {named("Working"), a};
    {
        std::lock_guard chart(plotMutex);
        chartRecord() = r;
    }
    EXPECT_EQ(saveAndRead(), r);
    const std::string text = testsupport::readText(path_);
    // Each fragment spans several lines, so it fixes the order of the keys as well as their names.
    for (const char* line : {"[Plot Window]\nwin_x=11\nwin_y=22\nwin_w=900\nwin_h=640\nwin_maximized=1\ntheme=1\n"
                             "current_profile=1\n",
                             "[PlotProfile1]\nname=Climb\n", "y_selected_data2=Alt\ny_selected_data_group2=flight2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "plot/PlotProfiles.h"
#include "profiles/Config.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace {

PlotProfile named(const std::string& name) {
    PlotProfile p;
    p.name = name;
    return p;
}

std::vector<std::string> names(const Settings::PlotWindow& w) {
    std::vector<std::string> out;
    for (const auto& p : w.plot_profiles) out.push_back(p.name);
    return out;
}

TEST(PlotProfiles, SaveLoadCreateDelete) {
    Settings::PlotWindow w;
    plotprofiles::prepareWorking(w);
    ASSERT_EQ(w.plot_profiles.size(), 1u);
    EXPECT_EQ(w.current_profile, 0);

    w.plot_profiles[0].line_width = 3.0f;
    EXPECT_EQ(plotprofiles::save(w, "NewProfile"), 1);
    EXPECT_EQ(w.current_profile, 1);
    w.plot_profiles[0].line_width = 4.0f;
    EXPECT_EQ(plotprofiles::save(w, " NewProfile "), 1) << "same name overwrites the current slot";
    EXPECT_EQ(w.plot_profiles[1].line_width, 4.0f);
    EXPECT_EQ(plotprofiles::save(w, "a/b|c"), 2);
    EXPECT_EQ(w.plot_profiles[2].name, "abc");
    EXPECT_EQ(plotprofiles::save(w, ""), 0);
    EXPECT_EQ(plotprofiles::save(w, "   "), 3) << "blank is cleaned to an empty name, not refused";
    EXPECT_EQ(w.plot_profiles[3].name, "");

    w.plot_profiles.push_back(named("Last"));
    ASSERT_TRUE(plotprofiles::load(w, 2));
    EXPECT_EQ(w.plot_profiles[0].name, "abc");
    plotprofiles::removeCurrent(w);
    EXPECT_EQ(names(w), (std::vector<std::string>{"", "NewProfile", "", "Last"}));
    EXPECT_EQ(w.current_profile, 0);
    EXPECT_FALSE(plotprofiles::load(w, 9));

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
    Settings::PlotWindow w;
    w.plot_profiles = {named("work"), named("A"), named("B")};
    w.current_profile = 2;
    plotprofiles::prepareWorking(w);
    EXPECT_EQ(w.plot_profiles[0].name, "B");
    w.current_profile = 0;
    w.plot_profiles[0] = named("unsaved");
    plotprofiles::prepareWorking(w);
    EXPECT_EQ(w.plot_profiles[0].name, "unsaved");
}

TEST(PlotProfiles, Title) {
    EXPECT_EQ(plotprofiles::buildTitle("Plot", false, "Speed", false, false),
              "Plot | Speed | Benchmark mode:  disabled");
    EXPECT_EQ(plotprofiles::buildTitle("Plot", true, "", true, true),
              "Plot | *<none> | Benchmark mode:  enabled | Logging...");
}

// Eight layouts are written and read back; more are neither.
TEST(PlotProfiles, EverySavedSectionIsReadBack) {
    const std::string dir = testsupport::makeTempDir("plotcfg");
    const std::string path = dir + "/VORKA.cfg";
    Settings saved = std::move(settingsdoor::wholeRecord());
    settingsdoor::wholeRecord() = Settings{};
    for (int i = 0; i < 11; ++i) settingsdoor::wholeRecord().plot_window.plot_profiles.push_back(named("P" + std::to_string(i)));
    settingsdoor::wholeRecord().plot_window.plot_profiles[7].y_selected = {{"TAS, km/h", ""}, {"Alt", "flight2"}};
    settingsdoor::wholeRecord().plot_window.current_profile = 10;
    ASSERT_TRUE(writeCfg(path.c_str(), false));
    settingsdoor::wholeRecord() = Settings{};
    ASSERT_TRUE(readCfg(path.c_str(), false));
    const auto& list = settings.plot_window.plot_profiles;
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[7].name, "P7");
    ASSERT_EQ(list[7].y_selected.size(), 2u);
    EXPECT_EQ(list[7].y_selected[1].group, "flight2");
    EXPECT_EQ(settings.plot_window.current_profile, 7);
    const std::string text = testsupport::readText(path);
    EXPECT_EQ(text.find("[PlotProfile8]"), std::string::npos);
    settingsdoor::wholeRecord() = std::move(saved);
    std::filesystem::remove_all(dir);
}

}  // namespace

#include <cctype>
#include "ConfigFixture.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorSet.h"

namespace {

struct GroupKeyCase {
    const char* key;
    const char* in;
    const char* written;
};

// One group section read and written back, key by key.
const GroupKeyCase kGroupKeys[] = {
    {"osd_x", "sw/2-100", "sw/2-100"},
    {"osd_y", "sh-50", "sh-50"},
    {"osd_font_scale", "5", "1"},
    {"osd_font_scale", "2", "2"},
    {"osd_font_scale", "0.0001", "1"},
    {"osd_font_units_scale", "0.1", "1"},
    {"osd_font_units_scale", "0.5", "0.5"},
    {"layout", "3", "1"},
    {"num_columns", "40", "16"},
    {"column_gap", "0", "1"},
    {"value_gap", "-99", "-32"},
    {"frame", "9", "2"},
    {"color", "99", "7"},
    {"color", "-1", "0"},
    {"frame_line_width", "-1", "16"},
    {"frame_line_width", "17", "16"},
    {"show_name", "5", "1"},
};

}  // namespace

class GroupKeys : public ConfigFixture, public ::testing::WithParamInterface<GroupKeyCase> {};

TEST_P(GroupKeys, ReadClampedAndWrittenBack) {
    const GroupKeyCase& c = GetParam();
    const CfgSections out = roundTrip(std::string("[Settings]\n[Group0]\nname=G\n") + c.key + "=" + c.in + "\n");
    EXPECT_EQ(value(out, "Group0", c.key), c.written);
}

INSTANTIATE_TEST_SUITE_P(Table, GroupKeys, ::testing::ValuesIn(kGroupKeys), [](const auto& info) {
    std::string name = info.param.key;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
});

TEST_F(ConfigFixture, FrameRuleAppliesAfterAllKeys) {
    roundTrip("[Settings]\n[Group0]\nname=A\nframe=2\n[Group1]\nname=B\nframe=1\nframe_line_width=3\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 2u);
    EXPECT_EQ(indicatorSet().osdGroups[0].frameLineWidth, 1);
    EXPECT_EQ(indicatorSet().osdGroups[1].frameLineWidth, 0);
}

TEST_F(ConfigFixture, GapsDuplicatesAndEmptyNames) {
    roundTrip("[Settings]\n[Group0]\nname=Fuel\n[Group1]\nname=Fuel\n[Group2]\nname= / \n[Group3]\nname=Fuel\n"
              "[Group5]\nname=Late\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 3u);
    EXPECT_EQ(indicatorSet().osdGroups[0].name, "Fuel");
    EXPECT_EQ(indicatorSet().osdGroups[1].name, "Fuel 1");
    EXPECT_EQ(indicatorSet().osdGroups[2].name, "Fuel 2");
}

TEST_F(ConfigFixture, GroupNamesAreUniqueAfterALoad) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"suffix already taken", "[Settings]\n[Group0]\nname=Fuel\n[Group1]\nname=Fuel 1\n[Group2]\nname=Fuel\n",
         {"Fuel", "Fuel 1", "Fuel 2"}},
        {"older list", "[Settings]\ngroups=Fuel|Fuel|Fuel 1\n[Fuel]\nosd_x=7\n", {"Fuel", "Fuel 1", "Fuel 1 1"}},
    };
    for (const Case& c : cases) {
        roundTrip(c.text);
        std::vector<std::string> names;
        for (const Groups::Group& g : indicatorSet().osdGroups) names.push_back(g.name);
        EXPECT_EQ(names, c.names) << c.what;
        // What is saved comes back the same.
        roundTrip(testsupport::readText(path("out.cfg")));
        names.clear();
        for (const Groups::Group& g : indicatorSet().osdGroups) names.push_back(g.name);
        EXPECT_EQ(names, c.names) << c.what;
    }
    // Both groups of the older list read their keys from the section of the name as written.
    roundTrip("[Settings]\ngroups=Fuel|Fuel\n[Fuel]\nosd_x=7\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 2u);
    EXPECT_EQ(indicatorSet().osdGroups[1].osdX, "7");
}

TEST_F(ConfigFixture, AtMostTwentyFourGroups) {
    std::string text = "[Settings]\n";
    for (int i = 0; i < 30; ++i) text += "[Group" + std::to_string(i) + "]\nname=G" + std::to_string(i) + "\n";
    roundTrip(text);
    EXPECT_EQ(indicatorSet().osdGroups.size(), 24u);
}

TEST_F(ConfigFixture, SubGroupNumberAndSafeDisplayName) {
    roundTrip("[Settings]\n[Group0]\nname=% Fuel %d\n[Group1]\nname=Eng %d\nshow_sub_group_number=0\n"
              "[Group2]\nname=100%\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 3u);
    EXPECT_TRUE(indicatorSet().osdGroups[0].showSubGroupNumber);
    EXPECT_EQ(indicatorSet().osdGroups[0].displayName, "%% Fuel %d");
    EXPECT_FALSE(indicatorSet().osdGroups[1].showSubGroupNumber);
    EXPECT_EQ(indicatorSet().osdGroups[2].displayName, "100%%");
}

TEST_F(ConfigFixture, FallbackGroupMainKeepsLegacyLayout) {
    const CfgSections out = roundTrip("[Settings]\npos_x=40\npos_y=20000\nnum_columns=3\nvalue_gap=-5\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 1u);
    EXPECT_EQ(indicatorSet().osdGroups[0].name, "Main");
    EXPECT_EQ(indicatorSet().osdGroups[0].displayName, "Main");  // the title "Show group name" draws
    EXPECT_EQ(indicatorSet().osdGroups[0].numColumns, 3);
    EXPECT_EQ(indicatorSet().osdGroups[0].valueGap, -5);
    EXPECT_EQ(value(out, "Group0", "osd_x"), "40");
    EXPECT_EQ(value(out, "Group0", "osd_y"), "10000");
    EXPECT_EQ(indicatorSet().osdGroups[0].x, 40);
}

TEST_F(ConfigFixture, LegacyGroupListWinsAndKeepsPositions) {
    const CfgSections out = roundTrip(
        "[Settings]\ngroups=Speed| Alt%d\n[Speed]\nosd_x=120\nosd_y=70000\nframe=1\ncolor=3\nlayout=1\n"
        "[Group0]\nname=Ignored\n");
    ASSERT_EQ(indicatorSet().osdGroups.size(), 2u);
    EXPECT_EQ(indicatorSet().osdGroups[0].name, "Speed");
    EXPECT_EQ(indicatorSet().osdGroups[1].name, "Alt%d");
    EXPECT_TRUE(indicatorSet().osdGroups[1].showSubGroupNumber);
    EXPECT_EQ(indicatorSet().osdGroups[0].frame, 1);
    EXPECT_EQ(indicatorSet().osdGroups[0].color, 3);
    EXPECT_EQ(indicatorSet().osdGroups[0].layout, 0);  // not an older key
    EXPECT_EQ(value(out, "Group0", "osd_x"), "120");
    EXPECT_EQ(value(out, "Group0", "osd_y"), "65535");
}

TEST_F(ConfigFixture, GroupNamesWithLineBreaksStayOneLine) {
    indicatorSet().osdGroups[0].name = "Two\nLines|x";
    const CfgSections out = written();
    EXPECT_EQ(value(out, "Group0", "name"), "TwoLinesx");
}

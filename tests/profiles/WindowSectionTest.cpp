/*
 * Checks the sections beside [Settings]: overlay, vehicle info, the tool windows, plot layouts and
 * VR. A table sends single keys through a read and a save, and the tests after it cover older
 * keys, parallel lists, gaps in numbered sections and what a profile may change. Part of the
 * result is read from settings(), but window placements, plot layouts and the VR matrix live in
 * records of their own. Several tests read more than once in a row and rely on each read replacing
 * the values of the one before.
 */
#include <cctype>
#include "ConfigFixture.h"
#include "core/WindowPlacement.h"
#include "overlay/vr/VR.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

// Same idea as the key table for [Settings], with the section as a further column because names
// such as win_w, theme and language occur in several sections.
struct SectionKeyCase {
    const char* section;
    const char* key;
    const char* in;
    const char* written;
};

// Keys of the window and plot sections read from a main configuration and
// written back.
const SectionKeyCase kWindowKeys[] = {
    {"VR", "pos_z", "-1.25", "-1.25"},
    {"VR", "size", "0.75", "0.75"},
    {"VR", "tracked_device", "7", "3"},
    {"VR", "tracking_universe", "-2", "0"},
    {"Status Info", "osd_font_scale", "0", "1"},
    {"Status Info", "osd_font_scale", "2.5", "1"},
    {"Status Info", "osd_font_scale", "2", "2"},
    {"Status Info", "osd_color", "0x80FF00FF", "80FF00FF"},
    {"Status Info", "osd_pos_x", "sw-200", "sw-200"},
    {"Status Info", "format_str", "VN: %V", "VN: %V"},
    {"Vehicle Info", "speed_units", "0x10", "2"},
    {"Vehicle Info", "weight_units", "1", "1"},
    {"Vehicle Info", "extra_mass", "80.5", "80.500000"},
    {"Vehicle Info", "fm_db_update_period2", "-1", "4"},
    {"Vehicle Info", "fm_db_update_check_time", "0x6553F100", "0x6553F100"},
    {"Vehicle Info", "osd_show_hold_hotkey", "0x12", "0x12"},
    {"State Window", "win_w", "-5", "-1"},
    {"State Window", "win_maximized", "4", "1"},
    {"Game Chat", "win_alpha", "10", "25"},
    {"Game Chat", "win_text_size", "100", "32"},
    {"Game Chat", "win_on_top", "2", "1"},
    {"Game Chat", "language", "12", "9"},
    {"Game Chat", "language_code", "de", "de"},
    {"Game Chat", "language_code", "toolongcode", "<absent>"},
    {"Game Chat", "browser_name", "Web", "Web"},
    {"Game Chat", "translate_service_instances", "https://a|https://b", "https://a|https://b"},
    {"Battle Log", "win_text_size", "3", "7"},
    {"Battle Log", "logging", "1", "1"},
    {"Plot Window", "win_h", "70000", "65535"},
    {"Plot Window", "theme", "1", "1"},
    {"Plot Window", "current_profile", "5", "0"},
};

}  // namespace

class WindowKeys : public ConfigFixture, public ::testing::WithParamInterface<SectionKeyCase> {};

TEST_P(WindowKeys, ReadClampedAndWrittenBack) {
    const SectionKeyCase& c = GetParam();
    // The empty [Settings] header opens the text as in a real configuration, and the tested
    // section follows it.
    const CfgSections out =
        roundTrip(std::string("[Settings]\n[") + c.section + "]\n" + c.key + "=" + c.in + "\n");
    // Out-of-range values are not all handled alike. win_alpha 10 is raised to its limit of 25,
    // but osd_font_scale 2.5 falls back to 1 although 2 is accepted. Number formats differ too:
    // extra_mass 80.5 returns with six decimals, VR size 0.75 as typed.
    EXPECT_EQ(value(out, c.section, c.key), c.written);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowKeys, ::testing::ValuesIn(kWindowKeys), [](const auto& info) {
    std::string name = info.param.key;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // Keys repeat both within a section and across sections, so the row index is what keeps the
    // names apart.
    return name + "_" + std::to_string(info.index);
});

TEST_F(ConfigFixture, LegacyStatusShowBuildsFormat) {
    roundTrip("[Settings]\n[Status Info]\nshow=1\n");
    // An older configuration stored a single show flag. When it is set and no format is given, the
    // reader supplies this fixed format.
    EXPECT_EQ(settings().status_info.format_str, "VN: %V PF: %P DT: %U");
    // The flag is cleared once it has been turned into a format, and the writer below leaves the
    // key out, so the conversion is not repeated from a saved file.
    EXPECT_EQ(settings().status_info.show, 0);
    roundTrip("[Settings]\n[Status Info]\nshow=1\nformat_str=%T\n");
    // An explicit format wins over the old flag.
    EXPECT_EQ(settings().status_info.format_str, "%T");
    const CfgSections out = roundTrip("[Settings]\n[Status Info]\nshow=0\n");
    EXPECT_EQ(settings().status_info.format_str, "");
    EXPECT_EQ(value(out, "Status Info", "show"), "<absent>");
}

TEST_F(ConfigFixture, HighlightsAndInstances) {
    // The colour lists are shorter than the keyword list on purpose, to show what fills the gaps.
    const CfgSections out = roundTrip(
        "[Settings]\n[Battle Log]\nhighlights=a| b|c/\nhighlights_fg_colors=300|-7\nhighlights_bg_colors=4\n"
        "[Game Chat]\ntranslate_service_instances=x|y|z\ntranslate_service_selected_instance=5\n");
    const auto& h = settings().battle_log.highlights;
    ASSERT_EQ(h.size(), 3u);
    // Blanks around a keyword are trimmed, and the trailing slash of c/ is removed.
    EXPECT_EQ(h[1].keyword, "b");
    EXPECT_EQ(h[2].keyword, "c");
    // Colours are limited to -1 through 255, so 300 becomes 255 and -7 becomes -1. A missing
    // foreground entry is 0 while a missing background entry is -1.
    EXPECT_EQ(h[0].fg_color, 255);
    EXPECT_EQ(h[1].fg_color, -1);
    EXPECT_EQ(h[2].fg_color, 0);
    EXPECT_EQ(h[0].bg_color, 4);
    EXPECT_EQ(h[1].bg_color, -1);
    EXPECT_EQ(value(out, "Battle Log", "highlights"), "a|b|c");
    EXPECT_EQ(value(out, "Battle Log", "highlights_fg_colors"), "255|-1|0");
    // Three instances are listed, so the selected index 5 is lowered to the last one, 2.
    EXPECT_EQ(value(out, "Game Chat", "translate_service_selected_instance"), "2");

    const CfgSections empty = roundTrip("[Settings]\n[Battle Log]\nlogging=0\n");
    // The two empty lists are saved differently: highlights is left out, while the instances key
    // is written with an empty value.
    EXPECT_EQ(value(empty, "Battle Log", "highlights"), "<absent>");
    EXPECT_EQ(value(empty, "Game Chat", "translate_service_instances"), "");
}

TEST_F(ConfigFixture, WindowPlacementsOutsideTheRecord) {
    roundTrip("[Settings]\nwin_x=10\nwin_w=70000\n[State Window]\nwin_x=5\nwin_h=300\n[Game Chat]\nwin_y=7\n"
              "[Battle Log]\nwin_alpha=50\n");
    // These placements are kept in globals of their own, outside settings(). Code that copies or
    // compares the settings record does not see them.
    EXPECT_EQ(mainWindowGeometry.x, 10);
    EXPECT_EQ(mainWindowGeometry.w, 65535);
    EXPECT_EQ(stateWindowPlacement.left, 5);
    EXPECT_EQ(stateWindowPlacement.height, 300);
    EXPECT_EQ(gameChatPlacement.top, 7);
    EXPECT_EQ(battleLogPlacement.opacity, 50);
}

TEST_F(ConfigFixture, VrSectionInProfiles) {
    testsupport::writeText(path("p.cfg"), "[Settings]\n[VR]\nsize=2\n");
    // The flag has to be set before the read, since the reader consults it to decide whether a
    // profile's [VR] section counts.
    testsettings::write()->vr_settings_in_profile = false;
    readCfg(path("p.cfg").c_str(), true);
    // The 2 in the file is ignored and the size stays at 0.5.
    EXPECT_EQ(settings().vr.size, 0.5f);
    EXPECT_EQ(written(true).count("VR"), 0u);
    testsettings::write()->vr_settings_in_profile = true;
    readCfg(path("p.cfg").c_str(), true);
    EXPECT_EQ(settings().vr.size, 2.0f);
    // The same flag governs saving, so it must still be set after the profile read.
    EXPECT_EQ(value(written(true), "VR", "size"), "2");
}

TEST_F(ConfigFixture, PlotProfiles) {
    std::string text = "[Settings]\n[Plot Window]\ncurrent_profile=6\n";
    // Builds ten sections, two more than are kept, so the limit is reached without a gap in the
    // numbering.
    for (int i = 0; i < 10; ++i) text += "[PlotProfile" + std::to_string(i) + "]\nname=P" + std::to_string(i) + "\n";
    // Names the section a second time. Its keys are added to the earlier ones, and the number of
    // layouts does not change.
    text += "[PlotProfile1]\nx_selected_data=" + std::string(200, 'x') +
            "\ny_selected_data1=a\ny_selected_data2=b\ny_selected_data4=d\ny_selected_data_group3=g\n"
            "y_selected_data_group1=ga\nline_width=2.5\nlegend_location=9\nx_lock_axis=1\ny_limit_max=3\n";
    const CfgSections out = roundTrip(text);
    const auto& list = chartRecord().plot_profiles;
    ASSERT_EQ(list.size(), 8u) << "sections up to the first gap, at most eight";
    EXPECT_EQ(chartRecord().current_profile, 6);
    const PlotProfile& p = list[1];
    // The 200 characters are cut to 128; the value is shortened, not refused.
    EXPECT_EQ(p.x_selected_data.size(), 128u);
    // The y series are read up to the first missing number. 1 and 2 are present and 3 is not, so
    // series 4 is ignored, as is the group given for 3.
    ASSERT_EQ(p.y_selected.size(), 2u);
    EXPECT_EQ(p.y_selected[0].group, "ga");
    EXPECT_EQ(p.y_selected[1].group, "");
    EXPECT_EQ(value(out, "PlotProfile1", "line_width"), "2.500000");
    EXPECT_EQ(value(out, "PlotProfile1", "x_limit_min"), "0.000000");
    EXPECT_EQ(value(out, "PlotProfile1", "y_selected_data2"), "b");
    // A series without a group is still written with an empty group key.
    EXPECT_EQ(value(out, "PlotProfile1", "y_selected_data_group2"), "");
    EXPECT_EQ(value(out, "PlotProfile1", "legend_location"), "9");
    EXPECT_EQ(out.count("PlotProfile7"), 1u);
    EXPECT_EQ(out.count("PlotProfile8"), 0u);

    // Sections from 1 on only: the layouts stay.
    testsupport::writeText(path("p.cfg"), "[Settings]\n[PlotProfile1]\nname=Q\n");
    // Numbering starts at 0. Without that section the profile counts as having no layouts, and the
    // eight already loaded remain.
    readCfg(path("p.cfg").c_str(), true);
    EXPECT_EQ(chartRecord().plot_profiles.size(), 8u);
    // A profile file with fewer layouts: the chosen index follows.
    testsupport::writeText(path("p.cfg"), "[Settings]\n[PlotProfile0]\nname=A\n[PlotProfile1]\nname=B\n"
                                          "[PlotProfile3]\nname=D\n");
    readCfg(path("p.cfg").c_str(), true);
    // Sections 0 and 1 are read, 2 is missing, and so 3 is not reached.
    EXPECT_EQ(chartRecord().plot_profiles.size(), 2u);
    // The index was 6; with two layouts left it is lowered to the last one, 1, so it still points
    // into the list.
    EXPECT_EQ(chartRecord().current_profile, 1);
}

TEST_F(ConfigFixture, VrTransform) {
    const CfgSections out = roundTrip("[Settings]\n[VR]\ntransform=1 0 0 0 0 1 0 0 0 0 1 -0.5 \n");
    EXPECT_EQ(value(out, "VR", "transform"), "1 0 0 0 0 1 0 0 0 0 1 -0.5");
    // Reading stops at the first piece that is no number. Only the leading 1 is taken; the 3 after
    // the x is not used and the other eleven values become 0.
    roundTrip("[Settings]\n[VR]\ntransform=1 x 3\n");
    float m[12];
    VR::getOverlayMatrix(m);
    EXPECT_EQ(m[0], 1.0f);
    for (int i = 1; i < 12; ++i) EXPECT_EQ(m[i], 0.0f) << i;
    // The written line ends in a blank after the last number.
    const std::string text = testsupport::readText(path("out.cfg"));
    // Checks the raw file, because the parsed value has lost the blank at the end.
    EXPECT_NE(text.find("\ntransform=1 0 0 0 0 0 0 0 0 0 0 0 \n"), std::string::npos);
}

TEST_F(ConfigFixture, VrModeKeepsTheSavedOverlayType) {
    roundTrip("[Settings]\nosd_type=0\nvr_mode=1\n");
    // Changes the live value the way a running VR session does. The save must not take this for
    // the user's choice, or the overlay type would be changed for good by one VR session.
    testsettings::write()->osd_type = 1;  // VR mode runs the own window
    EXPECT_EQ(value(written(), "Settings", "osd_type"), "0");
    testsettings::write()->vr_mode = false;
    // With VR mode off the live value is the real setting again and is written.
    EXPECT_EQ(value(written(), "Settings", "osd_type"), "1");
}

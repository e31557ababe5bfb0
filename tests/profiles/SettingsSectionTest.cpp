/*
 * Feeds short configuration texts to the settings reader, lets the writer store the result, and
 * compares both the written values and the records in memory with what is expected. The table part
 * takes one key per row through roundTrip and looks it up with value; the later tests cover rules
 * that span several keys, such as palette indices, hotkey groups, default profiles and failed
 * writes. The second argument of readCfg and writeCfg picks the kind of file: false for a main
 * configuration, true for a profile. Results land in program-wide records such as settings(),
 * hotkeyRegistry and appliedProfile, so a test must look at them before its next read replaces
 * them.
 */
#include <cctype>
#include "ConfigFixture.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"

namespace {

// Both sides are text because the comparison is made on the written file. Formatting therefore
// counts as much as clamping: 0x80000000 comes back as 80000000, without its prefix.
struct KeyCase {
    const char* key;
    const char* in;        // value in the file; null: key absent
    const char* written;   // value the writer gives back
};

// Each row: the key read from a main configuration and written back.
const KeyCase kProgramKeys[] = {
    {"update_interval", "10", "25"},
    {"update_interval", "62", "50"},
    {"update_interval", "63", "75"},
    {"update_interval", "5000", "1000"},
    {"update_interval", "abc", "25"},
    {"logging_interval", "150", "200"},
    {"logging_interval", "40000", "30000"},
    {"osd_type", "7", "1"},
    {"osd_type", "-3", "-1"},
    {"osd_win_mode", "5", "1"},
    {"theme", "9", "4"},
    {"theme", "-5", "-1"},
    {"osd_font_size", "3", "8"},
    {"osd_font_size", "99", "64"},
    {"osd_font_style", "3", "2"},
    {"osd_font_vspace", "-9", "-4"},
    {"osd_font_outline", "101", "100"},
    {"alert_audio_volume", "150", "100"},
    {"osd_clear_color", "FFFF7F00", "FFFF7F00"},
    {"osd_clear_color", "0x80000000", "80000000"},
    {"osd_pixel_size", "1.5", "1.5"},
    {"win_w", "-5", "-1"},
    {"win_h", "70000", "65535"},
    {"language", "3", "1"},
    {"add_filter", "-1", "4294967295"},
    {"show_osd", "0", "0"},
    {"show_units", "7", "1"},
    {"use_speed_value", "0", "0"},
    {"sound_playback_device_id", "2", "2"},
    {"tcp_server_port", "9200", "9200"},
    {"wt_server", "192.168.1.2:8111", "192.168.1.2:8111"},
    {"wt_server", "300.1.1.1:8111", "127.0.0.1:8111"},
    {"osd_font_name", "Consolas", "Consolas"},
    {"osd_font_name", "DejaVu Sans Mono", "DejaVu Sans Mono"},
    {"osd_font_name", "Fonts/Roboto-Regular", "Fonts/Roboto-Regular"},
    {"osd_font_name", "../../usr/share/fonts/x", "Default"},
    {"osd_font_name", "/usr/share/fonts/truetype/x", "Default"},
    {"osd_font_name", "Fonts/../../x", "Default"},
    {"osd_font_name", "Fonts/sub/x", "Default"},
    {"osd_font_name", "Fonts/..", "Default"},
    {"osd_font_name", "Fonts/", "Default"},
    {"osd_font_name", "..", "Default"},
    {"osd_font_name", "..\\..\\x", "Default"},
    {"osd_font_name", "C:\\Windows\\Fonts\\arial", "Default"},
};

}  // namespace

// Joins the file fixture with the table parameter. GoogleTest builds a new fixture object for each
// row, so a row can be run alone or in another order.
class SettingsKeys : public ConfigFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SettingsKeys, ReadClampedAndWrittenBack) {
    // A row is one independent case. For update_interval the rows show rounding to the nearest
    // multiple of 25 followed by limits: 62 gives 50, 63 gives 75, 10 is raised to 25 and 5000 is
    // lowered to 1000. Text that is no number, abc, ends at the lower limit.
    const KeyCase& c = GetParam();
    // The section header has to come first, since the same key name can mean something else in
    // another section. win_w, for example, is also a key of the State Window.
    const CfgSections out = roundTrip(std::string("[Settings]\n") + c.key + "=" + c.in + "\n");
    // A changed range or default shows up here as different text. add_filter is kept as an
    // unsigned 32-bit number, so -1 returns as 4294967295. A font name that climbs out of Fonts,
    // names a subfolder of it or starts at the root returns as Default.
    EXPECT_EQ(value(out, "Settings", c.key), c.written);
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores.
// The key alone would repeat, as update_interval has five rows.
INSTANTIATE_TEST_SUITE_P(Table, SettingsKeys, ::testing::ValuesIn(kProgramKeys), [](const auto& info) {
    std::string name = info.param.key;
    // Works on a copy of the key, so the table stays as it is. An underscore fails isalnum as well
    // and is simply replaced by itself.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // The row index makes the name unique: the first two rows become update_interval_0 and
    // update_interval_1. Inserting a row in the middle renames the later ones.
    return name + "_" + std::to_string(info.index);
});

// Writes without reading first, so the text shows the state the fixture starts from. A changed
// default value or a new section in the writer will surface here.
TEST_F(ConfigFixture, DefaultsWrittenInOrderWithoutBlankLines) {
    const std::string out = path("out.cfg");
    ASSERT_TRUE(writeCfg(out.c_str(), false));
    const std::string text = testsupport::readText(out);
    // rfind with position 0 tries a match at the very start and nowhere else, so this is a
    // starts-with test.
    EXPECT_EQ(text.rfind("[Settings]\nwin_x=-1\n", 0), 0u);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // Line ends must be a bare newline. A writer that opened its file in a translating text mode
    // would put a carriage return before it on Windows.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("[Group0]\nname=Main\n"), std::string::npos);
    // Sections in the writer's order.
    const char* order[] = {"[Settings]", "[VR]", "[Status Info]", "[Vehicle Info]", "[State Window]",
                           "[Plot Window]", "[Game Chat]", "[Battle Log]", "[Group0]"};
    size_t at = 0;
    // Each header is searched from the start of the text and must not lie before the previous one.
    // Equality is allowed because [Settings] sits at offset 0, which is also the starting value of
    // at.
    for (const char* name : order) {
        const size_t next = text.find(name);
        ASSERT_NE(next, std::string::npos) << name;
        EXPECT_GE(next, at) << name;
        at = next;
    }
    // This colour is padded to eight hex digits even when it is zero, unlike palette entries,
    // which keep their short form.
    EXPECT_NE(text.find("osd_clear_color=00000000\n"), std::string::npos);
    EXPECT_NE(text.find("osd_font_size=19\n"), std::string::npos);
    EXPECT_NE(text.find("colors=DBFFFFFF|A8FFFFFF|FFFF5630|FFFFAB00|FF36B37E|FF00B8D9|FF6554C0|FF750787\n"),
              std::string::npos);
    // The default palette has no names, and then the whole names key is left out instead of being
    // written as a row of zeros.
    EXPECT_EQ(text.find("colors_names="), std::string::npos);
    EXPECT_EQ(text.find("indicators="), std::string::npos);

    // Writing what was read gives the same bytes.
    readCfg(out.c_str(), false);
    // A second file keeps the two saves apart, so the comparison cannot pass by reading the first
    // output again.
    const std::string again = path("again.cfg");
    ASSERT_TRUE(writeCfg(again.c_str(), false));
    EXPECT_EQ(testsupport::readText(again), text);
}

// The known key show_groups sits right after an unknown one, which shows that the reader carries
// on past a key it does not know. win_x is a valid name under [Settings] but is dropped here with
// its unknown section.
TEST_F(ConfigFixture, UnknownKeysAndSectionsVanish) {
    const CfgSections out = roundTrip("[Settings]\nno_such_key=1\nshow_groups=1\n[Mission]\nwin_x=3\n[VR]\nhmd_tracking=1\n");
    EXPECT_EQ(value(out, "Settings", "no_such_key"), "<absent>");
    EXPECT_EQ(value(out, "Settings", "show_groups"), "1");
    EXPECT_EQ(out.count("Mission"), 0u);
    // The section is known and written, yet this key in it is not, so the lookup yields the marker
    // for a missing key.
    EXPECT_EQ(value(out, "VR", "hmd_tracking"), "<absent>");
}

// Colours and names are two parallel lists joined by position. The colour indices are checked
// against the palette just read, so their result depends on how many colours it holds.
TEST_F(ConfigFixture, PaletteNamesAndColourIndices) {
    roundTrip("[Settings]\ncolors=FF0000|FF00FF00|0xFF0000FF\ncolors_names= 0 |Red|Tenletters\n"
              "units_color=7\nname_color=-3\n");
    ASSERT_EQ(settings().colors.size(), 3u);
    // With six digits the upper byte stays zero; no opaque alpha is filled in. The value is later
    // written as FF0000 again, without padding.
    EXPECT_EQ(settings().colors[0].color, 0xFF0000u);
    EXPECT_EQ(settings().colors[2].color, 0xFF0000FFu);
    // A name of 0, here with blanks around it that are trimmed, means that the colour has no name.
    // The writer puts the 0 back so that Red keeps its place in the list.
    EXPECT_EQ(settings().colors[0].name, "");
    EXPECT_EQ(settings().colors[1].name, "Red");
    // The ten-letter name is dropped as a whole, not shortened.
    EXPECT_EQ(settings().colors[2].name, "");
    // The palette has three entries, so index 7 is lowered to the last one, 2, and -3 is raised to
    // 0.
    EXPECT_EQ(settings().units_color, 2u);
    EXPECT_EQ(settings().name_color, 0u);
    const CfgSections out = written();
    EXPECT_EQ(value(out, "Settings", "colors"), "FF0000|FF00FF00|FF0000FF");
    EXPECT_EQ(value(out, "Settings", "colors_names"), "0|Red|0");

    roundTrip("[Settings]\ncolors=\n");
    // An empty list still yields one colour of value 0, so index 0 has an entry to point to.
    ASSERT_EQ(settings().colors.size(), 1u);
    EXPECT_EQ(settings().colors[0].color, 0u);
}

TEST_F(ConfigFixture, ProfileNameModifiedMarkAndDefaults) {
    // Gives the jet class a profile file that exists, in contrast to Missing, which is named below
    // without a file.
    testsupport::writeText(path("Jets.cfg"), "[Settings]\n");
    const CfgSections out = roundTrip("[Settings]\nprofile_name=*Day\ndef_jet_profile_name=Jets\n"
                                      "def_prop_profile_name=Missing\ndef_bomber_profile_name=../../etc/passwd\n");
    // The leading star is the stored form of the modified flag. Reading splits it from the name
    // and writing joins the two again, so *Day survives a save without gaining a second star.
    EXPECT_EQ(settings().profile_name, "Day");
    EXPECT_TRUE(settings().modified);
    EXPECT_EQ(value(out, "Settings", "profile_name"), "*Day");
    EXPECT_EQ(settings().def_jet_profile_name, "Jets");
    EXPECT_EQ(settings().def_jet_profile_path, profilesDir + "/Jets.cfg");
    // A name whose file is missing is kept (a sync may still bring it);
    // its file is looked for in the profile folder only.
    EXPECT_EQ(settings().def_prop_profile_name, "Missing");
    EXPECT_EQ(value(out, "Settings", "def_prop_profile_name"), "Missing");
    EXPECT_EQ(settings().def_prop_profile_path, profilesDir + "/Missing.cfg");
    // Slashes in a stored name become underscores before the path is built, so ../../etc/passwd
    // turns into the single file name .._.._etc_passwd inside the profile folder.
    EXPECT_EQ(settings().def_bomber_profile_path, profilesDir + "/.._.._etc_passwd.cfg");
}

TEST_F(ConfigFixture, LegacyDefaultProfileFillsEmptyClasses) {
    testsupport::writeText(path("Old.cfg"), "[Settings]\n");
    testsupport::writeText(path("Jets.cfg"), "[Settings]\n");
    // The old single default applies to classes without a name of their own. The prop class takes
    // Old, while the jet class keeps its explicit Jets.
    roundTrip("[Settings]\ndef_profile_name=Old\ndef_jet_profile_name=Jets\n");
    EXPECT_EQ(settings().def_prop_profile_name, "Old");
    EXPECT_EQ(settings().def_jet_profile_name, "Jets");
}

TEST_F(ConfigFixture, HotkeysAndProfileSlots) {
    // Ctrl, Alt, B in that order, and a second group.
    const CfgSections out = roundTrip(
        "[Settings]\nosd_show_toggle_hotkey=0x421211\nosd_show_toggle_hotkey2=0x70\nosd_hide_hold_hotkey=0\n"
        "mer_hotkey=88\nprofile1_hotkey=0x31\nprofile1_name=Day\nprofile2_hotkey=0x0\nprofile2_name=Night\n"
        "profile3_hotkey=0x33\nprofile3_name=\n");
    // A code packs one key per byte and is unpacked from the lowest byte up: 0x421211 gives 0x11,
    // 0x12, 0x42.
    EXPECT_EQ(hotkeyRegistry[HotkeyShowOsdToggle].keyGroups,
              (std::vector<KeyGroup>{{0x11, 0x12, 0x42}, {0x70}}));
    EXPECT_TRUE(hotkeyRegistry[HotkeyHideOsdHold].keyGroups.empty());
    // mer_hotkey feeds the logging toggle. Its decimal 88 is 0x58, and the save below writes it
    // under logging_toggle_hotkey.
    EXPECT_EQ(hotkeyRegistry[HotkeyLoggingToggle].keyGroups, (std::vector<KeyGroup>{{88}}));
    EXPECT_EQ(value(out, "Settings", "osd_show_toggle_hotkey"), "0x421211");
    EXPECT_EQ(value(out, "Settings", "osd_show_toggle_hotkey2"), "0x70");
    EXPECT_EQ(value(out, "Settings", "osd_hide_hold_hotkey"), "0x0");
    EXPECT_EQ(value(out, "Settings", "logging_toggle_hotkey"), "0x58");
    EXPECT_EQ(value(out, "Settings", "profile1_name"), "Day");
    EXPECT_EQ(value(out, "Settings", "profile1_hotkey"), "0x31");
    // A slot whose hotkey was cleared keeps its name.
    EXPECT_EQ(value(out, "Settings", "profile2_name"), "Night");
    EXPECT_EQ(value(out, "Settings", "profile2_hotkey"), "0x0");
    // A slot with an empty name is left out together with its hotkey, even though a key was given
    // for it.
    EXPECT_EQ(value(out, "Settings", "profile3_name"), "<absent>");
    EXPECT_EQ(value(out, "Settings", "profile3_hotkey"), "<absent>");
}

// The first group is stored under the plain key and later ones under numbered keys starting at 2.
// The five groups 0x41 to 0x45 thus end at suffix 5, and suffix 4 holds the fourth, 0x44. Reader
// and writer must agree on how many suffixes there are, or the last groups would be lost on
// reload.
TEST_F(ConfigFixture, EveryWrittenKeyGroupIsReadBack) {
    setHotkeyCode(HotkeyBenchmarkMode, 0x41);
    for (uint32_t key : {0x42u, 0x43u, 0x44u, 0x45u}) addHotkeyKeys(HotkeyBenchmarkMode, {key});
    const CfgSections out = written();
    EXPECT_EQ(value(out, "Settings", "benchmark_mode_hotkey4"), "0x44");
    readCfg(path("out.cfg").c_str(), false);
    EXPECT_EQ(hotkeyRegistry[HotkeyBenchmarkMode].keyGroups,
              (std::vector<KeyGroup>{{0x41}, {0x42}, {0x43}, {0x44}, {0x45}}));
}

TEST_F(ConfigFixture, HotkeyCodeEdgeCases) {
    roundTrip("[Settings]\nosd_show_toggle_hotkey=0x110011\nosd_hide_hold_hotkey=0x10000001\n"
              "mer_hotkey=200\nlogging_toggle_hotkey=0x4C\n");
    // The bytes are 0x11, 0x00 and 0x11. The zero byte is no key and the repeated key is dropped,
    // which leaves a group of one.
    EXPECT_EQ(hotkeyRegistry[HotkeyShowOsdToggle].keyGroups, (std::vector<KeyGroup>{{0x11}}));
    // The code is refused as a whole; the result is no group, not one made of its nonzero bytes.
    EXPECT_TRUE(hotkeyRegistry[HotkeyHideOsdHold].keyGroups.empty());
    // With both names of this hotkey present, the value of logging_toggle_hotkey is the one that
    // counts.
    EXPECT_EQ(hotkeyRegistry[HotkeyLoggingToggle].keyGroups, (std::vector<KeyGroup>{{0x4C}}));
}

TEST_F(ConfigFixture, ProfileFileLeavesProgramLevelAlone) {
    // Sets values that differ from the defaults, so the checks below can tell a kept value from a
    // reset one.
    roundTrip("[Settings]\nupdate_interval=100\nunits_color=3\n");
    ASSERT_EQ(settings().update_interval, 100);
    testsupport::writeText(path("p.cfg"), "[Settings]\nupdate_interval=500\nosd_type=0\n");
    readCfg(path("p.cfg").c_str(), true);
    EXPECT_EQ(settings().update_interval, 100);
    // osd_type=0 in the profile is ignored because the overlay type belongs to the main
    // configuration.
    EXPECT_EQ(settings().osd_type, 1);
    EXPECT_EQ(settings().units_color, 1u);  // absent in the profile: fixed default
    // A profile is named after its file, without folder and extension.
    EXPECT_EQ(settings().profile_name, "p");
    EXPECT_EQ(appliedProfile, path("p.cfg"));

    const CfgSections out = written(true);
    EXPECT_EQ(value(out, "Settings", "osd_type"), "<absent>");
    EXPECT_EQ(out.count("Game Chat"), 0u);
    // A successful profile save makes the written file the current profile, takes over its name
    // and clears the modified flag.
    EXPECT_EQ(settings().profile_name, "out");
    EXPECT_FALSE(settings().modified);
}

// A successful profile save would rename the profile and clear the flag. Both are set beforehand
// to values that such a success would change.
TEST_F(ConfigFixture, FailedWriteChangesNothing) {
    testsettings::write()->profile_name = "Keep";
    testsettings::write()->modified = true;
    // The parent folders do not exist and the writer does not create them, so opening the file
    // fails.
    const std::string bad = dir + "/no/such/folder/x.cfg";
    EXPECT_FALSE(writeCfg(bad.c_str(), true));
    EXPECT_FALSE(writeCfg(nullptr, true));
    EXPECT_EQ(settings().profile_name, "Keep");
    EXPECT_TRUE(settings().modified);
}

TEST_F(ConfigFixture, NullPathGivesDefaults) {
    // Moves one setting away from its default of 50; otherwise the check could not tell a reset
    // from a read that did nothing.
    testsettings::write()->update_interval = 300;
    readCfg(nullptr, false);
    EXPECT_EQ(settings().update_interval, 50);
    EXPECT_EQ(settings().colors.size(), 8u);
    EXPECT_TRUE(indicatorSet().displayOrder.empty());
}

// Damaged and hostile configuration files load without harm and always
// write back a file that loads to the same text.
#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "StderrCapture.h"
#include "ConfigFixture.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {

std::string sampleFile() {
    const std::string a = indicatorHashById(1), b = indicatorHashById(2);
    return "[Settings]\nupdate_interval=75\ncolors=FF|FF00FF00|12\ncolors_names=a|b\nunits_color=2\n"
           "indicators=" + a + "|" + b + "\nprofile1_hotkey=0x31\nprofile1_name=Day\n"
           "[Group0]\nname=G%d\nosd_x=sw/2\nframe=2\n[Group1]\nname=H\n"
           "[VR]\ntransform=1 0 0 0 0 1 0 0 0 0 1 -0.5 \n[Status Info]\nformat_str=%V %U\n"
           "[Battle Log]\nhighlights=x|y\nhighlights_fg_colors=1|2\n[Game Chat]\ntranslate_service_instances=a|b\n"
           "[PlotProfile0]\nname=P\ny_selected_data1=q\n[" + a + "]\ngroup_id=1\nhide_if=1|2\nhide_if_dep_indc=" + b +
           "\nalert_exprs=1|2\nalert_values=1,2|3\nalert_dep_indcs=" + b + "|" + b + ";" + a +
           "\nalert_dep_exprs=1|0;2\nalert_play_sound=1|0\n[" + b + "]\nosd_name=N\n";
}

}  // namespace

TEST_F(ConfigFixture, DamagedFilesLoadAndSettle) {
    const std::string base = sampleFile();
    std::mt19937 rng(1234);
    const char noise[] = "[]=|;,%\n\r\t 0x-9.e*/\\\xff";
    for (int round = 0; round < 150; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 12);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[at] = noise[rng() % (sizeof noise - 1)]; break;
            case 1: text.erase(at, 1 + rng() % 8); break;
            case 2: text.insert(at, std::string(1 + rng() % 3, noise[rng() % (sizeof noise - 1)])); break;
            default: text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 40)); break;
            }
        }
        // Load, write, load the written file and write again: the second
        // write must equal the first.
        roundTrip(text);
        const std::string first = testsupport::readText(path("out.cfg"));
        ASSERT_FALSE(first.empty()) << round;
        readCfg(path("out.cfg").c_str(), false);
        written();
        ASSERT_EQ(testsupport::readText(path("out.cfg")), first) << "round " << round << "\n" << text;
        EXPECT_GE(indicatorSet().osdGroups.size(), 1u);
        EXPECT_LE(indicatorSet().osdGroups.size(), 24u);
        EXPECT_EQ(settings().profile_slots.size(), 5u);
        EXPECT_LT(chartRecord().current_profile,
                  std::max<int32_t>(1, static_cast<int32_t>(chartRecord().plot_profiles.size())));
    }
}

TEST_F(ConfigFixture, HostileValues) {
    const std::string huge(200000, '9');
    const char* const cases[] = {
        "[Settings]\nupdate_interval=99999999999999999999\nosd_font_size=-99999999999\n",
        "[Settings]\ncolors=|||||||||||||||||||||||||||||||||||||||||||||||||\nunits_color=4000000000\n",
        "[Settings]\nosd_clear_color=0xFFFFFFFFFFFFFFFFFF\nadd_filter=-2147483649\n",
        "[Settings]\nprofile_name=*../../x\ndef_jet_profile_name=/etc/passwd\nprofile2_name=..\n"
        "profile2_hotkey=0x32\n",
        "[Settings]\n[Group0]\nname=%n%n%s%s\nosd_font_scale=nan\nosd_font_units_scale=inf\n",
        "[Settings]\n[PlotProfile0]\n[Plot Window]\ncurrent_profile=-2147483648\n",
        "[Settings]\n[VR]\ntransform=1e999 -1e999 nan inf\n",
    };
    for (const char* c : cases) {
        roundTrip(c);
        readCfg(path("out.cfg").c_str(), false);
    }
    EXPECT_EQ(chartRecord().current_profile, 0);
    roundTrip("[Settings]\nupdate_interval=" + huge + "\n");
    EXPECT_EQ(settings().update_interval, 1000);
}

// Sections no reader looks up are passed over unstored, wherever they stand;
// every section a reader uses (the older group list's names included) is
// kept, so the load equals the one of the same file without the strangers.
TEST_F(ConfigFixture, UnknownSectionsAreNotStored) {
    const std::string a = indicatorHashById(1);
    const std::string legacy = "[Settings]\ngroups=Top| Side/|x\n[Top]\nosd_x=5\n[Side]\nframe=1\n";
    std::string strangers;
    // Group sections past the group limit or with leading zeros are never looked up.
    for (int i = 0; i < 2000; ++i)
        strangers += "[s" + std::to_string(i) + "]\nk=v\n[Group" + std::to_string(i) + "x]\n[Group" +
                     std::to_string(Groups::kMaxGroups + i) + "]\nname=n\n[Group0" + std::to_string(i) + "]\n";
    for (const std::string& known : {sampleFile(), legacy}) {
        CfgFile file;
        ASSERT_TRUE(parseCfgText(file, (strangers + known + "[" + a + "x]\nosd_name=N\n" + strangers).c_str()));
        CfgSections all;
        CfgText::parseText(all, known.c_str());
        std::vector<std::string> kept, expected;
        for (const auto& [name, section] : file.sections) kept.push_back(name);
        for (const auto& [name, section] : all) expected.push_back(name);
        std::sort(kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
    }
    // A file of strangers alone is no configuration.
    CfgFile file;
    EXPECT_FALSE(parseCfgText(file, strangers.c_str()));
    EXPECT_FALSE(file.read);
    EXPECT_TRUE(file.sections.empty());
}

// A profile of 16 MiB of numbered group sections keeps no more sections than
// the group reader can use.
TEST_F(ConfigFixture, GroupSectionFloodKeepsOnlyUsableGroups) {
    std::string text = "[Settings]\n";
    for (int i = 0; text.size() < kMaxCfgFileBytes - 64; ++i) text += "[Group" + std::to_string(i) + "]\nname=g\n";
    CfgFile file;
    ASSERT_TRUE(parseCfgText(file, text.c_str()));
    EXPECT_EQ(file.sections.size(), 1 + Groups::kMaxGroups);
    testsupport::writeText(path("flood.cfg"), text);
    readCfg(path("flood.cfg").c_str(), true);
    EXPECT_EQ(indicatorSet().osdGroups.size(), Groups::kMaxGroups);
}

// The first start's configuration does not exist yet: nothing to complain
// about. A file that is there but cannot be read is named.
TEST_F(ConfigFixture, OnlyAnAbsentFileIsReadWithoutAnError) {
    testsupport::writeText(path("empty.cfg"), "");
    std::filesystem::create_directories(path("folder.cfg"));
    struct Case {
        std::string file;
        bool logged;
    } cases[] = {{path("absent.cfg"), false}, {path("empty.cfg"), true}, {path("folder.cfg"), true}};
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const CfgFile file = readCfgFile(c.file.c_str());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(file.read) << c.file;
        EXPECT_EQ(log.find("ERROR: CFG: Invalid file: " + c.file + "\n") != std::string::npos, c.logged)
            << c.file << "\n" << log;
    }
}

// Floods inside sections the reader knows stay bounded: a shared profile of
// 60,000 layout headers keeps the eight layouts the reader reads, and a
// flood of unknown keys keeps a bounded number; the known sections around
// them are read as without them, and the file written stays small.
TEST_F(ConfigFixture, FloodsInKnownSectionsStayBounded) {
    std::string headers = "[Settings]\n[Status Info]\nformat_str=before\n";
    for (int i = 0; i < 60000; ++i) headers += "[PlotProfile" + std::to_string(i) + "]\n";
    headers += "[Game Chat]\nbrowser_name=after\n";
    std::string keys = "[Settings]\n";
    for (int i = 0; keys.size() < kMaxCfgFileBytes - 4096; ++i) keys += "unknown" + std::to_string(i) + "=v\n";
    keys += "[Status Info]\nformat_str=before\n[Game Chat]\nbrowser_name=after\n";
    const struct {
        const char* name;
        const std::string& text;
        size_t layouts;
    } cases[] = {{"layout headers", headers, 8}, {"unknown keys", keys, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CfgFile file;
        ::testsupport::StderrCapture stderrCapture;
        ASSERT_TRUE(parseCfgText(file, c.text.c_str()));
        const std::string log = stderrCapture.text();
        size_t stored = 0;
        for (const auto& [name, section] : file.sections) stored += section.size() + 1;
        EXPECT_LT(stored, 1100u);
        EXPECT_EQ(log.find("keys passed over") != std::string::npos, c.layouts == 0) << log;
        chartRecord().plot_profiles.clear();
        const CfgSections out = roundTrip(c.text);
        EXPECT_EQ(chartRecord().plot_profiles.size(), c.layouts);
        EXPECT_EQ(value(out, "Status Info", "format_str"), "before");
        EXPECT_EQ(value(out, "Game Chat", "browser_name"), "after");
        EXPECT_EQ(out.count("PlotProfile8"), 0u);
        EXPECT_LT(testsupport::readText(path("out.cfg")).size(), size_t{1} << 20);
    }
}

// Unknown keys ahead of the known ones never push them out: 1,100 of them
// at the top of [Settings] leave the game address, the filter, the
// indicator list and hotkeys with their second key groups (a profile
// slot's too) read, and two saves keep them; the log names what was passed
// over.
TEST_F(ConfigFixture, UnknownKeysNeverPushKnownKeysOut) {
    const std::string a = indicatorHashById(1), b = indicatorHashById(2);
    std::string text = "[Settings]\n";
    for (int i = 0; i < 1100; ++i) text += "stray_" + std::to_string(i) + "=v\n";
    text += "wt_server=127.0.0.2:8111\nadd_filter=5\nindicators=" + b + "|" + a + "\n";
    text += "logging_toggle_hotkey=0x70\nlogging_toggle_hotkey2=0x71\n";
    text += "profile1_hotkey=0x31\nprofile1_hotkey2=0x32\nprofile1_name=Tank\n";
    ::testing::internal::CaptureStderr();
    roundTrip(text);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("76 keys passed over, the first in [Settings]: stray_1024;"), std::string::npos) << log;
    const std::string first = testsupport::readText(path("out.cfg"));
    readCfg(path("out.cfg").c_str(), false);
    const CfgSections out = written();
    EXPECT_EQ(testsupport::readText(path("out.cfg")), first);
    EXPECT_EQ(value(out, "Settings", "wt_server"), "127.0.0.2:8111");
    EXPECT_EQ(value(out, "Settings", "add_filter"), "5");
    EXPECT_EQ(value(out, "Settings", "indicators"), b + "|" + a);
    for (const auto& [key, code] : {std::pair{"logging_toggle_hotkey", "0x70"}, {"logging_toggle_hotkey2", "0x71"},
                                    {"profile1_hotkey", "0x31"}, {"profile1_hotkey2", "0x32"}})
        EXPECT_EQ(value(out, "Settings", key), code) << key;
    EXPECT_EQ(value(out, "Settings", "stray_0"), "<absent>") << "unknown keys are not written back";
}

// Numbered forms of known names flooding ahead of a hotkey's second key
// group (999 "wt_server<n>", 101 "add_filter<n>") never push it out.
TEST_F(ConfigFixture, NumberedKeysOfOneNameNeverPushAnothersOut) {
    std::string text = "[Settings]\n";
    for (int i = 1; i <= 999; ++i) text += "wt_server" + std::to_string(i) + "=v\n";
    for (int i = 1; i <= 101; ++i) text += "add_filter" + std::to_string(i) + "=v\n";
    text += "logging_toggle_hotkey=0x70\nlogging_toggle_hotkey2=0x71\n";
    ::testing::internal::CaptureStderr();
    const CfgSections out = roundTrip(text);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(value(out, "Settings", "logging_toggle_hotkey"), "0x70");
    EXPECT_EQ(value(out, "Settings", "logging_toggle_hotkey2"), "0x71") << log;
    EXPECT_EQ(value(out, "Settings", "wt_server1"), "<absent>") << "junk is not written back";
}

// A save the reader would refuse for its size is not written: the file on
// disk stays and the log says why.
TEST_F(ConfigFixture, SaveOverTheReaderLimitIsRefused) {
    roundTrip("[Settings]\nupdate_interval=75\n");
    const std::string before = testsupport::readText(path("out.cfg"));
    {
        PlotProfile big;
        for (int i = 0; i < 17; ++i) big.y_selected.push_back({std::string(1 << 20, 'y'), ""});
        chartRecord().plot_profiles = {big};
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writeCfg(path("out.cfg").c_str(), false));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Not saved, " + path("out.cfg") + " would be"), std::string::npos) << log;
    EXPECT_EQ(testsupport::readText(path("out.cfg")), before);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(profilesDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VORKA.cfg", "out.cfg"})) << "no temporary file left";
}

// What the player set reads back as it was: two saves in a row write the
// same bytes, and each value below stays as set.
TEST_F(ConfigFixture, PlayerChoicesSurviveSaves) {
    const std::string a = indicatorHashById(1);
    const std::string text = "[Settings]\nadd_filter=-1\ndef_fighter_profile_name=Syncing\n"
                             "def_jet_profile_name=Renamed Later\nindicators=" + a + "\n[" + a +
                             "]\nalert_enabled=3\nalert_play_sound=3\nalert_sound1=*soft tone\n";
    roundTrip(text);
    const std::string first = testsupport::readText(path("out.cfg"));
    readCfg(path("out.cfg").c_str(), false);
    const CfgSections out = written();
    EXPECT_EQ(testsupport::readText(path("out.cfg")), first);
    const struct {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Settings", "add_filter", "4294967295"},
        {"Settings", "def_fighter_profile_name", "Syncing"},
        {"Settings", "def_jet_profile_name", "Renamed Later"},
        {"Settings", "def_bomber_profile_name", ""},
        {nullptr, "alert_play_sound", "*soft tone|0"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(out, c.section ? c.section : a, c.key), c.expected) << c.key;
    EXPECT_EQ(static_cast<uint32_t>(settings().add_filter), 0xFFFFFFFFu);
    const auto& ranges = indicatorSet().liveIndicators.at(1).alert_ranges;
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(Sound::getSoundName(ranges[0].sound_id), "*soft tone");
    EXPECT_EQ(ranges[1].sound_id, Sound::kNoSound);
    EXPECT_EQ(ranges[1].play_sound, 0);
}

// Damaged and hostile configuration files load without harm and always
// write back a file that loads to the same text.
#include <algorithm>
#include <random>
#include <vector>

#include "ConfigFixture.h"
#include "indicators/Group.h"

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
        EXPECT_GE(osdGroups.size(), 1u);
        EXPECT_LE(osdGroups.size(), 24u);
        EXPECT_EQ(settings.profile_slots.size(), 5u);
        EXPECT_LT(settings.plot_window.current_profile,
                  std::max<int32_t>(1, static_cast<int32_t>(settings.plot_window.plot_profiles.size())));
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
    EXPECT_EQ(settings.plot_window.current_profile, 0);
    roundTrip("[Settings]\nupdate_interval=" + huge + "\n");
    EXPECT_EQ(settings.update_interval, 1000);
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
    EXPECT_EQ(osdGroups.size(), Groups::kMaxGroups);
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

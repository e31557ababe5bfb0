// The profile the running program loads for the vehicle the game reports.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {


// A propeller fighter in flight.
void writeScenario(const std::string& dir) {
    // These files are what FakeGame is pointed at. The type given in indicators is the name the
    // vehicle profiles in the tests below are built from.
    testsupport::writeText(dir + "/map_info.json", "{\"valid\": true, \"grid_steps\": [4096.0, 4096.0]}");
    testsupport::writeText(dir + "/indicators", "{\"valid\": true, \"army\": \"air\", \"type\": \"p-51d-5\"}");
    testsupport::writeText(dir + "/state",
                           "{\"valid\": true, \"H, m\": 1000, \"TAS, km/h\": 400, \"IAS, km/h\": 360, "
                           "\"throttle 1, %\": 100, \"RPM 1\": 2600, \"pitch 1, deg\": 30, "
                           "\"efficiency 1, %\": 80}");
}

}  // namespace

TEST(SettingsVehicleE2E, ProfileChosenInOrderForTheVehicle) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    // Both fields hold profile names without folder or extension; the test adds "/Profiles/" and
    // ".cfg".
    struct Case {
        std::vector<std::string> files;
        const char* expected;
    };
    // Each case leaves out the winner of the one before, so the next name in the order has to be
    // chosen: exact type, prefixed type, propeller default, fighter default.
    const Case cases[] = {
        {{"p-51d-5", "Profile-p-51d-5", "Props", "Fighters"}, "p-51d-5"},
        {{"Profile-p-51d-5", "Props", "Fighters"}, "Profile-p-51d-5"},
        {{"Props", "Fighters"}, "Props"},
        {{"Fighters"}, "Fighters"},
    };
    for (const Case& c : cases) {
        Scratch s("settings-vehicle");
        writeScenario(s.root + "/p51");
        FakeGame game(s, s.root + "/p51");
        ASSERT_GT(game.port, 0);
        for (const std::string& f : c.files)
            testsupport::writeText(s.bin + "/Profiles/" + f + ".cfg", "[Settings]\ncolors=FF|" + f.substr(0, 4) + "\n");
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                               "[Settings]\nosd_type=-1\nauto_load_prof=1\nwt_server=127.0.0.1:" +
                                   std::to_string(game.port) +
                                   "\ndef_prop_profile_name=Props\ndef_fighter_profile_name=Fighters\n");
        Process p = start(s, {"--no-gui"});
        ASSERT_GT(p.pid, 0);
        // With the folder in front and the extension behind, the search for p-51d-5 cannot be
        // satisfied by Profile-p-51d-5.
        const std::string expected = "INFO: CFG: Profile path: " + s.bin + "/Profiles/" + c.expected + ".cfg\n";
        // The result is kept and checked only after the program was stopped, so a profile that
        // never loads still goes through the SIGTERM and the wait for its exit.
        const bool loaded = waitFor([&] { return s.log().find(expected) != std::string::npos; }, 120s);
        kill(p.pid, SIGTERM);
        EXPECT_EQ(waitExit(p, 120s), 0);
        EXPECT_TRUE(loaded) << c.expected << "\n" << s.log();
        const std::string log = s.log();
        EXPECT_NE(log.find("INFO: CFG: Profile name: " + std::string(c.expected) + "\n"), std::string::npos);
        // The main configuration was saved on the main thread before the
        // first switch replaced its profile-level settings.
        const size_t saved = log.find("INFO: CFG: Saved ");
        // A missing "Saved" line gives npos, the largest value, and fails the comparison. A
        // missing profile line would let it pass, but the check of loaded above covers that.
        EXPECT_LT(saved, log.find(expected));
        EXPECT_NE(log.find("INFO: Vehicle: Type Name: p-51d-5\n"), std::string::npos);
    }
}

// A shared vehicle profile of 60,000 layout headers: the program keeps the
// eight layouts the reader reads, so the configuration saved at the end is
// small, leaves no temporary file, and the next start reads it.
TEST(SettingsVehicleE2E, FloodedSharedProfileLeavesAReadableConfiguration) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("settings-flood");
    writeScenario(s.root + "/p51");
    FakeGame game(s, s.root + "/p51");
    ASSERT_GT(game.port, 0);
    std::string flood = "[Settings]\ncolors=FF\n";
    // The headers come to about 1,129,000 bytes, more than the 1,048,576 allowed for the saved
    // file below, so carrying them all over would fail the test.
    for (int i = 0; i < 60000; ++i) flood += "[PlotProfile" + std::to_string(i) + "]\n";
    ASSERT_GT(flood.size(), 1000000u);
    testsupport::writeText(s.bin + "/Profiles/p-51d-5.cfg", flood);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", "[Settings]\nosd_type=-1\nauto_load_prof=1\nwt_server=127.0.0.1:" +
                                                             std::to_string(game.port) + "\n");
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    const std::string loaded = "INFO: CFG: Profile name: p-51d-5\n";
    EXPECT_TRUE(waitFor([&] { return s.log().find(loaded) != std::string::npos; }, 120s)) << s.log();
    // The signal is sent only once the flooded profile is in use, so the save at the end runs with
    // its layouts loaded.
    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, 120s), 0);

    const std::string cfg = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
    EXPECT_LT(cfg.size(), size_t{1} << 20);
    // Numbering starts at 0, so eight kept layouts are PlotProfile0 to PlotProfile7; finding 7 and
    // not 8 checks the limit from both sides.
    EXPECT_NE(cfg.find("[PlotProfile7]\n"), std::string::npos);
    EXPECT_EQ(cfg.find("[PlotProfile8]\n"), std::string::npos);
    // A leftover temporary file would carry ".tmp-" in its path, so every file below the folder is
    // looked at, not just the configuration.
    for (const std::string& f : filesBelow(s.bin + "/Profiles"))
        EXPECT_EQ(f.find(".tmp-"), std::string::npos) << f;

    fs::remove_all(s.bin + "/Logs");  // so the wait below sees the second run's log only
    Process again = start(s, {"--no-gui"});
    ASSERT_GT(again.pid, 0);
    // No vehicle profile has to load this time; the start only needs to get far enough to have
    // logged how it read the configuration.
    EXPECT_TRUE(waitFor([&] { return s.log().find("INFO: No-GUI Mode Enabled\n") != std::string::npos; }, 120s));
    kill(again.pid, SIGTERM);
    EXPECT_EQ(waitExit(again, 120s), 0);
    const std::string log = s.log();
    // The start alone does not show that the file was read, since the program can also come up on
    // defaults. The absence of that message and the path line together do.
    EXPECT_EQ(log.find("running on defaults"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: CFG: Profile path: " + s.bin + "/Profiles/VORKA.cfg\n"), std::string::npos) << log;
}

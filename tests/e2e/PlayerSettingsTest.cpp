// The player's settings survive what the program cannot read: a vehicle
// profile that is no readable file, a main configuration it does not
// understand, a link that leads out of the profile folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

constexpr auto kRunTimeout = 60s;

// A propeller fighter in flight.
void writeScenario(const std::string& dir) {
    testsupport::writeText(dir + "/map_info.json", "{\"valid\": true, \"grid_steps\": [4096.0, 4096.0]}");
    testsupport::writeText(dir + "/indicators", "{\"valid\": true, \"army\": \"air\", \"type\": \"p-51d-5\"}");
    testsupport::writeText(dir + "/state", "{\"valid\": true, \"H, m\": 1000, \"TAS, km/h\": 400}");
}

// Runs headless until the log holds `line`, then ends the run with SIGTERM.
void runUntil(const Scratch& s, const std::string& line) {
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    EXPECT_TRUE(waitFor([&] { return s.log().find(line) != std::string::npos; }, kRunTimeout)) << s.log();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, kRunTimeout), 0) << s.log();
    EXPECT_NE(s.log().find("INFO: Shutdown complete\n"), std::string::npos);
}

}  // namespace

// The vehicle's own profile is refused; the groups and indicators in force
// are what the exit save writes.
TEST(PlayerSettingsE2E, UnreadableVehicleProfileKeepsThePlayersSetup) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    struct Case {
        const char* kind;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"sparse 100 GB",
         [](const std::string& p) {
             testsupport::writeText(p, "[Settings]\n");
             ASSERT_EQ(::truncate(p.c_str(), off_t{100} << 30), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Scratch s("player-profile");
        writeScenario(s.root + "/p51");
        FakeGame game(s, s.root + "/p51");
        ASSERT_GT(game.port, 0);
        fs::create_directories(s.bin + "/Profiles");
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                               "[Settings]\nosd_type=-1\nauto_load_prof=1\nwt_server=127.0.0.1:" +
                                   std::to_string(game.port) +
                                   "\nindicators=Altitude, m\n[Group0]\nname=Top\n[Group1]\nname=Side\n"
                                   "[Altitude, m]\ngroup_id=1\n");
        const std::string profile = s.bin + "/Profiles/p-51d-5.cfg";
        c.make(profile);
        runUntil(s, "ERROR: CFG: " + profile + " : Failed to load");
        const std::string saved = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
        EXPECT_NE(saved.find("\nindicators=Altitude, m\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("[Group1]\nname=Side\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("[Altitude, m]\n"), std::string::npos) << saved;
    }
}

// A main configuration the program does not understand keeps its bytes,
// and the log says why it was not used; a link to a text outside the
// profile folder leaves that text as it is.
TEST(PlayerSettingsE2E, MainConfigurationNotUnderstoodIsLeftAsItIs) {
    std::string utf16;  // "[Settings]\nosd_type=-1\n" without its byte-order mark
    for (char c : std::string("[Settings]\nosd_type=-1\n")) utf16 += std::string{c, '\0'};
    struct Case {
        const char* kind;
        std::string bytes;  // of the main configuration, or of the file it links to
        bool link;
        const char* reason;
    };
    const Case cases[] = {
        {"UTF-16", utf16, false, "UTF-16 text without a byte-order mark"},
        {"NUL byte", std::string("[Settings]\nosd_type=-1\0\n", 24), false, "the text holds a NUL byte"},
        {"link to a text outside", "Notes\n[todo]\nbuy=milk\n", true, "no configuration section in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Scratch s("player-main");
        fs::create_directories(s.bin + "/Profiles");
        const std::string main = s.bin + "/Profiles/VORKA.cfg", outside = s.root + "/notes.txt";
        testsupport::writeText(c.link ? outside : main, c.bytes);
        if (c.link) fs::create_symlink(outside, main);
        runUntil(s, "INFO: No-GUI Mode Enabled\n");
        EXPECT_NE(s.log().find("WARNING: CFG: " + main + " : " + c.reason + "; running on defaults"),
                  std::string::npos)
            << s.log();
        EXPECT_EQ(testsupport::readText(main), c.bytes);
        EXPECT_EQ(fs::is_symlink(main), c.link);
    }
}

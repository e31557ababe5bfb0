// A headless run ends the same one way, whatever ends it: it saves the
// configuration (only the exit save writes all its keys), exits with code 0
// and leaves no crash behind. It holds the display for the hotkeys, so losing
// the display ends it too.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <vector>

#include "CoreHarness.h"
#include "XvfbDisplay.h"

using namespace coretest;
using namespace std::chrono_literals;

TEST(RunEnds, EveryEndOfAHeadlessRunSavesFirstAndExitsCleanly) {
    struct End {
        const char* what;
        std::function<void(Process&, testsupport::XvfbDisplay&)> act;
        const char* logged;
    };
    auto send = [](std::vector<int> signals) {
        return [signals](Process& p, testsupport::XvfbDisplay&) {
            for (int sig : signals) kill(p.pid, sig);
        };
    };
    const End ends[] = {
        {"SIGHUP", send({SIGHUP}), "WARNING: SIGNAL: 1 : SIGHUP"},
        {"SIGTERM, then SIGHUP 5 ms later",
         [](Process& p, testsupport::XvfbDisplay&) {
             kill(p.pid, SIGTERM);
             std::this_thread::sleep_for(5ms);
             kill(p.pid, SIGHUP);
         },
         "WARNING: SIGNAL: 1 : SIGHUP"},
        {"SIGTERM and SIGINT back to back", send({SIGTERM, SIGINT}), "WARNING: SIGNAL: 2 : SIGINT"},
        {"SIGQUIT", send({SIGQUIT}), "WARNING: SIGNAL: 3 : SIGQUIT"},
        {"the display gone", [](Process&, testsupport::XvfbDisplay& x) { x.goAway(); },
         "WARNING: X: The display went away; the run ends"},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.what);
        testsupport::XvfbDisplay x;
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
        Scratch s("run-end");
        // The flight-model folder is missing: its tables are not loaded,
        // and the choice is kept.
        fs::create_directories(s.bin + "/Profiles");
        ASSERT_TRUE(testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", "[Settings]\nuse_builded_fm_db=1\n"));
        Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
        ASSERT_GT(p.pid, 0);
        // Up: holding the display for the hotkeys, and the overlay window
        // made (a display lost while a connection opens ends the process
        // inside Xlib, before the run is up).
        ASSERT_TRUE(waitFor(
            [&] {
                const std::string log = s.log();
                return log.find("INFO: HotkeyInput: Hotkeys, keys and joysticks are read on the display\n") !=
                           std::string::npos &&
                       log.find("INFO: OSD: Initialized\n") != std::string::npos;
            },
            120s))
            << s.log();
        end.act(p, x);
        EXPECT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
        const std::string log = s.log();
        EXPECT_NE(log.find(end.logged), std::string::npos) << log;
        EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR: The run ended in a crash"), std::string::npos) << log;
        const std::string config = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
        EXPECT_NE(config.find("\nupdate_interval="), std::string::npos) << "the exit save did not run";
        EXPECT_NE(config.find("\nuse_builded_fm_db=1\n"), std::string::npos) << config.substr(0, 400);
    }
}

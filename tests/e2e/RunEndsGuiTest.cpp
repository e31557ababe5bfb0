// Every way a desktop ends a run takes the one shutdown: it saves what only
// the exit save keeps (the main window's place), ends with code 0 and leaves
// no crash for the next start to report.
#include <gtest/gtest.h>

#include <functional>

#include "GuiHarness.h"

using namespace guitest;

namespace {

// Searched for as an absent line: the log of a run that ended well must not hold it.
constexpr const char* kCrashLine = "ERROR: The run ended in a crash";

struct End {
    const char* what;
    // Gets the running program, its display and the main window's id. Each end names only the
    // parameters it needs.
    std::function<void(Program&, TestDisplay&, unsigned long main)> act;
    const char* logged;  // a line of the log that names this end
};

// The signals go out in list order with no pause, so a later one can arrive while the earlier one
// is still being handled.
void send(Program& p, std::initializer_list<int> signals) {
    for (int sig : signals) p.proc.signal(sig);
}

}  // namespace

TEST(RunEndsGui, EveryEndSavesTheMovedMainWindowAndExitsCleanly) {
    const End ends[] = {
        {"SIGHUP (its terminal closed)", [](Program& p, TestDisplay&, unsigned long) { send(p, {SIGHUP}); },
         "WARNING: SIGNAL: 1 : SIGHUP"},
        {"SIGTERM, then SIGHUP 5 ms later (a session's stop)",
         [](Program& p, TestDisplay&, unsigned long) {
             send(p, {SIGTERM});
             // The short pause lets the second signal land after the first has had time to start
             // the shutdown. The exit code must still be 0.
             std::this_thread::sleep_for(5ms);
             send(p, {SIGHUP});
         },
         "WARNING: SIGNAL: 15 : SIGTERM"},
        {"SIGTERM and SIGINT back to back", [](Program& p, TestDisplay&, unsigned long) { send(p, {SIGTERM, SIGINT}); },
         "WARNING: SIGNAL: 2 : SIGINT"},
        {"SIGQUIT", [](Program& p, TestDisplay&, unsigned long) { send(p, {SIGQUIT}); }, "WARNING: SIGNAL: 3 : SIGQUIT"},
        {"all four end signals at once",
         [](Program& p, TestDisplay&, unsigned long) { send(p, {SIGHUP, SIGINT, SIGQUIT, SIGTERM}); },
         "WARNING: SIGNAL: 1 : SIGHUP"},
        {"the main window closed", [](Program&, TestDisplay& d, unsigned long main) { d.closeWindow(main); },
         "INFO: Main Window closed"},
        {"the display gone (a logout)", [](Program&, TestDisplay& d, unsigned long) { d.goAway(); },
         "WARNING: X: The display went away; the run ends"},
        {"the display gone with the chart open",
         [](Program& p, TestDisplay& d, unsigned long main) {
             // The chart has to be up before the display goes. Waiting for its window alone is not
             // enough, so its log line is awaited too.
             d.click(main, 337, 317);
             ASSERT_NE(d.waitWindow("^Plot"), 0u);
             ASSERT_TRUE(p.waitLog("INFO: PlotWindow: Initialization complete\n"));
             d.goAway();
         },
         "WARNING: X: The display went away; the run ends"},
    };
    int n = 0;
    for (const End& end : ends) {
        SCOPED_TRACE(end.what);
        TestDisplay d;
        ASSERT_TRUE(d.start(false));
        // The increment here makes n start at 1, and the move below uses the same n. Each end gets
        // its own display and its own folder name, run-end-1 to run-end-8.
        Program p("run-end-" + std::to_string(++n), VORKA_BINARY);
        p.writeConfig(quietConfig());
        p.launch(d);
        const unsigned long main = d.waitWindow("^VORKA \\| ");
        ASSERT_NE(main, 0u) << p.log();
        ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
        ASSERT_TRUE(d.settled(main));
        // Each round moves to another place, 213,157 for the first and 304,206 for the eighth, so
        // a fixed default place can't pass for a saved one.
        d.xdo({"windowmove", "--sync", std::to_string(main), std::to_string(200 + 13 * n), std::to_string(150 + 7 * n)});
        int x = 0, y = 0;
        ASSERT_TRUE(d.settled(main));
        // The place is read back from the display, not taken from the request, because a window
        // can come to rest elsewhere than asked.
        ASSERT_TRUE(d.origin(main, x, y));
        // The State window opened and closed: the program took the move,
        // which came before it.
        d.key(main, "F2");
        const unsigned long state = d.waitWindow("^State$");
        ASSERT_NE(state, 0u);
        d.closeWindow(state);
        ASSERT_TRUE(d.waitGone("^State$"));

        end.act(p, d, main);
        // Log and configuration are read only after the process has ended, since the exit save
        // writes the place last.
        EXPECT_EQ(p.proc.wait(120s), 0);
        const std::string log = p.log();
        EXPECT_NE(log.find(end.logged), std::string::npos) << log;
        EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(kCrashLine), std::string::npos) << log;
        const std::string config = p.config();
        // The newlines at both ends make the match cover whole lines: without the last one,
        // win_y=157 would also match win_y=1570. The two keys must also follow each other
        // directly.
        EXPECT_NE(config.find("\nwin_x=" + std::to_string(x) + "\nwin_y=" + std::to_string(y) + "\n"),
                  std::string::npos)
            << "moved to " << x << "," << y << "\n"
            << config.substr(0, 400);
        expectCleanRun(p);
    }
}

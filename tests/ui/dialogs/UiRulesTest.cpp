// Rules of the window machinery that need no window: path escaping,
// placement, progress percent, the single-instance hand-over.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

#include "EnglishTexts.h"
#include "ScopedThread.h"
#include "TestSupport.h"
#include "platform/InstanceHandover.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/AddIndicatorWindow.h"
#include "ui/dialogs/IndicatorDialogs.h"

TEST(EscapeMenuLabel, SlashesBackslashesAndLeadingUnderscore) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Speed", "Speed"},
        {"Fuel/Time", "Fuel\\/Time"},
        {"a\\b", "a\\\\b"},
        {"_hidden", "\\_hidden"},
        {"x/y\\z", "x\\/y\\\\z"},
        {"", ""},
        {"/", "\\/"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeMenuLabel(c.in), c.out) << c.in;
}

TEST(WindowPlacement, MainWindowRule) {
    const WindowGeometry unset;
    WindowGeometry g = mainWindowRule(unset, 355, 455, 1280, 800, false);
    EXPECT_EQ(g.x, (1280 - 355) / 2);
    EXPECT_EQ(g.y, (800 - 455) / 2);
    EXPECT_EQ(g.w, 355);
    EXPECT_EQ(g.h, 455);

    const WindowGeometry saved{100, 50, 400, 500};
    g = mainWindowRule(saved, 355, 455, 1280, 800, false);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 50);
    EXPECT_EQ(g.w, 400);
    EXPECT_EQ(g.h, 500);

    // Off the screen: the saved size stays, the window is centred.
    g = mainWindowRule(WindowGeometry{5000, 5000, 400, 500}, 355, 455, 1280, 800, true);
    EXPECT_EQ(g.x, (1280 - 400) / 2);
    EXPECT_EQ(g.y, (800 - 500) / 2);

    // A negative size uses the built size.
    g = mainWindowRule(WindowGeometry{10, 10, -1, 300}, 355, 455, 1280, 800, false);
    EXPECT_EQ(g.w, 355);
    EXPECT_EQ(g.h, 455);
}

TEST(WindowPlacement, DialogRule) {
    const ScreenRect ref{100, 100, 400, 300};
    const struct {
        int x, y;
        bool modal;
        int wantX, wantY;
    } cases[] = {
        {-1, -1, false, 100 + (400 - 200) / 2, 100 + (300 - 100) / 2},  // unset: centred
        {150, 120, true, 150, 120},                                     // inside, modal: kept
        {10, 10, false, 10, 10},                                        // outside, not modal: kept
        {10, 10, true, 200, 200},                                       // outside, modal: centred
        {500, 120, true, 200, 200},                                     // right edge is outside
    };
    for (const auto& c : cases) {
        int x = c.x, y = c.y;
        dialogRule(x, y, 200, 100, ref, c.modal);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
    }
    // Centring truncates towards zero for a reference smaller than the window.
    int x = -1, y = -1;
    dialogRule(x, y, 300, 85, ScreenRect{640, 400, 0, 0}, false);
    EXPECT_EQ(x, 640 + (0 - 300) / 2);
    EXPECT_EQ(y, 400 + (0 - 85) / 2);
}

// A 750 x 325 window beside a 355 x 455 main window whose button column and
// profile bar stay free.
TEST(WindowPlacement, ClearPlaceLeavesTheMainWindowsButtonsFree) {
    const struct {
        ScreenRect area;
        int mainX, mainY;
        bool found;
        int wantX, wantY;
    } cases[] = {
        {{0, 0, 1920, 1080}, 782, 312, true, 782 + 355 + 16, 312},  // right of the main window
        {{0, 0, 1280, 800}, 462, 172, true, 8, 172},                // left, slid into the screen
        {{0, 0, 1280, 800}, 0, 172, true, 371, 172},                // right of a window at the left edge
        {{0, 0, 800, 1200}, 222, 40, true, 42, 535},                // below, slid into the screen
        {{0, 24, 1024, 744}, 334, 156, false, -1, -1},              // no free place
        {{100, 0, 1920, 1080}, 1500, 0, true, 1500 - 766, 32},      // left, below a title's room
    };
    for (const auto& c : cases) {
        const ScreenRect main{c.mainX, c.mainY, 355, 455};
        const std::vector<ScreenRect> clear = {{c.mainX + 325, c.mainY + 5, 25, 417},
                                               {c.mainX + 5, c.mainY + 425, 345, 25}};
        int x = -1, y = -1;
        EXPECT_EQ(clearPlaceRule(x, y, 750, 325, main, clear, c.area), c.found) << c.mainX << "," << c.mainY;
        EXPECT_EQ(x, c.wantX) << c.mainX << "," << c.mainY;
        EXPECT_EQ(y, c.wantY) << c.mainX << "," << c.mainY;
        if (!c.found) continue;
        // Frame included, the window covers no button and stays on the screen.
        for (const ScreenRect& r : clear)
            EXPECT_FALSE(x - 8 < r.x + r.w && r.x < x + 758 && y - 32 < r.y + r.h && r.y < y + 333) << x << "," << y;
        EXPECT_GE(x, c.area.x);
        EXPECT_LE(x + 750, c.area.x + c.area.w);
    }
    // Too wide to leave the column free: its lower buttons can still be,
    // with the window above them.
    const ScreenRect main{462, 172, 355, 455};
    const ScreenRect area{0, 0, 1280, 800};
    int x = -1, y = -1;
    EXPECT_FALSE(clearPlaceRule(x, y, 985, 325, main, {{787, 177, 25, 417}}, area));
    ASSERT_TRUE(clearPlaceRule(x, y, 985, 325, main, {{787, 447, 25, 145}}, area));
    EXPECT_EQ(x, 1280 - 985 - 8);
    EXPECT_EQ(y, 32);
}

TEST(ProgressPercent, UnknownTotalKeepsTheLastPercent) {
    EXPECT_EQ(progressPercent(50, 200, 0), 25);
    EXPECT_EQ(progressPercent(300, 200, 10), 100);
    EXPECT_EQ(progressPercent(123456, 0, 42), 42) << "no length from the server";
    EXPECT_EQ(progressPercent(1, 0, -5), 0);
    EXPECT_EQ(progressPercent(1, 0, 250), 100);
}

namespace {

// Waits (with a limit only a hang reaches) until a connection waits on the
// listening socket.
bool connectionWaiting(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    return poll(&p, 1, 60000) == 1;
}

// True while the thread `tid` of this process sleeps (state S: blocked in
// a wait), false once it runs or is gone.
bool threadSleeps(long tid) {
    const std::string stat = testsupport::readText("/proc/self/task/" + std::to_string(tid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

}  // namespace

// The limits in these requests only catch a hang: each answer, or its
// absence, is the event waited for.
TEST(InstanceHandover, RestoreAnsweredRefusedAndHung) {
    const std::string dir = testsupport::makeTempDir("handover");
    const std::string path = handoverSocketPath(dir + "/VORKA.lock");
    PeerProcess pid;
    EXPECT_EQ(handoverRequestRestore(path, 200, pid), HandoverResult::NoInstance) << "no socket yet";

    const int fd = handoverListen(path);
    ASSERT_GE(fd, 0);
    std::atomic<bool> served{false};
    std::thread server([&] {
        if (connectionWaiting(fd)) served = handoverServe(fd);
    });
    EXPECT_EQ(handoverRequestRestore(path, 60000, pid), HandoverResult::Restored);
    server.join();
    EXPECT_TRUE(served);
    EXPECT_FALSE(pid.valid()) << "never our own process";

    // An answer that comes only once the request sleeps in its wait is taken.
    std::atomic<long> tid{0};
    std::atomic<bool> returned{false};
    HandoverResult late = HandoverResult::NoInstance;
    int conn = -1;
    // A failed assertion ends the request at once: its connection closes.
    testsupport::ScopedThread client([&] { shutdown(conn >= 0 ? conn : fd, SHUT_RDWR); }, [&] {
        tid = static_cast<long>(gettid());
        PeerProcess peer;
        late = handoverRequestRestore(path, 60000, peer);
        returned = true;
    });
    while (!tid) std::this_thread::yield();
    ASSERT_TRUE(connectionWaiting(fd));
    conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    char command[16] = {};
    ASSERT_EQ(recv(conn, command, sizeof command - 1, 0), 8) << "RESTORE and its line end";
    while (!returned && !threadSleeps(tid)) std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "the request gave up without waiting for the answer";
    EXPECT_EQ(send(conn, "OK\n", 3, MSG_NOSIGNAL), 3);
    while (!returned) std::this_thread::yield();  // the request's own limit ends it
    client.join();
    close(conn);
    EXPECT_EQ(late, HandoverResult::Restored);

    // Nobody serves the socket: the instance counts as hung.
    EXPECT_EQ(handoverRequestRestore(path, 300, pid), HandoverResult::Hung);

    handoverClose(fd, path);
    EXPECT_EQ(handoverRequestRestore(path, 200, pid), HandoverResult::NoInstance);
    std::filesystem::remove_all(dir);
}

TEST(ConditionText, TwoValuesReadAsWhatTheyMean) {
    uitest::useEnglishTexts();
    const struct {
        uint8_t op;
        bool range;
        const char* shown;
    } cases[] = {
        {0, false, "= 0.3"},
        {1, false, "< 0.3"},
        {2, false, "> 0.3"},
        {0, true, "= 0.3 or 0.9"},
        {1, true, "> 0.3 and < 0.9"},  // strictly between
        {2, true, "< 0.3 or > 0.9"},   // outside
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(conditionOperatorText(c.op, c.range)) + " " +
                      conditionValuesText(c.op, 0.3f, 0.9f, c.range),
                  c.shown);
}

TEST(ScriptHint, ThisSystemsPathInLinesThatFit) {
    const std::string hint = "Lua-script.\nSample file is located at:\n    Indicators\\\"Name\"\\update.lua\n\n<F9>.";
    const std::string base = "/home/player/games/telemetry/some/rather/deep/folder/VORKA";
    const std::string shown = scriptHintText(hint, base, 40);
    EXPECT_EQ(shown.find('\\'), std::string::npos) << shown;
    EXPECT_EQ(shown,
              "Lua-script.\nSample file is located at:\n    /home/player/games/telemetry/some/\n"
              "    rather/deep/folder/VORKA/Indicators/\n    \"Name\"/update.lua\n\n<F9>.");
    EXPECT_EQ(scriptHintText("No path here.", base), "No path here.");
}

// Only the held process, and only while it still runs this program, is
// signalled: one that became another program, an unrelated one, or one
// that ended is left alone.
TEST(InstanceHandover, OnlyTheHeldProcessStillRunningThisProgramIsSignalled) {
    enum Child { Waits, IgnoresTerm, BecomesOther, Unrelated, Ended };
    struct Case {
        const char* what;
        Child child;
        int graceMs;
        EndResult result;
        bool runsAfter;
    };
    const Case cases[] = {
        {"this program, ends on SIGTERM", Waits, 10000, EndResult::Closed, false},
        {"this program, ignores SIGTERM", IgnoresTerm, 300, EndResult::Killed, false},
        {"became another program after its pid was learnt", BecomesOther, 10000, EndResult::Failed, true},
        {"an unrelated program", Unrelated, 10000, EndResult::Failed, true},
        {"ended and collected before the signal", Ended, 10000, EndResult::Closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t child = -1;
        if (c.child == Unrelated) {
            char sleepArg[] = "sleep", seconds[] = "600";
            char* argv[] = {sleepArg, seconds, nullptr};
            ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
        } else {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (c.child == Ended) _exit(0);
                if (c.child == IgnoresTerm) signal(SIGTERM, SIG_IGN);
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(2);
                if (c.child == BecomesOther) {
                    if (read(go[0], &byte, 1) == 1) execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
                    _exit(3);
                }
                for (;;) pause();
            }
        }
        PeerProcess peer(child);
        ASSERT_TRUE(peer.valid());
        if (c.child == Ended) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
        } else if (c.child != Unrelated) {
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            EXPECT_TRUE(peer.isOwnProgram());
        }
        if (c.child == BecomesOther) {
            char byte = 1;
            ASSERT_EQ(write(go[1], &byte, 1), 1);
            // The exec is seen in /proc once it happened.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (peer.isOwnProgram() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(peer.isOwnProgram());
        }
        EXPECT_EQ(endProcess(peer, c.graceMs), c.result);
        int status = 0;
        if (c.child != Ended) {
            // Killed only while not yet collected: a collected pid may belong to another process.
            const bool runs = waitpid(child, &status, WNOHANG) == 0;
            EXPECT_EQ(runs, c.runsAfter);
            if (runs) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    }
}

// The own overlay window in the running program: over the game only while
// the game's window is the active one, and VR mode turned on and off again
// without a VR runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "GuiHarness.h"

using namespace guitest;

namespace {

std::string overlayConfig(int port, const std::string& extra = {}) {
    // The extra lines land before the first group's header, so plain keys in them belong to
    // [Settings]. The group is placed at (100, 100), which the pixel checks further down count on.
    return "[Settings]\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" + std::to_string(port) +
           "\nindicators=Altitude, m\n" + extra +
           "[Group0]\nname=Flight\nosd_x=100\nosd_y=100\n[Altitude, m]\ngroup_id=0\n"
           "[Vehicle Info]\nfm_db_update_period2=0\n";
}

// Gives the text after the first line that starts with the key, whichever section it stands in.
// The leading newline keeps a key from matching the tail of a longer one, but also means that the
// very first line of the text is not found. A missing key and an empty value both give an empty
// string.
std::string configValue(const std::string& cfg, const std::string& key) {
    const size_t pos = cfg.find("\n" + key + "=");
    if (pos == std::string::npos) return {};
    // The 2 stands for the newline and the equals sign: with "\nvr_mode=1\n" found at 10, the
    // value starts at 10 + 7 + 2 = 19 and the next newline at 20 gives a length of 1. On a last
    // line without a newline the length is huge and substr cuts it at the end of the text.
    const size_t start = pos + key.size() + 2;
    return cfg.substr(start, cfg.find('\n', start) - start);
}

}  // namespace

TEST(OverlayGui, ShownOverTheGameOnlyWhileTheGameWindowIsActive) {
    const std::string root = testsupport::makeTempDir("overlay-gui-game");
    StandInGame game(root, "plane");
    ASSERT_GT(game.port, 0);
    MainWindowSession s;
    ASSERT_TRUE(s.start("overlay-gui", overlayConfig(game.port, "osd_type=1\nosd_win_mode=0\n")));
    // Two windows that differ in class: the overlay has to come for the first and go for the
    // second, so being active is not enough by itself.
    StandInGameWindow gameWindow(s.d.display(), "DagorWClass");
    StandInGameWindow other(s.d.display(), "Other");
    // Both lines are awaited before visibility is judged: the overlay has to be set up and the
    // game's data has to have arrived. Otherwise a slow start would eat into the time given to the
    // focus checks.
    ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 120s)) << s.p->log();
    ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 120s)) << s.p->log();

    // With --sync the tool waits until the window is active, so the polling that follows starts
    // from the new focus and not from the old one.
    auto activate = [&](unsigned long w) { s.d.xdo({"windowactivate", "--sync", std::to_string(w)}); };
    auto overlayShown = [&] { return !s.d.find("--classname", "^vorka-osd$").empty(); };
    // The second round shows that an overlay once hidden comes back, which a single pass would not
    // prove.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        activate(gameWindow.win);
        EXPECT_TRUE(waitFor(overlayShown, 60s)) << s.p->log();
        activate(other.win);
        EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 60s)) << s.p->log();
    }
    s.closeAndReadConfig();
    game.proc.stop();
    fs::remove_all(root);
}

// The overlay lies on the game's window: on one that opens after the
// program, and on it again wherever it is moved.
TEST(OverlayGui, FollowsAGameWindowThatOpensLateAndMoves) {
    const std::string root = testsupport::makeTempDir("overlay-gui-follow");
    StandInGame game(root, "plane");
    ASSERT_GT(game.port, 0);
    MainWindowSession s;
    ASSERT_TRUE(s.start("overlay-gui-follow", overlayConfig(game.port, "osd_type=1\nosd_win_mode=0\n")));
    ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 120s)) << s.p->log();
    // This line shows that the program has already looked and settled on 0 0 without a game
    // window. Only then is the window opened, so it really is a late one.
    ASSERT_TRUE(s.p->waitLog("INFO: Game Window Position: 0 0\n", 120s)) << s.p->log();

    StandInGameWindow gameWindow(s.d.display(), "DagorWClass");
    ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 120s)) << s.p->log();
    s.d.xdo({"windowactivate", "--sync", std::to_string(gameWindow.win)});
    // These live outside the lambda so that the failure message can print the places last read.
    int gx = 0, gy = 0, ox = -1, oy = -1;
    auto overlayOnGame = [&] {
        const auto overlay = s.d.find("--classname", "^vorka-osd$");
        // The order of the conditions matters: front() may only be called once the list is known
        // not to be empty, and the places are compared only after both were read.
        return !overlay.empty() && s.d.origin(gameWindow.win, gx, gy) && s.d.origin(overlay.front(), ox, oy) &&
               ox == gx && oy == gy;
    };
    // The pair of -1 leaves the window where it opened; the other two move it. The overlay is
    // compared with the window's measured origin and not with the requested numbers, since a
    // window manager may shift a window by its frame.
    for (const auto& [x, y] : {std::pair{-1, -1}, std::pair{400, 260}, std::pair{90, 120}}) {
        SCOPED_TRACE(testing::Message() << "moved to " << x << "," << y);
        if (x >= 0) s.d.xdo({"windowmove", "--sync", std::to_string(gameWindow.win), std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(waitFor(overlayOnGame, 60s)) << "game " << gx << "," << gy << " overlay " << ox << "," << oy << "\n"
                                                  << s.p->log();
        // At 0 0 an overlay that never left its first place would match as well, so the comparison
        // above would prove nothing there.
        EXPECT_NE(gx, 0) << "a window manager's place, not the corner";
    }
    s.closeAndReadConfig();
    game.proc.stop();
    fs::remove_all(root);
}

// The overlay goes to the game window that has the focus, drawn over it: a
// new one opened before the old one closes, and one opened after the game
// was closed. It never covers another window that has the focus, the main
// window included. Headless and with the main window alike.
TEST(OverlayGui, GoesToTheFocusedGameWindowWhenTheGameReplacesOrReopensIt) {
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "main window");
        const std::string root = testsupport::makeTempDir("overlay-gui-replace");
        StandInGame game(root, "plane");
        ASSERT_GT(game.port, 0);
        MainWindowSession s;
        // A filled box in palette colour 4 where the game's window is black.
        const std::string config =
            overlayConfig(game.port, "osd_type=1\nosd_win_mode=0\n"
                                     "colors=FFFFFFFF|A8FFFFFF|FFFF5630|FFFFAB00|FF007A3A|FF00B8D9|FF6554C0|FF750787\n");
        // The 10 is the length of "osd_y=100\n", which is replaced by itself plus two keys. They
        // end up inside [Group0] because the next section header follows. Colour 4, counted from
        // zero, is FF007A3A in the list above.
        const std::string boxed = std::string(config).replace(config.find("osd_y=100\n"), 10, "osd_y=100\nframe=1\ncolor=4\n");
        // Without the main window the session's display and program are set up by hand, in the
        // same members, so that the helpers below work alike in both passes.
        if (headless) {
            ASSERT_TRUE(s.d.start(false));
            s.p = std::make_unique<Program>("overlay-gui-replace");
            s.p->writeConfig(boxed);
            s.p->launch(s.d, {"--no-gui"});
        } else {
            ASSERT_TRUE(s.start("overlay-gui-replace", boxed));
        }
        ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 120s)) << s.p->log();
        ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 120s)) << s.p->log();

        Display* dpy = s.d.display();
        StandInGameWindow other(dpy, "Other");
        auto activate = [&](unsigned long w) { s.d.xdo({"windowactivate", "--sync", std::to_string(w)}); };
        auto place = [&](unsigned long w, int x, int y) {
            s.d.xdo({"windowmove", "--sync", std::to_string(w), std::to_string(x), std::to_string(y)});
        };
        // What the player sees at the box's corner over the game window.
        auto boxOver = [&](unsigned long w) {
            int gx = 0, gy = 0;
            if (!s.d.origin(w, gx, gy)) return false;
            // The group lies at 100, 100 from the game window's corner, so this point is two
            // pixels inside its box. It is read from the screen and not from the overlay's own
            // window, so an overlay lying beneath the game would fail.
            const Rgb c = s.d.pixel(gx + 102, gy + 102);
            // A range round 007A3A: red 0, green 0x7A and blue 0x3A pass, while the black game
            // window fails on green.
            return c.r < 0x20 && c.g > 0x60 && c.b > 0x20 && c.b < 0x50;
        };
        auto overlayShown = [&] { return !s.d.find("--classname", "^vorka-osd$").empty(); };
        double slowest = 0;
        // The caller has to activate the window first; this only waits and times. The time runs
        // from the call until the box is seen, so it includes the polling, and the longest one of
        // the pass is kept.
        auto expectOverlayOn = [&](unsigned long w, const char* what) {
            const auto from = std::chrono::steady_clock::now();
            EXPECT_TRUE(waitFor([&] { return boxOver(w); }, 120s)) << what << "\n" << s.p->log();
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
        };
        // Unlike the check above, this one moves the focus itself before it waits.
        auto expectHiddenFor = [&](unsigned long w, const char* what) {
            activate(w);
            EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 120s)) << what << "\n" << s.p->log();
        };

        // Held by pointer so that close() can take the window away in mid-test while the object
        // lives on to the end of the pass.
        auto first = std::make_unique<StandInGameWindow>(dpy, "DagorWClass");
        place(first->win, 60, 40);
        activate(first->win);
        expectOverlayOn(first->win, "the first game window");

        // The game opens its new window before the old one closes.
        auto second = std::make_unique<StandInGameWindow>(dpy, "DagorWClass");
        // Far from the first window, so that a box left behind there is not mistaken for one here:
        // the sampled point moves from about (162, 142) to about (522, 402).
        place(second->win, 420, 300);
        activate(second->win);
        expectOverlayOn(second->win, "the new game window, the old one still open");
        first->close();
        // No activation in between: closing the old window must not take the overlay off the new
        // one, which keeps the focus.
        expectOverlayOn(second->win, "the new game window, the old one closed");
        expectHiddenFor(other.win, "another program has the focus");
        // A headless program has no main window to give the focus to.
        if (!headless) expectHiddenFor(s.main, "the main window has the focus");
        activate(second->win);
        expectOverlayOn(second->win, "the new game window focused again");

        // Closed and started once more.
        second->close();
        expectHiddenFor(other.win, "no game window");
        auto third = std::make_unique<StandInGameWindow>(dpy, "DagorWClass");
        place(third->win, 200, 180);
        activate(third->win);
        expectOverlayOn(third->win, "the game window after a restart");
        // The property's name differs between the passes, so the second does not overwrite the
        // first one's figure.
        RecordProperty(headless ? "slowest_headless_s" : "slowest_main_window_s", std::to_string(slowest));
        std::printf("slowest move of the overlay to a game window: %.2f s\n", slowest);

        if (headless) stopProgram(*s.p);
        else s.closeAndReadConfig();
        game.proc.stop();
        fs::remove_all(root);
    }
}

namespace {

struct Bounds {
    // The box starts inside out: 1 << 20 is larger than any coordinate here and -1 smaller, so the
    // first pixel sets both ends. A box that met no pixel keeps x1 at -1, which found() tests.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    bool found() const { return x1 >= 0; }
    // Both ends count as part of the box: rows 0-10 and 10-20 meet, 0-10 and 11-20 do not. A box
    // without pixels meets nothing.
    bool meets(const Bounds& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// Where the screen shows each of the given colours, in a region from (x, y).
std::vector<Bounds> screenBounds(Display* dpy, int x, int y, int w, int h,
                                 const std::vector<std::function<bool(const Rgb&)>>& colours) {
    // One entry per colour in the same order. The coordinates are relative to the region's corner,
    // and when the image cannot be had all entries stay unfound.
    std::vector<Bounds> out(colours.size());
    // Reading the root window gives the picture with the windows lying on it. The region has to
    // stay within the screen, or the X server refuses the request, so the caller cuts its size
    // first.
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const unsigned long p = XGetPixel(img, xx, yy);
            const Rgb c{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
            // There is no early exit: a pixel that fits several colours widens the box of each.
            for (size_t i = 0; i < colours.size(); ++i)
                if (colours[i](c)) {
                    Bounds& b = out[i];
                    b.x0 = std::min(b.x0, xx);
                    b.y0 = std::min(b.y0, yy);
                    b.x1 = std::max(b.x1, xx);
                    b.y1 = std::max(b.y1, yy);
                }
        }
    XDestroyImage(img);
    return out;
}

}  // namespace

// After a second group and the status line were made, indicators added to
// the first group push them down: on the screen no box or row is drawn
// over another item.
TEST(OverlayGui, IndicatorsAddedToTheFirstGroupPushTheItemsBelowItDown) {
    const std::string root = testsupport::makeTempDir("overlay-gui-grow");
    StandInGame game(root, "plane");
    ASSERT_GT(game.port, 0);
    MainWindowSession s;
    // Neither group has a position, so the program places them itself; each starts with one
    // indicator, and the status line has a fixed text.
    ASSERT_TRUE(s.start("overlay-gui-grow",
                        "[Settings]\nwelcome_banner_is_shown2=1\nauto_update_check=0\nosd_type=1\nosd_win_mode=0\n"
                        "colors=FFFFFFFF|A8FFFFFF|FFFF5630|FFFFAB00|FF007A3A|FF00B8D9|FF6554C0|FF750787\n"
                        "wt_server=127.0.0.1:" + std::to_string(game.port) +
                            "\nindicators=Altitude, m|Mach number\n"
                            "[Group0]\nname=Flight\nframe=1\ncolor=4\n[Group1]\nname=Second\nframe=1\ncolor=7\n"
                            "[Altitude, m]\ngroup_id=0\n[Mach number]\ngroup_id=1\n"
                            "[Status Info]\nformat_str=Status line\n[Vehicle Info]\nfm_db_update_period2=0\n"));
    ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 120s)) << s.p->log();
    ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 120s)) << s.p->log();
    StandInGameWindow gameWindow(s.d.display(), "DagorWClass");

    // The boxes are matched exactly, which leaves out blended edge pixels. The status line is
    // text, so a range is used: FF5630 is 255, 86, 48 and passes.
    const std::vector<std::function<bool(const Rgb&)>> colours = {
        [](const Rgb& c) { return c.r == 0x00 && c.g == 0x7A && c.b == 0x3A; },  // the first group's box
        [](const Rgb& c) { return c.r == 0x75 && c.g == 0x07 && c.b == 0x87; },  // the second's
        [](const Rgb& c) { return c.r > 200 && c.g < 90 && c.b < 90; },          // the status line
    };
    std::vector<Bounds> seen;
    auto look = [&] {
        int gx = 0, gy = 0;
        if (!s.d.origin(gameWindow.win, gx, gy)) return false;
        // Cut to the 1280 x 800 screen: a window at x 700 gives a width of 580 instead of 600.
        seen = screenBounds(s.d.display(), gx, gy, std::min(600, 1280 - gx), std::min(500, 800 - gy), colours);
        // A look counts only when the three items are found, so the comparisons below never work
        // on an empty box. They judge the last look taken.
        return seen[0].found() && seen[1].found() && seen[2].found();
    };
    auto expectApart = [&] {
        EXPECT_FALSE(seen[0].meets(seen[1]));
        EXPECT_FALSE(seen[0].meets(seen[2]));
        EXPECT_FALSE(seen[1].meets(seen[2]));
        EXPECT_LT(seen[0].y1, seen[1].y0);
        EXPECT_LT(seen[1].y1, seen[2].y0);
    };
    s.d.xdo({"windowactivate", "--sync", std::to_string(gameWindow.win)});
    ASSERT_TRUE(waitFor(look, 120s)) << s.p->log();
    expectApart();
    // The later check wants more than 40 pixels on top of this: two new rows of 22 make 44 and
    // pass, a single one does not.
    const int before = seen[0].y1 - seen[0].y0;

    for (int line = 0; line < 4; ++line) {
        s.d.key(s.main, "ctrl+a");
        const unsigned long add = s.d.waitWindow("^Add$");
        ASSERT_NE(add, 0u);
        // The list's rows lie 17 pixels apart, so the picks go to heights 39, 56, 73 and 90. The
        // pick closes the window, and the wait after it keeps the next round from finding the old
        // one.
        s.d.click(add, 200, 39 + line * 17, 1, 2);
        ASSERT_TRUE(s.d.waitGone("^Add$"));
    }
    // The additions went through the main window, and the overlay shows only while the game's
    // window is the active one.
    s.d.xdo({"windowactivate", "--sync", std::to_string(gameWindow.win)});
    // Rows of about 22 pixels came into the first box.
    EXPECT_TRUE(waitFor([&] { return look() && seen[0].y1 - seen[0].y0 > before + 2 * 20; }, 120s))
        << "first box " << before << " then " << seen[0].y1 - seen[0].y0 << " high\n" << s.p->log();
    expectApart();

    s.closeAndReadConfig();
    game.proc.stop();
    fs::remove_all(root);
}

// Ticking VR mode without a VR runtime says that none runs and leaves the
// overlay as the player had it (output and window mode); unticking keeps it.
TEST(OverlayGui, VrModeWithoutARuntimeIsToldAndLeavesTheOverlayAlone) {
    MainWindowSession s;
    ASSERT_TRUE(s.start("overlay-gui-vr", overlayConfig(9, "osd_type=0\nosd_win_mode=0\n")));
    s.click(337, 147);  // settings
    const unsigned long w = s.d.waitWindow("^Settings$");
    ASSERT_NE(w, 0u);
    auto applyCount = [&] {
        // One copy of the log is searched, so the positions stay valid while the program goes on
        // writing.
        const std::string log = s.p->log();
        size_t n = 0;
        for (size_t pos = log.find("INFO: Settings: Applied\n"); pos != std::string::npos;
             pos = log.find("INFO: Settings: Applied\n", pos + 1))
            ++n;
        return n;
    };
    auto toggleVrAndApply = [&] {
        // Earlier applies stay in the log, so only a count that grows shows that this click took
        // effect.
        const size_t before = applyCount();
        s.d.click(w, 327, 13);  // Advanced
        s.d.click(w, 19, 76);   // VR mode, once shown
        s.d.click(w, 302, 507);  // Apply
        return waitFor([&] { return applyCount() > before; });
    };

    ASSERT_TRUE(toggleVrAndApply());
    EXPECT_TRUE(s.boxAsked("VR runtime is not running")) << s.p->err();
    std::string cfg = s.p->config();
    EXPECT_EQ(configValue(cfg, "vr_mode"), "1");
    EXPECT_EQ(configValue(cfg, "osd_win_mode"), "0");
    EXPECT_EQ(configValue(cfg, "osd_type"), "0");

    // The same clicks again: the box is a toggle, so the second pass unticks it.
    ASSERT_TRUE(toggleVrAndApply());
    cfg = s.p->config();
    EXPECT_EQ(configValue(cfg, "vr_mode"), "0");
    EXPECT_EQ(configValue(cfg, "osd_win_mode"), "0");
    EXPECT_EQ(configValue(cfg, "osd_type"), "0");
    s.d.click(w, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    // The output chosen at the start was never switched.
    EXPECT_EQ(s.p->log().find("INFO: OSD: Selected: VORKA\n"), std::string::npos) << s.p->log();
    s.closeAndReadConfig();
}

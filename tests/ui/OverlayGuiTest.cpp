// The own overlay window in the running program: over the game only while
// the game's window is the active one, and VR mode turned on and off again
// without a VR runtime.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

// The extra text lands inside [Settings], ahead of [Group0], so it must consist of whole lines
// that each end in a newline.
std::string overlayConfig(int port, const std::string& extra = {}) {
    return "[Settings]\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" + std::to_string(port) +
           "\nindicators=Altitude, m\n" + extra +
           "[Group0]\nname=Flight\nosd_x=100\nosd_y=100\n[Altitude, m]\ngroup_id=0\n"
           "[Vehicle Info]\nfm_db_update_period2=0\n";
}

// Gives the value of the first line that starts with the key, whatever its section, or an empty
// string if there is none. The search includes the preceding newline, so a longer key ending in
// the same letters doesn't match, and neither does a key on the very first line.
std::string configValue(const std::string& cfg, const std::string& key) {
    const size_t pos = cfg.find("\n" + key + "=");
    if (pos == std::string::npos) return {};
    // Skips the newline, the key and the equals sign: for "vr_mode" that is 7 + 2 = 9 characters
    // past the match.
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
    StandInGameWindow gameWindow(s.d.display(), "DagorWClass");
    // A second window is needed to take the activation away from the game's window.
    StandInGameWindow other(s.d.display(), "Other");
    ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 30s)) << s.p->log();
    ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 30s)) << s.p->log();

    auto activate = [&](unsigned long w) { s.d.xdo({"windowactivate", "--sync", std::to_string(w)}); };
    auto overlayShown = [&] { return !s.d.find("--classname", "^vorka-osd$").empty(); };
    // The second round proves that the overlay comes back after it was hidden once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        activate(gameWindow.win);
        EXPECT_TRUE(waitFor(overlayShown, 15s)) << s.p->log();
        activate(other.win);
        EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 15s)) << s.p->log();
    }
    // The program is closed before the game it reads from is stopped and its folder removed.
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
    ASSERT_TRUE(s.p->waitLog("INFO: OSD: Initialized\n", 30s)) << s.p->log();
    // Waiting for this line before creating the game window makes sure the program has already run
    // without one.
    ASSERT_TRUE(s.p->waitLog("INFO: Game Window Position: 0 0\n", 30s)) << s.p->log();

    StandInGameWindow gameWindow(s.d.display(), "DagorWClass");
    ASSERT_TRUE(s.p->waitLog("INFO: Vehicle: A New Vehicle", 30s)) << s.p->log();
    s.d.xdo({"windowactivate", "--sync", std::to_string(gameWindow.win)});
    // Declared outside the lambda so that the failure message can print the last positions read.
    // The differing start values can't pass for a match.
    int gx = 0, gy = 0, ox = -1, oy = -1;
    auto overlayOnGame = [&] {
        const auto overlay = s.d.find("--classname", "^vorka-osd$");
        return !overlay.empty() && s.d.origin(gameWindow.win, gx, gy) && s.d.origin(overlay.front(), ox, oy) &&
               ox == gx && oy == gy;
    };
    // The pair -1,-1 means no move: the first round checks the place where the window opened.
    for (const auto& [x, y] : {std::pair{-1, -1}, std::pair{400, 260}, std::pair{90, 120}}) {
        SCOPED_TRACE(testing::Message() << "moved to " << x << "," << y);
        if (x >= 0) s.d.xdo({"windowmove", "--sync", std::to_string(gameWindow.win), std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(waitFor(overlayOnGame, 15s)) << "game " << gx << "," << gy << " overlay " << ox << "," << oy << "\n"
                                                  << s.p->log();
        // 0 is also the position logged while no game window existed, so a match there would not
        // show that the overlay had followed.
        EXPECT_NE(gx, 0) << "a window manager's place, not the corner";
    }
    s.closeAndReadConfig();
    game.proc.stop();
    fs::remove_all(root);
}

// Ticking VR mode forces the own window in "Windowed" mode and says that no
// runtime runs; unticking gives back the output and the mode the player had.
TEST(OverlayGui, VrModeWithoutARuntimeIsToldAndTurningItOffRestoresTheOverlay) {
    MainWindowSession s;
    ASSERT_TRUE(s.start("overlay-gui-vr", overlayConfig(9, "osd_type=0\nosd_win_mode=0\n")));
    s.click(337, 147);  // settings
    const unsigned long w = s.d.waitWindow("^Settings$");
    ASSERT_NE(w, 0u);
    // Counts the lines because the log keeps the one from the first Apply, which would satisfy a
    // plain search after the second.
    auto applyCount = [&] {
        const std::string log = s.p->log();
        size_t n = 0;
        for (size_t pos = log.find("INFO: Settings: Applied\n"); pos != std::string::npos;
             pos = log.find("INFO: Settings: Applied\n", pos + 1))
            ++n;
        return n;
    };
    // The same clicks turn VR mode on and, on the next call, off. The count is taken before
    // clicking, so only a new Apply ends the wait.
    auto toggleVrAndApply = [&] {
        const size_t before = applyCount();
        s.d.click(w, 327, 13);  // Advanced
        // The check box is on the Advanced tab, so the tab gets a moment to come up before the
        // next click.
        std::this_thread::sleep_for(200ms);
        s.d.click(w, 19, 76);  // VR mode
        s.d.click(w, 302, 507);  // Apply
        return waitFor([&] { return applyCount() > before; });
    };

    ASSERT_TRUE(toggleVrAndApply());
    EXPECT_TRUE(s.boxAsked("VR runtime is not running")) << s.p->err();
    EXPECT_TRUE(s.p->waitLog("INFO: OSD: Selected: VORKA\n")) << s.p->log();
    std::string cfg = s.p->config();
    EXPECT_EQ(configValue(cfg, "vr_mode"), "1");
    // Unlike the output type below, the forced window mode does reach the disk, so the restore has
    // to bring back 0 here.
    EXPECT_EQ(configValue(cfg, "osd_win_mode"), "1");
    EXPECT_EQ(configValue(cfg, "osd_type"), "0");  // the player's choice is kept on disk

    // The settings window is still open from the first round, so its handle remains usable.
    ASSERT_TRUE(toggleVrAndApply());
    EXPECT_TRUE(s.p->waitLog("INFO: OSD: Selected: RTSS\n")) << s.p->log();
    cfg = s.p->config();
    EXPECT_EQ(configValue(cfg, "vr_mode"), "0");
    EXPECT_EQ(configValue(cfg, "osd_win_mode"), "0");
    EXPECT_EQ(configValue(cfg, "osd_type"), "0");
    s.d.click(w, 212, 507);  // Cancel
    ASSERT_TRUE(s.d.waitGone("^Settings$"));
    s.closeAndReadConfig();
}

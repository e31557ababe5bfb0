// The main window as a user meets it: first start, title, close paths.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

constexpr const char* kMainTitle = "^VORKA \\| ";

// Opens the State window with F2 and closes it again: the program takes keys
// in order, so every key sent before has been handled, and every window it
// showed before is mapped.
void keysHandled(TestDisplay& d, unsigned long main) {
    d.key(main, "F2");
    const unsigned long state = d.waitWindow("^State$");
    ASSERT_NE(state, 0u);
    d.closeWindow(state);
    ASSERT_TRUE(d.waitGone("^State$"));
}

}  // namespace

TEST(MainWindowGui, FirstStartShowsWelcomeOnceAndClosingSavesTheConfiguration) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-first", VORKA_BINARY);
    p.launch(d);
    const unsigned long main = d.waitWindow(std::string(kMainTitle) + "N/A$");
    ASSERT_NE(main, 0u) << p.log() << p.err();
    const unsigned long welcome = d.waitWindow("^Welcome to VORKA$");
    ASSERT_NE(welcome, 0u);
    d.closeWindow(welcome);
    ASSERT_TRUE(d.waitGone("^Welcome to VORKA$"));

    d.key(main, "Escape");
    keysHandled(d, main);
    EXPECT_TRUE(p.proc.running()) << "Escape must not close the main window";
    EXPECT_TRUE(d.mapped(main)) << "Escape must not close the main window";

    d.closeWindow(main);
    EXPECT_EQ(p.proc.wait(120s), 0);
    const std::string log = p.log();
    EXPECT_NE(log.find("INFO: Main Window closed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos);
    EXPECT_NE(p.config().find("welcome_banner_is_shown2=1"), std::string::npos);
    expectCleanRun(p);

    // A restart with the saved configuration has no Welcome window; SIGTERM
    // takes the same close path.
    p.launch(d);
    const unsigned long again = d.waitWindow(kMainTitle);
    ASSERT_NE(again, 0u);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
    keysHandled(d, again);
    EXPECT_TRUE(d.find("--name", "^Welcome to VORKA$").empty());
    stopProgram(p);
    EXPECT_NE(p.log().find("INFO: Main Window closed\n"), std::string::npos);
    EXPECT_NE(p.log().find("INFO: Shutdown complete\n"), std::string::npos);
}

// The Welcome window of a first start lies above the main window, on a
// desktop without a window manager as with one; its own button closes it
// where no title bar does.
TEST(MainWindowGui, WelcomeOpensAboveTheMainWindow) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "with a window manager" : "without a window manager");
        if (withManager)
            d.startWindowManager();
        else
            d.stopWindowManager();
        Program p("gui-welcome", VORKA_BINARY);
        p.launch(d);
        const unsigned long main = d.waitWindow(std::string(kMainTitle) + "N/A$");
        const unsigned long welcome = d.waitWindow("^Welcome to VORKA$");
        ASSERT_NE(main, 0u) << p.log() << p.err();
        ASSERT_NE(welcome, 0u) << p.log();
        ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
        EXPECT_TRUE(d.above(welcome, main));
        if (!withManager) {
            // The button stands at the bottom right, below the text fitted.
            XWindowAttributes a{};
            int x = 0, y = 0;
            ASSERT_TRUE(d.shownAt(welcome, a, x, y));
            d.click(welcome, a.width - 53, a.height - 18);
            EXPECT_TRUE(d.waitGone("^Welcome to VORKA$"));
        }
        stopProgram(p);
    }
}

TEST(MainWindowGui, TitleFollowsTheGame) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-title");
    auto hangar = std::make_unique<StandInGame>(p.root, "no_battle");
    ASSERT_GT(hangar->port, 0);
    const int port = hangar->port;
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(port) + "\n");
    p.launch(d);
    ASSERT_NE(d.waitWindow(std::string(kMainTitle) + "In hangar$", 60s), 0u) << p.log();

    hangar.reset();
    StandInGame battle(p.root, "plane", port);
    ASSERT_EQ(battle.port, port);
    EXPECT_NE(d.waitWindow(std::string(kMainTitle) + "In battle \\| [0-9]+\\.[0-9] ms$", 60s), 0u) << p.log();

    battle.proc.stop();
    EXPECT_NE(d.waitWindow(std::string(kMainTitle) + "N/A$", 60s), 0u) << p.log();
    stopProgram(p);
}

TEST(MainWindowGui, ClosingTheGameEndsTheRunWithCloseWithGame) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-closegame");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    StandInGameWindow window(d.display(), "DagorWClass");
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nclose_with_game=1\n"
                  "wt_server=127.0.0.1:" +
                  std::to_string(game.port) + "\n");
    p.launch(d);
    ASSERT_NE(d.waitWindow(std::string(kMainTitle) + "In battle", 60s), 0u) << p.log();
    game.proc.stop();
    window.close();
    EXPECT_EQ(p.proc.wait(30s), 0) << p.log();
    const std::string log = p.log();
    EXPECT_NE(log.find("INFO: Close with the game Started\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Asking to Close Main Window\n"), std::string::npos);
    EXPECT_NE(log.find("INFO: Main Window closed\n"), std::string::npos);
    expectCleanRun(p);
}

TEST(MainWindowGui, WithoutADisplayTheRunStaysHeadless) {
    Program p("gui-nodisplay");
    p.writeConfig(quietConfig());
    TestDisplay none;
    none.name = "";
    Proc proc = spawn({p.exe}, environment({{"DISPLAY", ""}, {"HOME", p.home}, {"XDG_RUNTIME_DIR", p.run},
                                            {"SDL_AUDIODRIVER", "dummy"}, {"VORKA_GUI_CHILD", "1"}}),
                      p.root + "/out.txt", p.errPath, p.root);
    ASSERT_TRUE(p.waitLog("INFO: No-GUI Mode Enabled"));
    proc.signal(SIGTERM);
    EXPECT_EQ(proc.wait(120s), 0);
    EXPECT_NE(p.log().find("INFO: Shutdown complete\n"), std::string::npos);
}

TEST(MainWindowGui, ResetAboutAndScriptReload) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-buttons");
    p.writeConfig(quietConfig("indicators=Altitude, m\n[Group0]\nname=Flight\n[Altitude, m]\ngroup_id=0\n"));
    p.launch(d);
    const unsigned long main = d.waitWindow(kMainTitle);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));

    // "i" opens the About window; pressed again it only raises it.
    d.click(main, 337, 212);
    const unsigned long about = d.waitWindow("^About VORKA$");
    ASSERT_NE(about, 0u);
    d.click(main, 337, 212);
    // Escape reaches the program after that click: once the About window it
    // closes is gone, the click was handled, and no other About window is left.
    d.key(about, "Escape");
    ASSERT_TRUE(d.waitGone("^About VORKA$"));

    // F9 reloads the scripts and says so.
    d.key(main, "F9");
    EXPECT_TRUE(waitFor([&] { return p.err().find("TEST-BOX:  | Scripts has been reloaded") != std::string::npos; }))
        << p.err();

    // Reset: declining changes nothing, Yes empties the profile.
    p.answer("box 1");
    p.answer("box 0");
    d.click(main, 337, 177);
    EXPECT_TRUE(waitFor([&] {
        return p.err().find("TEST-BOX: Reset | All current settings will be deleted. Are you sure?") !=
               std::string::npos;
    }));
    d.click(main, 337, 177);
    ASSERT_TRUE(waitFor([&] {
        const std::string err = p.err();
        return err.find("TEST-BOX: Reset") != err.rfind("TEST-BOX: Reset");
    }));
    // The reset follows the answer within the same handler, before the close is read.
    d.closeWindow(main);
    EXPECT_EQ(p.proc.wait(120s), 0);
    expectCleanRun(p);
    EXPECT_EQ(p.config().find("Altitude, m"), std::string::npos) << p.config();
}

// No project site exists: no button leads to a made-up address.
TEST(MainWindowGui, NoLinkButtonLeadsToAMadeUpAddress) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-links");
    p.writeConfig(quietConfig());
    p.launch(d);
    const unsigned long main = d.waitWindow(kMainTitle);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
    d.click(main, 337, 242);  // where a support-page button would be
    d.click(main, 337, 212);  // "i": About
    const unsigned long about = d.waitWindow("^About VORKA$");
    ASSERT_NE(about, 0u);
    d.click(about, 82, 382);  // below its list: no link row
    d.click(about, 82, 360);
    // Closed after the clicks: once it is gone they were handled.
    d.closeWindow(about);
    ASSERT_TRUE(d.waitGone("^About VORKA$"));
    EXPECT_EQ(p.err().find("TEST-BOX"), std::string::npos) << p.err();
    EXPECT_EQ(p.log().find("example.org"), std::string::npos);
    stopProgram(p);
}

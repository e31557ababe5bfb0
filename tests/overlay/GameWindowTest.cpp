// Finding the game window on a private X display, and a picture of the screen.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeWindowManager.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "core/AppState.h"
#include "overlay/GameWindow.h"
#include "platform/Screenshot.h"
#include "platform/Shortcut.h"
#include "platform/X11GameWindow.h"

// Windows of a private display, so game-class windows that other tests
// running at the same time make on the shared one are never found.
class X11Windows : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, so dpy
    // stays null as the sign that nothing was opened.
    void SetUp() override {
        const testsupport::XvfbDisplay& xvfb = testsupport::processDisplay();
        if (!xvfb.ok()) GTEST_SKIP() << "no Xvfb";
        dpy = XOpenDisplay(xvfb.name().c_str());
        if (!dpy) GTEST_SKIP() << "no X display";
        wm = std::make_unique<testsupport::FakeWindowManager>(dpy);
    }
    // The order matters: the window manager was made with dpy and goes before the connection
    // closes, and so do the windows in made.
    void TearDown() override {
        if (!dpy) return;
        wm.reset();
        for (Window w : made) XDestroyWindow(dpy, w);
        // The property sits on the root window, which outlives this fixture's windows; left there,
        // it would name a destroyed window to the next test.
        XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False));
        XSync(dpy, False);
        XCloseDisplay(dpy);
        // appState is shared by the whole process, so a window id kept here would reach later
        // tests.
        appState.gameWindow = 0;
        appState.gameKind = GameNone;
    }
    // Gives the instance and the class the same name. XSync waits until the server has handled the
    // requests, so the code under test finds the window complete.
    Window window(const char* cls, int x, int y, bool map) {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, 100, 80, 0, 0, 0);
        XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
        XSetClassHint(dpy, w, &hint);
        if (map) XMapWindow(dpy, w);
        XSync(dpy, False);
        made.push_back(w);
        return w;
    }
    // Format 32 means an array of C longs to Xlib, even where long has 64 bits; Window is an
    // unsigned long, so its address can be passed as it is.
    void setActive(Window w) {
        const Atom atom = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&w), 1);
        XSync(dpy, False);
    }
    Display* dpy = nullptr;
    // The active window set by a test is a running window manager's word.
    std::unique_ptr<testsupport::FakeWindowManager> wm;
    // TearDown destroys each window listed here. A test that destroys one itself must erase it
    // first, or the second destroy raises BadWindow.
    std::vector<Window> made;
};

TEST_F(X11Windows, WarThunderWinsOverDcs) {
    EXPECT_FALSE(findGameWindow());
    EXPECT_EQ(appState.gameKind.load(), GameNone);
    const Window dcs = window("DCS", 0, 0, true);
    ASSERT_TRUE(findGameWindow());
    EXPECT_EQ(appState.gameWindow.load(), dcs);
    EXPECT_EQ(appState.gameKind.load(), GameDCS);
    // The DCS window is still open and already recorded, so this shows that a new search replaces
    // a known game of lower rank.
    const Window wt = window("DagorWClass", 0, 0, true);
    ASSERT_TRUE(findGameWindow());
    EXPECT_EQ(appState.gameWindow.load(), wt);
    EXPECT_EQ(appState.gameKind.load(), GameWarThunder);
}

TEST_F(X11Windows, ForegroundAndPosition) {
    const Window other = window("XTerm", 0, 0, true);
    const Window game = window("aces.exe", 40, 30, true);
    // Starts from no known window, so the zero expected below shows that a focused window of
    // another class is not recorded.
    appState.gameWindow = 0;
    setActive(other);
    EXPECT_FALSE(Game::isForeground());
    EXPECT_EQ(appState.gameWindow.load(), 0u);
    setActive(game);
    EXPECT_TRUE(Game::isForeground());
    EXPECT_EQ(appState.gameWindow.load(), game);
    setActive(other);
    EXPECT_FALSE(Game::isForeground());

    // XTerm has the focus here, yet the position is still that of the recorded game window, 40,30.
    updateGameWindowPosition();
    EXPECT_EQ(appState.gameWindowX, 40);
    EXPECT_EQ(appState.gameWindowY, 30);
    XUnmapWindow(dpy, game);
    XSync(dpy, False);
    // With the game window unmapped, the primary screen's origin is used. 7 and 9 differ from the
    // old 40,30, so a position left unchanged would fail.
    appState.primaryScreenX = 7;
    appState.primaryScreenY = 9;
    updateGameWindowPosition();
    EXPECT_EQ(appState.gameWindowX, 7);
    EXPECT_EQ(appState.gameWindowY, 9);
    // TearDown does not reset these two fields.
    appState.primaryScreenX = appState.primaryScreenY = 0;
}

// The game window is the focused window of a game's class, whichever was
// known before: the new window the game opened before closing the old one;
// it is kept while another program has the focus, and the remaining one
// follows when it closes.
TEST_F(X11Windows, TheFocusedGameWindowIsTheOneTheOverlayGoesTo) {
    const Window other = window("XTerm", 0, 0, true);
    const Window old = window("DagorWClass", 10, 10, true);
    setActive(old);
    EXPECT_TRUE(Game::isForeground());
    EXPECT_EQ(appState.gameWindow.load(), old);
    const Window renewed = window("DagorWClass", 50, 60, true);
    setActive(renewed);
    EXPECT_TRUE(Game::isForeground());
    EXPECT_EQ(appState.gameWindow.load(), renewed);

    setActive(other);
    EXPECT_FALSE(Game::isForeground());
    updateGameWindowPosition();
    EXPECT_EQ(appState.gameWindowX, 50);
    EXPECT_EQ(appState.gameWindowY, 60);

    XDestroyWindow(dpy, renewed);
    made.erase(std::find(made.begin(), made.end(), renewed));
    XSync(dpy, False);
    ASSERT_TRUE(findGameWindow());
    EXPECT_EQ(appState.gameWindow.load(), old);
    // Focus outranks the kind.
    const Window dcs = window("DCS", 0, 0, true);
    // The older DagorWClass window is still open and would win a plain search, as
    // WarThunderWinsOverDcs shows; only the focus makes DCS the choice.
    setActive(dcs);
    EXPECT_TRUE(Game::isForeground());
    EXPECT_EQ(appState.gameKind.load(), GameDCS);
}

TEST_F(X11Windows, ScreenPictureOfTheRoot) {
    const std::string dir = testsupport::makeTempDir("shot");
    ASSERT_TRUE(Win32::saveDesktopScreenshot(dir + "/shot.bmp"));
    const std::string text = testsupport::readText(dir + "/shot.bmp");
    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    // BMP rows of 3 bytes a pixel are padded to a multiple of 4: a width of 1366 gives 4098 bytes,
    // rounded up to 4100. The 54 below is the 14-byte file header plus the 40-byte info header.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    EXPECT_EQ(text.size(), 54 + stride * h);
    EXPECT_EQ(text.substr(0, 2), "BM");
    std::filesystem::remove_all(dir);
}

TEST(Shortcut, GameShortcutNeedsTheLauncher) {
    const std::string dir = testsupport::makeTempDir("shortcut");
    EXPECT_FALSE(createGameShortcut(dir + "/game"));
    testsupport::writeText(dir + "/game/launcher.exe", "x");
    const std::string bin = testsupport::makeTempDir("shortcut-bin");
    ASSERT_TRUE(Win32::createShortcut("VORKA & War Thunder", bin + "/vorka", {"-gp", dir + "/game"},
                                      dir + "/game/icon.ico", "VORKA & War Thunder"));
    const std::string text = testsupport::readText(bin + "/VORKA & War Thunder.desktop");
    // Each argument is quoted on its own, and the newlines around the text make the match cover
    // the whole line.
    EXPECT_NE(text.find("\nExec=\"" + bin + "/vorka\" \"-gp\" \"" + dir + "/game\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" + dir + "/game/icon.ico\n"), std::string::npos);
    // A desktop entry holds one key per line, so a line break in an argument would end Exec early;
    // the call must return false.
    EXPECT_FALSE(Win32::createShortcut("x", bin + "/vorka", {"line\nbreak"}, "", ""));
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(bin);
}

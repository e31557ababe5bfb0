// The window in front on a private X display without a window manager.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

#include "FakeWindowManager.h"
#include "ScopedEnv.h"
#include "XvfbDisplay.h"
#include "platform/X11GameWindow.h"

namespace {

Window makeWindow(Display* d, Window parent, int x, int y, const char* cls) {
    const Window w = XCreateSimpleWindow(d, parent, x, y, 200, 200, 0, 0, 0);
    if (cls) {
        XClassHint hint;
        std::string name = cls, klass = cls;
        hint.res_name = name.data();
        hint.res_class = klass.data();
        XSetClassHint(d, w, &hint);
    }
    XMapWindow(d, w);
    return w;
}

// One display for the file: X11Game keeps the connection it made for the
// life of the process, so the display must outlive it.
testsupport::XvfbDisplay& gameDisplay() {
    static testsupport::XvfbDisplay xvfb;
    return xvfb;
}

}  // namespace

// No _NET_ACTIVE_WINDOW: the top-level window holding the focus is in
// front; with the focus on the pointer root, the root or nowhere, the
// topmost one under the pointer. Once a window manager says which window is active, its word wins.
TEST(X11GameWindow, WithoutAWindowManagerTheFocusedWindowIsInFront) {
    testsupport::XvfbDisplay& x = gameDisplay();
    ASSERT_TRUE(x.ok()) << "Xvfb is needed";
    const testsupport::ScopedEnv display("DISPLAY", x.name());
    Display* d = XOpenDisplay(x.name().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    // What an earlier pass left on the root window goes (its windows went
    // with its connection).
    for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK"})
        XDeleteProperty(d, root, XInternAtom(d, name, False));
    const Window game = makeWindow(d, root, 0, 0, "DagorWClass");
    const Window inner = makeWindow(d, game, 10, 10, nullptr);
    const Window other = makeWindow(d, root, 300, 0, "xterm");
    const Window below = makeWindow(d, root, 350, 0, "xterm");
    XRaiseWindow(d, other);
    XSync(d, False);

    const struct {
        const char* what;
        Window focus;
        int pointerX, pointerY;
        unsigned long inFront;
    } cases[] = {
        {"focus on the game", game, 700, 500, game},
        {"focus inside the game's window", inner, 700, 500, game},
        {"focus on another window", other, 100, 100, other},
        {"focus on the pointer root, pointer over the game", PointerRoot, 100, 100, game},
        {"focus on the pointer root, pointer where two windows overlap", PointerRoot, 400, 100, other},
        {"focus on the pointer root, pointer over no window", PointerRoot, 700, 500, 0},
        // Where X leaves the focus when a window manager quits: the pointer
        // decides, as with the pointer root.
        {"focus on the root, pointer over the game", root, 100, 100, game},
        {"focus on the root, pointer over no window", root, 700, 500, 0},
        {"no focus, pointer over the game", None, 100, 100, game},
        {"no focus, pointer over no window", None, 700, 500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XSetInputFocus(d, c.focus, RevertToNone, CurrentTime);
        XWarpPointer(d, None, root, 0, 0, 0, 0, c.pointerX, c.pointerY);
        XSync(d, False);
        EXPECT_EQ(X11Game::activeWindow(), c.inFront);
    }

    // The focused game is the game window, and it is the one in front.
    XSetInputFocus(d, game, RevertToNone, CurrentTime);
    XSync(d, False);
    int32_t kind = -1;
    EXPECT_EQ(X11Game::gameWindow(kind), game);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(X11Game::activeWindow(), X11Game::gameWindow(kind));

    auto setActive = [&](Window active) {
        XChangeProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&active), 1);
        XSync(d, False);
    };
    setActive(below);
    EXPECT_EQ(X11Game::activeWindow(), game) << "no window manager runs: the property is not its word";
    {
        testsupport::FakeWindowManager wm(d);
        EXPECT_EQ(X11Game::activeWindow(), below);
        EXPECT_EQ(X11Game::gameWindow(kind), game);

        // A check window that does not name itself is no window manager's.
        const Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        Window stranger = other;
        XChangeProperty(d, wm.check(), checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&stranger), 1);
        XSync(d, False);
        EXPECT_EQ(X11Game::activeWindow(), game);
        Window self = wm.check();
        XChangeProperty(d, wm.check(), checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&self),
                        1);
        XSync(d, False);
        EXPECT_EQ(X11Game::activeWindow(), below);

        // It quits, leaving no active window and its client list behind: the
        // focused game is in front again, and found among the root's windows.
        Window listed = other;
        XChangeProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&listed), 1);
        setActive(0);
        EXPECT_EQ(X11Game::activeWindow(), 0u);
        wm.quit();
        EXPECT_EQ(X11Game::activeWindow(), game);
        EXPECT_EQ(X11Game::gameWindow(kind), game);

        // The focus falls to the root, the pointer resting on the game: the
        // game is in front.
        XSetInputFocus(d, root, RevertToNone, CurrentTime);
        XWarpPointer(d, None, root, 0, 0, 0, 0, 50, 50);
        XSync(d, False);
        EXPECT_EQ(X11Game::activeWindow(), game);
        EXPECT_EQ(X11Game::gameWindow(kind), game);
    }
    XCloseDisplay(d);
}

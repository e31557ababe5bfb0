// The overlay's normal window on a private display: focus and wheel notches
// reach the handlers, screen points become client points.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

#include "ScopedEnv.h"
#include "XvfbDisplay.h"
#include "platform/X11OverlayWindow.h"

namespace {

std::vector<bool> focusEvents;
std::vector<std::pair<float, float>> wheelEvents;

// One display for the file: the window class keeps one connection a process.
testsupport::XvfbDisplay& display() {
    static testsupport::XvfbDisplay xvfb;
    return xvfb;
}

bool pumpUntil(X11OverlayWindow& w, const std::function<bool()>& done) {
    // A hang bound only, wide enough for a loaded sanitizer build.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
        w.pollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace

TEST(X11OverlayWindow, NormalWindowReportsFocusWheelAndClientPoints) {
    testsupport::XvfbDisplay& xvfb = display();
    ASSERT_TRUE(xvfb.ok());
    const testsupport::ScopedEnv displayEnv("DISPLAY", xvfb.name());
    focusEvents.clear();
    wheelEvents.clear();
    X11OverlayWindow w;
    w.focusHandler = [](bool focused) { focusEvents.push_back(focused); };
    w.wheelHandler = [](float dx, float dy) { wheelEvents.emplace_back(dx, dy); };
    ASSERT_TRUE(w.create("test", false, 100, 50, 300, 200, 0, false));
    w.show();
    const std::string id = std::to_string(w.handle());
    ASSERT_TRUE(pumpUntil(w, [&] { return xvfb.xdotool({"windowfocus", "--sync", id}); }));
    ASSERT_TRUE(pumpUntil(w, [&] { return !focusEvents.empty(); }));
    EXPECT_EQ(focusEvents, std::vector<bool>{true});

    // Up, down, left, right.
    ASSERT_TRUE(xvfb.xdotool({"mousemove", "--window", id, "20", "20", "click", "4", "click", "5", "click", "6",
                              "click", "7"}));
    ASSERT_TRUE(pumpUntil(w, [&] { return wheelEvents.size() == 4; }));
    const std::vector<std::pair<float, float>> want = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    EXPECT_EQ(wheelEvents, want);

    int x = 110, y = 70;
    ASSERT_TRUE(X11OverlayWindow::screenToClient(w.handle(), x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_FALSE(X11OverlayWindow::screenToClient(0, x, y));

    // Closing a focused window gives its input use back.
    w.close();
    EXPECT_EQ(focusEvents, (std::vector<bool>{true, false}));
}

// The shown overlay comes back on top whenever another window is mapped
// over it, raised, or framed by a window manager that starts.
TEST(X11OverlayWindow, OverlayIsRaisedAgainOverWindowsStackedAboveIt) {
    testsupport::XvfbDisplay& xvfb = display();
    ASSERT_TRUE(xvfb.ok());
    const testsupport::ScopedEnv displayEnv("DISPLAY", xvfb.name());
    Display* d = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    X11OverlayWindow w;
    ASSERT_TRUE(w.create("overlay", true, 0, 0, 400, 300, 0, false));
    w.show();
    auto onTop = [&] {
        Window r = 0, p = 0, *children = nullptr;
        unsigned n = 0;
        XSync(d, False);
        if (!XQueryTree(d, root, &r, &p, &children, &n)) return false;
        const bool top = n > 0 && children[n - 1] == w.handle();
        if (children) XFree(children);
        return top;
    };
    ASSERT_TRUE(pumpUntil(w, onTop));

    const Window game = XCreateSimpleWindow(d, root, 0, 0, 300, 200, 0, 0, 0);
    const Window frame = XCreateSimpleWindow(d, root, 0, 0, 320, 220, 0, 0, 0);
    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"a window mapped above it", [&] { XMapRaised(d, game); }},
        {"the game raised", [&] { XRaiseWindow(d, game); }},
        {"a window manager frames the game",
         [&] {
             XReparentWindow(d, game, frame, 10, 10);
             XMapRaised(d, frame);
         }},
        {"the frame raised", [&] { XRaiseWindow(d, frame); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        XSync(d, False);
        EXPECT_TRUE(pumpUntil(w, onTop));
    }

    // Hidden, it stays hidden. A round trip on the window's own connection
    // (a point query) orders its requests and events against this one's.
    const auto roundTrip = [&] {
        int px = 0, py = 0;
        ASSERT_TRUE(X11OverlayWindow::screenToClient(w.handle(), px, py));
    };
    w.hide();
    XRaiseWindow(d, frame);
    XSync(d, False);
    roundTrip();  // the unmap is done and the restack events are queued
    w.pollEvents();
    roundTrip();  // whatever the handling asked for is done
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, w.handle(), &a));
    EXPECT_NE(a.map_state, IsViewable);
    w.close();
    XDestroyWindow(d, frame);
    XCloseDisplay(d);
}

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

#include "XvfbDisplay.h"
#include "platform/X11OverlayWindow.h"

namespace {

std::vector<bool> focusEvents;
std::vector<std::pair<float, float>> wheelEvents;

bool pumpUntil(X11OverlayWindow& w, const std::function<bool()>& done) {
    for (int i = 0; i < 250 && !done(); ++i) {
        w.pollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace

TEST(X11OverlayWindow, NormalWindowReportsFocusWheelAndClientPoints) {
    testsupport::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok());
    setenv("DISPLAY", xvfb.name().c_str(), 1);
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

// The headless program with the own overlay window on a private X display,
// over a stand-in game window, against the stand-in game's telemetry.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "CoreHarness.h"
#include "FakeWindowManager.h"
#include "XvfbDisplay.h"
#include "locale/Locale.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// A client of the private display that plays the game's window: the class
// the program looks for, listed as a client and made the active window as a
// window manager would; or, as on a display without one, given the input
// focus.
struct StandInGame {
    Display* dpy = nullptr;
    Window win = 0;

    explicit StandInGame(const std::string& display, bool asWindowManager = true) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        // A program window that vanishes between two requests is the
        // looking call's failure, never the end of the test's process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window root = DefaultRootWindow(dpy);
        win = XCreateSimpleWindow(dpy, root, 40, 30, 1000, 700, 0, 0, 0x202020);
        XClassHint hint;
        char name[] = "aces", cls[] = "DagorWClass";
        hint.res_name = name;
        hint.res_class = cls;
        XSetClassHint(dpy, win, &hint);
        XSelectInput(dpy, win, ButtonPressMask);
        XMapWindow(dpy, win);
        if (!asWindowManager) {
            XSync(dpy, False);
            XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
            XSync(dpy, False);
            return;
        }
        wm = std::make_unique<testsupport::FakeWindowManager>(dpy);
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&win), 1);
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&win), 1);
        XSync(dpy, False);
    }
    ~StandInGame() {
        wm.reset();
        if (dpy) XCloseDisplay(dpy);
    }
    std::unique_ptr<testsupport::FakeWindowManager> wm;
    bool clicked() {
        XSync(dpy, False);
        XEvent ev;
        bool any = false;
        while (XCheckTypedWindowEvent(dpy, win, ButtonPress, &ev)) any = true;
        return any;
    }
    // The program's overlay window, found by its class.
    Window overlay() {
        Window rootRet, parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootRet, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XClassHint hint;
            if (XGetClassHint(dpy, children[i], &hint)) {
                if (hint.res_class && std::string(hint.res_class) == "VORKA") found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }
    bool viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
    }
};

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[size_t(y) * size_t(w) + size_t(x)]; }
    static unsigned a(uint32_t p) { return p >> 24; }
    static unsigned r(uint32_t p) { return (p >> 16) & 0xff; }
    static unsigned g(uint32_t p) { return (p >> 8) & 0xff; }
    static unsigned b(uint32_t p) { return p & 0xff; }
};

Pixels grab(Display* dpy, Window w) {
    Pixels px;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return px;
    XImage* img = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return px;
    px.w = a.width;
    px.h = a.height;
    px.argb.resize(size_t(px.w) * size_t(px.h));
    for (int y = 0; y < px.h; ++y)
        for (int x = 0; x < px.w; ++x) px.argb[size_t(y) * size_t(px.w) + size_t(x)] = uint32_t(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
}

// Pixels of partial alpha: only the box edges blend with what lies below
// (the text sits on the opaque box).
int partialAlpha(const Pixels& px) {
    int n = 0;
    for (uint32_t c : px.argb) n += Pixels::a(c) > 0 && Pixels::a(c) < 255 ? 1 : 0;
    return n;
}

bool boxColour(uint32_t c) {
    return Pixels::a(c) == 255 && Pixels::r(c) == 0x00 && Pixels::g(c) == 0x7A && Pixels::b(c) == 0x3A;
}

// Waits for the group of profile() at (200, 150): its box in palette colour 4
// with white text rows and their darker outline inside, nothing at the
// window's corners; the whole picture, not the first frame with the box in
// it. px is the frame looked at; false when the picture never came.
bool groupBoxDrawn(Display* dpy, Window overlay, Pixels& px) {
    std::string seen = "no frame";
    const bool drawn = waitFor(
        [&] {
            px = grab(dpy, overlay);
            if (px.w <= 300 || !boxColour(px.at(202, 152))) {
                seen = "no box";
                return false;
            }
            int light = 0, dark = 0;
            for (int yy = 150; yy < 230 && yy < px.h; ++yy)
                for (int xx = 200; xx < 480 && xx < px.w; ++xx) {
                    uint32_t c = px.at(xx, yy);
                    if (Pixels::r(c) > 200 && Pixels::g(c) > 200 && Pixels::b(c) > 200) ++light;
                    if (Pixels::g(c) < 0x70 && Pixels::a(c) > 200) ++dark;  // outline, darker than the box
                }
            const bool cornersClear = Pixels::a(px.at(5, 5)) == 0 && Pixels::a(px.at(px.w - 5, px.h - 5)) == 0;
            seen = "text row pixels " + std::to_string(light) + ", outline pixels " + std::to_string(dark) +
                   (cornersClear ? "" : ", a corner drawn");
            return light > 50 && dark > 0 && cornersClear;
        },
        20s);
    if (!drawn) ADD_FAILURE() << "the box with outlined text rows and clear corners never showed; last: " << seen;
    return drawn;
}

// Pixels in the colour of the benchmark and vehicle pages.
int pageGreen(const Pixels& px) {
    int n = 0;
    for (uint32_t c : px.argb) n += Pixels::r(c) < 60 && Pixels::g(c) > 200 && Pixels::b(c) < 60 ? 1 : 0;
    return n;
}

// The window's bounding shape as rectangles (one covering the window when
// it is not cut).
std::vector<XRectangle> boundingShape(Display* dpy, Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + (rects ? count : 0));
    if (rects) XFree(rects);
    return out;
}

bool shapeCovers(const std::vector<XRectangle>& shape, int x, int y) {
    for (const XRectangle& r : shape)
        if (x >= r.x && y >= r.y && x < r.x + int(r.width) && y < r.y + int(r.height)) return true;
    return false;
}

long shapeArea(const std::vector<XRectangle>& shape) {
    long a = 0;
    for (const XRectangle& r : shape) a += long(r.width) * long(r.height);
    return a;
}

std::string profile(int port, const std::string& extra, int groupX, int groupY) {
    // One group with a filled box in palette colour 4 and three rows; the
    // box (007A3A) is dark enough under the white text to be drawn at its
    // own full opacity.
    const std::vector<uint32_t> ids = {17, 18, 19};
    std::string list, sections;
    for (uint32_t id : ids) {
        const std::string& hash = Locale::indicatorHashNames.at(id);
        list += (list.empty() ? "" : "|") + hash;
        sections += "[" + hash + "]\ngroup_id=0\n";
    }
    return "[Settings]\nosd_type=1\nshow_units=1\n"
           "colors=FFFFFFFF|A8FFFFFF|FFFF5630|FFFFAB00|FF007A3A|FF00B8D9|FF6554C0|FF750787\n"
           "name_color=0\nvalue_color=0\nunits_color=0\nwt_server=127.0.0.1:" + std::to_string(port) +
           "\nindicators=" + list + "\n" + extra + "[Group0]\nname=Flight\nframe=1\ncolor=4\nosd_x=" +
           std::to_string(groupX) + "\nosd_y=" + std::to_string(groupY) + "\n" + sections +
           "[Vehicle Info]\nosd_show_hold_hotkey=0x56\nosd_pos_x=600\nosd_pos_y=100\n";
}

}  // namespace

// A private display with the stand-in game's window, the stand-in game's
// telemetry and a scratch program folder.
class OverlayWindowE2E : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
        ASSERT_TRUE(x.ok()) << "Xvfb is needed";
        ASSERT_GT(game.port, 0);
        ASSERT_NE(standIn.win, 0u);
    }
    testsupport::XvfbDisplay x;
    Scratch s{"overlay-window"};
    FakeGame game{s, scenarioDir("plane")};
    StandInGame standIn{x.name()};
};

TEST_F(OverlayWindowE2E, TransparentClickThroughWindowDrawsTheGroupOverTheGame) {
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", profile(game.port, "osd_gfx_aa=1\n", 200, 150));

    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: OSD: Initialized\n") != std::string::npos; }, 120s))
        << s.log();
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
        << s.log();

    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, overlay, &attrs));
    EXPECT_EQ(attrs.depth, 32);
    EXPECT_TRUE(attrs.override_redirect);
    EXPECT_EQ(attrs.x, 40);  // over the game window
    EXPECT_EQ(attrs.y, 30);
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(standIn.dpy, overlay, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);  // no input region: clicks pass through
    if (rects) XFree(rects);
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(standIn.dpy, overlay, XInternAtom(standIn.dpy, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM,
                       &type, &format, &items, &after, &data);
    bool above = false;
    for (unsigned long i = 0; i < items; ++i)
        above |= reinterpret_cast<Atom*>(data)[i] == XInternAtom(standIn.dpy, "_NET_WM_STATE_ABOVE", False);
    if (data) XFree(data);
    EXPECT_TRUE(above);

    // The box (measured one frame after the rows) in palette colour 4, text
    // inside it, nothing outside.
    Pixels px;
    ASSERT_TRUE(groupBoxDrawn(standIn.dpy, overlay, px)) << s.log();
    EXPECT_GT(partialAlpha(px), 10) << "anti-aliased box edges";

    // A click on the overlay reaches the game window below.
    standIn.clicked();
    ASSERT_TRUE(x.xdotool({"mousemove", "300", "400", "click", "1"}));
    EXPECT_TRUE(waitFor([&] { return standIn.clicked(); }, 60s));

    // While its key is held the vehicle page replaces the group.
    auto pageShown = [&] {
        px = grab(standIn.dpy, overlay);
        return px.w > 300 && !boxColour(px.at(202, 152)) && pageGreen(px) > 100;
    };
    auto groupShown = [&] {
        px = grab(standIn.dpy, overlay);
        return px.w > 300 && boxColour(px.at(202, 152)) && pageGreen(px) == 0;
    };
    ASSERT_TRUE(x.keyDown("v"));
    EXPECT_TRUE(waitFor(pageShown, 60s)) << s.log();
    ASSERT_TRUE(x.keyUp("v"));
    EXPECT_TRUE(waitFor(groupShown, 60s)) << s.log();

    // Hidden while the game does not answer, back when it answers again.
    const int port = game.port;
    kill9(game.proc);
    EXPECT_TRUE(waitFor([&] { return !standIn.viewable(overlay); }, 120s)) << s.log();
    FakeGame again(s, scenarioDir("plane"), port);
    ASSERT_EQ(again.port, port);
    EXPECT_TRUE(waitFor([&] { return standIn.viewable(overlay) && groupShown(); }, 120s)) << s.log();

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
    EXPECT_NE(s.log().find("INFO: OSD: Shutdown complete\n"), std::string::npos) << s.log();
}

namespace {

// A profile of groups the program places (no position given), each with a
// filled box in a palette colour and its indicators, and extra lines.
std::string placedGroupsProfile(int port, const std::vector<std::pair<int, std::vector<uint32_t>>>& groups,
                                const std::string& extra) {
    std::string list, sections;
    for (size_t g = 0; g < groups.size(); ++g) {
        sections += "[Group" + std::to_string(g) + "]\nname=G" + std::to_string(g) + "\nframe=1\ncolor=" +
                    std::to_string(groups[g].first) + "\n";
        for (uint32_t id : groups[g].second) {
            const std::string& hash = Locale::indicatorHashNames.at(id);
            list += (list.empty() ? "" : "|") + hash;
            sections += "[" + hash + "]\ngroup_id=" + std::to_string(g) + "\n";
        }
    }
    return "[Settings]\nosd_type=1\nshow_units=1\nwt_server=127.0.0.1:" + std::to_string(port) + "\nindicators=" +
           list + "\n" + extra + sections;
}

struct Bounds {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    bool found() const { return x1 >= 0; }
    bool meets(const Bounds& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

Bounds boundsOf(const Pixels& px, const std::function<bool(uint32_t)>& is) {
    Bounds b;
    for (int y = 0; y < px.h; ++y)
        for (int x = 0; x < px.w; ++x)
            if (is(px.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

double luminanceOf(unsigned r, unsigned g, unsigned b) {
    auto lin = [](unsigned v) {
        const double u = v / 255.0;
        return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

}  // namespace

// Two groups and the status line, none of them placed by the player, lie
// clear of each other once the rows are in: each box shows whole and the
// status line's text is not drawn over.
// A window manager quits, leaving no active window on the root: the game,
// which keeps the input focus, has the overlay back.
TEST_F(OverlayWindowE2E, AWindowManagerThatQuitsLeavesTheOverlayToTheFocusedGame) {
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", profile(game.port, "", 200, 150));
    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
        << s.log();
    XSetInputFocus(standIn.dpy, standIn.win, RevertToParent, CurrentTime);
    Window none = 0;
    XChangeProperty(standIn.dpy, DefaultRootWindow(standIn.dpy), XInternAtom(standIn.dpy, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
    XSync(standIn.dpy, False);
    ASSERT_TRUE(waitFor([&] { return !standIn.viewable(overlay); }, 120s)) << "no game window in front";
    standIn.wm->quit();
    EXPECT_TRUE(waitFor([&] { return standIn.viewable(overlay); }, 120s)) << s.log();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, 120s), 0);
}

TEST_F(OverlayWindowE2E, GroupsAndTheStatusLineItPlacesNeverOverprintEachOther) {
    testsupport::writeText(
        s.bin + "/Profiles/VORKA.cfg",
        placedGroupsProfile(game.port, {{4, {17, 18, 19, 22, 24}}, {7, {20, 21}}},
                            "colors=FFFFFFFF|A8FFFFFF|FFFF5630|FFFFAB00|FF007A3A|FF00B8D9|FF6554C0|FF750787\n"
                            "[Status Info]\nformat_str=Status line\n"));
    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
        << s.log();
    auto exactly = [](uint32_t rgb) { return [rgb](uint32_t c) { return Pixels::a(c) == 255 && (c & 0xFFFFFF) == rgb; }; };
    auto red = [](uint32_t c) { return Pixels::a(c) > 200 && Pixels::r(c) > 200 && Pixels::g(c) < 90 && Pixels::b(c) < 90; };
    Bounds first, second, status;
    // Five rows of 22.5 pixels in the first box once their values came.
    ASSERT_TRUE(waitFor(
        [&] {
            const Pixels px = grab(standIn.dpy, overlay);
            first = boundsOf(px, exactly(0x007A3A));
            second = boundsOf(px, exactly(0x750787));
            status = boundsOf(px, red);
            return first.found() && second.found() && status.found() && first.y1 - first.y0 > 5 * 22;
        },
        30s))
        << s.log() << "first " << first.y0 << "-" << first.y1 << " second " << second.y0 << "-" << second.y1
        << " status " << status.y0 << "-" << status.y1;
    EXPECT_FALSE(first.meets(second));
    EXPECT_FALSE(first.meets(status));
    EXPECT_FALSE(second.meets(status));
    EXPECT_LT(first.y1, second.y0);
    EXPECT_LT(second.y1, status.y0);

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
}

// With a compositor the box blends with the game below: over a black and
// over a white game the names and values on a box in the default white
// still stand out from it by 4.5:1.
TEST_F(OverlayWindowE2E, TheFrameTextIsReadableOverABlackAndAWhiteGame) {
    Display* cm = XOpenDisplay(x.name().c_str());
    ASSERT_NE(cm, nullptr);
    Window owner = XCreateSimpleWindow(cm, DefaultRootWindow(cm), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(cm, XInternAtom(cm, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(cm, False);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           placedGroupsProfile(game.port, {{0, {17, 18, 19}}}, "osd_font_size=32\n"));
    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
        << s.log();
    Pixels px;
    int drawn = 0;
    // The rows are in: many pixels drawn, the box's corner among them.
    ASSERT_TRUE(waitFor(
        [&] {
            px = grab(standIn.dpy, overlay);
            drawn = 0;
            for (uint32_t c : px.argb) drawn += Pixels::a(c) > 0 ? 1 : 0;
            return px.w > 300 && Pixels::a(px.at(3, 3)) > 0 && drawn > 3 * 4000;
        },
        30s))
        << s.log() << "drawn " << drawn;
    for (const unsigned under : {0u, 255u}) {
        SCOPED_TRACE(testing::Message() << "game grey " << under);
        // The compositor's blend of the premultiplied window over the game.
        std::map<uint32_t, int> seen;
        std::vector<std::array<unsigned, 4>> shown;
        for (uint32_t c : px.argb) {
            if (Pixels::a(c) == 0) continue;
            const unsigned rest = 255 - Pixels::a(c);
            const std::array<unsigned, 4> v = {std::min(255u, Pixels::r(c) + rest * under / 255),
                                               std::min(255u, Pixels::g(c) + rest * under / 255),
                                               std::min(255u, Pixels::b(c) + rest * under / 255), Pixels::a(c)};
            shown.push_back(v);
            ++seen[v[3] << 24 | v[0] << 16 | v[1] << 8 | v[2]];
        }
        auto box = seen.begin();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->second > box->second) box = it;
        const uint32_t b = box->first;
        const double lb = luminanceOf(Pixels::r(b), Pixels::g(b), Pixels::b(b));
        double best = 1.0;
        for (const auto& v : shown) {
            if (v[3] < Pixels::a(b)) continue;  // the box's edges
            const double lt = luminanceOf(v[0], v[1], v[2]);
            if (lt > lb) best = std::max(best, (lt + 0.05) / (lb + 0.05));
        }
        EXPECT_GE(best, 4.5) << std::hex << "box " << b;
    }
    XCloseDisplay(cm);

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
}

// No compositing manager owns _NET_WM_CM_S0 on the private display, so the
// overlay's alpha is not blended: the window is cut to what it draws.
TEST_F(OverlayWindowE2E, WithoutACompositorTheWindowIsCutToWhatItDraws) {
    for (const char* renderer : {"0", "1"}) {
        SCOPED_TRACE(std::string("renderer ") + renderer);
        std::string cfg = profile(game.port, std::string("osd_renderer=") + renderer + "\n", 200, 150);
        // The software renderer draws an outline frame (its first stroke has no size yet).
        if (*renderer == '1') cfg.replace(cfg.find("frame=1\n"), 8, "frame=2\nframe_line_width=3\n");
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", cfg);
        Process p = start(s, {"--no-gui"}, std::string("p") + renderer, {"DISPLAY=" + x.name()});
        ASSERT_GT(p.pid, 0);
        Window overlay = 0;
        ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
            << s.log();
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, overlay, &attrs));
        const long windowArea = long(attrs.width) * long(attrs.height);

        // The box's corner at (200, 150) and its rows show; the rest of the
        // screen-sized window does not.
        std::vector<XRectangle> shape;
        auto groupCut = [&] {
            shape = boundingShape(standIn.dpy, overlay);
            return shapeCovers(shape, 202, 152) && !shapeCovers(shape, 5, 5) &&
                   !shapeCovers(shape, attrs.width - 5, attrs.height - 5) && shapeArea(shape) < windowArea / 10;
        };
        ASSERT_TRUE(waitFor(groupCut, 120s)) << s.log() << "rectangles: " << shape.size();
        EXPECT_NE(s.log().find("No compositing manager: the overlay is cut to what it draws"), std::string::npos);

        // The cut follows the drawing: the vehicle page at (600, 100)
        // replaces the group while its key is held.
        ASSERT_TRUE(x.keyDown("v"));
        EXPECT_TRUE(waitFor(
            [&] {
                shape = boundingShape(standIn.dpy, overlay);
                return shapeCovers(shape, 612, 112) && !shapeCovers(shape, 202, 152);
            },
            10s))
            << s.log();
        ASSERT_TRUE(x.keyUp("v"));
        EXPECT_TRUE(waitFor(groupCut, 120s)) << s.log();

        // A compositing manager takes the selection: the whole window shows,
        // blended by it. When it goes, the cut comes back.
        Display* cm = XOpenDisplay(x.name().c_str());
        ASSERT_NE(cm, nullptr);
        Window owner = XCreateSimpleWindow(cm, DefaultRootWindow(cm), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(cm, XInternAtom(cm, "_NET_WM_CM_S0", False), owner, CurrentTime);
        XSync(cm, False);
        EXPECT_TRUE(waitFor(
            [&] {
                shape = boundingShape(standIn.dpy, overlay);
                return shape.size() == 1 && shapeArea(shape) == windowArea;
            },
            10s))
            << s.log();
        XCloseDisplay(cm);
        EXPECT_TRUE(waitFor(groupCut, 120s)) << s.log();

        kill(p.pid, SIGTERM);
        ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
        ASSERT_TRUE(waitFor([&] { return standIn.overlay() == 0; }, 120s));
    }
}

TEST_F(OverlayWindowE2E, SoftwareDirect3DRendererDrawsTheGroupsIntoTheWindow) {
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           profile(game.port, "osd_renderer=1\nosd_gfx_aa=1\n", 200, 150));

    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: OSD: Initialized\n") != std::string::npos; }, 120s))
        << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("INFO: OSD: D3D11 Renderer Enabled\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: FONS: D3D11: Initialized\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
        << s.log();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, overlay, &attrs));
    EXPECT_EQ(attrs.depth, 32);

    // The screenshot shows the box in palette colour 4 with outlined text
    // rows, and nothing outside it.
    Pixels px;
    ASSERT_TRUE(groupBoxDrawn(standIn.dpy, overlay, px)) << s.log();

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
    EXPECT_NE(s.log().find("INFO: OSD: Shutdown complete\n"), std::string::npos) << s.log();
}

TEST_F(OverlayWindowE2E, NormalWindowKeepsADraggedPositionAcrossRestartsAndHardEdgesWithoutAa) {
    const std::string cfgPath = s.bin + "/Profiles/VORKA.cfg";
    testsupport::writeText(cfgPath, profile(game.port, "osd_win_mode=1\nosd_gfx_aa=0\n", 20, 20));

    // Where the window's client area lies on the screen.
    auto origin = [&](Window w, int& ox, int& oy) {
        Window child;
        return XTranslateCoordinates(standIn.dpy, w, DefaultRootWindow(standIn.dpy), 0, 0, &ox, &oy, &child);
    };
    auto run = [&](const std::string& tag, const std::function<void(Window)>& check) {
        Process p = start(s, {"--no-gui"}, tag, {"DISPLAY=" + x.name()});
        ASSERT_GT(p.pid, 0);
        Window w = 0;
        ASSERT_TRUE(waitFor([&] { return (w = standIn.overlay()) != 0 && standIn.viewable(w); }, 120s)) << s.log();
        check(w);
        kill(p.pid, SIGTERM);
        ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
    };

    // First start: no stored place, so 256 x 256 in the middle of the screen.
    run("p1", [&](Window w) {
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, w, &attrs));
        EXPECT_FALSE(attrs.override_redirect);
        EXPECT_EQ(attrs.width, 256);
        EXPECT_EQ(attrs.height, 256);
        int ox = -1, oy = -1;
        ASSERT_TRUE(origin(w, ox, oy));
        EXPECT_EQ(ox, (1280 - 256) / 2);
        EXPECT_EQ(oy, (800 - 256) / 2);

        // The box without anti-aliasing: hard edges.
        auto boxGreen = [](uint32_t c) { return Pixels::g(c) == 0x7A && Pixels::a(c) == 255; };
        Pixels px;
        ASSERT_TRUE(waitFor(
            [&] {
                px = grab(standIn.dpy, w);
                return px.w == 256 && boxGreen(px.at(22, 22));
            },
            20s))
            << s.log();
        EXPECT_EQ(partialAlpha(px), 0);

        // Dragged to the screen's corner.
        ASSERT_TRUE(x.xdotool({"windowmove", std::to_string(w), "0", "0"}));
        ASSERT_TRUE(waitFor([&] { return origin(w, ox, oy) && ox == 0 && oy == 0; }, 60s));
        // A few cycles of the program, which reads the move at its ticks.
        EXPECT_TRUE(waitCycles(game.port, 10)) << s.log();
    });
    const std::string cfg = testsupport::readText(cfgPath);
    EXPECT_NE(cfg.find("osd_win_pos_x=0\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("osd_win_pos_y=0\n"), std::string::npos) << cfg;

    // Second start: where the user left it.
    run("p2", [&](Window w) {
        int ox = -1, oy = -1;
        ASSERT_TRUE(origin(w, ox, oy));
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, 0);
    });
}

// On a display without a window manager (no _NET_ACTIVE_WINDOW, no client
// list) the game holding the input focus is in front: the own window is
// mapped over it and draws its rows, with either renderer. The group has no
// box: its white text carries a dark halo over the game.
TEST(OverlayWindowNoWindowManager, TheOverlayShowsOverTheFocusedGame) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    for (const char* renderer : {"0", "1"}) {
        SCOPED_TRACE(std::string("renderer ") + renderer);
        testsupport::XvfbDisplay x;
        ASSERT_TRUE(x.ok()) << "Xvfb is needed";
        Scratch s{std::string("overlay-no-wm-") + renderer};
        FakeGame game{s, scenarioDir("plane")};
        ASSERT_GT(game.port, 0);
        StandInGame standIn{x.name(), false};
        ASSERT_NE(standIn.win, 0u);
        std::string cfg = profile(game.port, std::string("osd_renderer=") + renderer + "\n", 200, 150);
        cfg.replace(cfg.find("frame=1\n"), 8, "frame=0\n");
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", cfg);
        Process p = start(s, {"--no-gui"}, std::string("p") + renderer, {"DISPLAY=" + x.name()});
        ASSERT_GT(p.pid, 0);
        Window overlay = 0;
        ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 120s))
            << s.log();
        XWindowAttributes attrs;
        ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, overlay, &attrs));
        EXPECT_EQ(attrs.x, 40);  // over the game window
        EXPECT_EQ(attrs.y, 30);
        // Above the game in the stacking order.
        Window rootRet, parent, *children = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(standIn.dpy, DefaultRootWindow(standIn.dpy), &rootRet, &parent, &children, &n));
        int gameAt = -1, overlayAt = -1;
        for (unsigned i = 0; i < n; ++i) {
            if (children[i] == standIn.win) gameAt = int(i);
            if (children[i] == overlay) overlayAt = int(i);
        }
        if (children) XFree(children);
        EXPECT_GT(overlayAt, gameAt);
        // Light text with a dark halo round it, in the group's place.
        int light = 0, dark = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                const Pixels px = grab(standIn.dpy, overlay);
                light = dark = 0;
                for (int yy = 150; yy < 230 && yy < px.h; ++yy)
                    for (int xx = 200; xx < 480 && xx < px.w; ++xx) {
                        const uint32_t c = px.at(xx, yy);
                        if (Pixels::r(c) > 200 && Pixels::g(c) > 200 && Pixels::b(c) > 200) ++light;
                        if (Pixels::a(c) > 230 && Pixels::r(c) < 40 && Pixels::g(c) < 40 && Pixels::b(c) < 40) ++dark;
                    }
                return light > 50 && dark > light / 2;
            },
            20s))
            << light << " light, " << dark << " dark\n" << s.log();
        kill(p.pid, SIGTERM);
        ASSERT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err);
    }
}

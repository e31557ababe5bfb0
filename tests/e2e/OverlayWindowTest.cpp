// The headless program with the own overlay window on a private X display,
// over a stand-in game window, against the stand-in game's telemetry.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "CoreHarness.h"
#include "XvfbDisplay.h"
#include "locale/Locale.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// A client of the private display that plays the game's window: the class
// the program looks for, listed as a client and made the active window.
struct StandInGame {
    Display* dpy = nullptr;
    Window win = 0;

    explicit StandInGame(const std::string& display) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        Window root = DefaultRootWindow(dpy);
        win = XCreateSimpleWindow(dpy, root, 40, 30, 1000, 700, 0, 0, 0x202020);
        XClassHint hint;
        char name[] = "aces", cls[] = "DagorWClass";
        hint.res_name = name;
        hint.res_class = cls;
        XSetClassHint(dpy, win, &hint);
        XSelectInput(dpy, win, ButtonPressMask);
        XMapWindow(dpy, win);
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&win), 1);
        XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&win), 1);
        XSync(dpy, False);
    }
    ~StandInGame() {
        if (dpy) XCloseDisplay(dpy);
    }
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

std::string profile(int port, const std::string& extra, int renderer = 0) {
    // One group with a filled box in palette colour 4 and three rows.
    const std::vector<uint32_t> ids = {17, 18, 19};
    std::string list, sections;
    for (uint32_t id : ids) {
        const std::string& hash = Locale::indicatorHashNames.at(id);
        list += (list.empty() ? "" : "|") + hash;
        sections += "[" + hash + "]\ngroup_id=0\n";
    }
    return "[Settings]\nosd_type=1\nosd_renderer=" + std::to_string(renderer) + "\nosd_gfx_aa=1\nshow_units=1\nwt_server=127.0.0.1:" +
           std::to_string(port) + "\nindicators=" + list + "\n" + extra +
           "[Group0]\nname=Flight\nosd_x=200\nosd_y=150\nframe=1\ncolor=4\n" + sections;
}

}  // namespace

TEST(OverlayWindowE2E, TransparentClickThroughWindowDrawsTheGroupOverTheGame) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok()) << "Xvfb is needed";
    Scratch s("overlay-window");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    StandInGame standIn(x.name());
    ASSERT_NE(standIn.win, 0u);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", profile(game.port, ""));

    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: OSD: Initialized\n") != std::string::npos; }, 30s))
        << s.log();
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 30s))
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
    auto boxColour = [](uint32_t c) {
        return Pixels::a(c) == 255 && Pixels::r(c) == 0x36 && Pixels::g(c) == 0xB3 && Pixels::b(c) == 0x7E;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            px = grab(standIn.dpy, overlay);
            return px.w > 300 && boxColour(px.at(202, 152));
        },
        20s))
        << s.log();
    EXPECT_EQ(Pixels::a(px.at(5, 5)), 0u);
    EXPECT_EQ(Pixels::a(px.at(px.w - 5, px.h - 5)), 0u);
    int light = 0, dark = 0, partial = 0;
    for (int yy = 150; yy < 230 && yy < px.h; ++yy)
        for (int xx = 200; xx < 480 && xx < px.w; ++xx) {
            uint32_t c = px.at(xx, yy);
            if (Pixels::r(c) > 200 && Pixels::g(c) > 200 && Pixels::b(c) > 200) ++light;
            if (Pixels::g(c) < 0x70 && Pixels::a(c) > 200) ++dark;  // outline, darker than the box
            if (Pixels::a(c) > 0 && Pixels::a(c) < 255) ++partial;
        }
    EXPECT_GT(light, 50) << "text rows";
    EXPECT_GT(dark, 0) << "text outline";

    // A click on the overlay reaches the game window below.
    standIn.clicked();
    ASSERT_TRUE(x.xdotool({"mousemove", "300", "400", "click", "1"}));
    EXPECT_TRUE(waitFor([&] { return standIn.clicked(); }, 5s));

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 20s), 0) << testsupport::readText(p.err);
    EXPECT_NE(s.log().find("INFO: OSD: Shutdown complete\n"), std::string::npos) << s.log();
}

TEST(OverlayWindowE2E, SoftwareDirect3DRendererDrawsTheGroupsIntoTheWindow) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok()) << "Xvfb is needed";
    Scratch s("overlay-window-d3d");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    StandInGame standIn(x.name());
    ASSERT_NE(standIn.win, 0u);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", profile(game.port, "", 1));

    Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return s.log().find("INFO: OSD: Initialized\n") != std::string::npos; }, 30s))
        << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("INFO: OSD: D3D11 Renderer Enabled\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: FONS: D3D11: Initialized\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = standIn.overlay()) != 0 && standIn.viewable(overlay); }, 30s))
        << s.log();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(standIn.dpy, overlay, &attrs));
    EXPECT_EQ(attrs.depth, 32);

    // The screenshot shows the box in palette colour 4 with outlined text
    // rows, and nothing outside it.
    Pixels px;
    auto boxColour = [](uint32_t c) {
        return Pixels::a(c) == 255 && Pixels::r(c) == 0x36 && Pixels::g(c) == 0xB3 && Pixels::b(c) == 0x7E;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            px = grab(standIn.dpy, overlay);
            return px.w > 300 && boxColour(px.at(202, 152));
        },
        20s))
        << s.log();
    EXPECT_EQ(Pixels::a(px.at(5, 5)), 0u);
    EXPECT_EQ(Pixels::a(px.at(px.w - 5, px.h - 5)), 0u);
    int light = 0, dark = 0;
    for (int yy = 150; yy < 230 && yy < px.h; ++yy)
        for (int xx = 200; xx < 480 && xx < px.w; ++xx) {
            uint32_t c = px.at(xx, yy);
            if (Pixels::r(c) > 200 && Pixels::g(c) > 200 && Pixels::b(c) > 200) ++light;
            if (Pixels::g(c) < 0x70 && Pixels::a(c) > 200) ++dark;
        }
    EXPECT_GT(light, 50) << "text rows";
    EXPECT_GT(dark, 0) << "text outline";

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 20s), 0) << testsupport::readText(p.err);
    EXPECT_NE(s.log().find("INFO: OSD: Shutdown complete\n"), std::string::npos) << s.log();
}

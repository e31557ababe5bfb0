// The chart window of the real program, opened from the main window on a
// private display with a window manager, while the stand-in game flies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "locale/Locale.h"
#include "CloseBox.h"
#include "GuiHarness.h"
#include "SettingsGuiSession.h"

using namespace guitest;

namespace {

// Client-area spots of the chart window's fixed layout (14 px font).
constexpr int kMenuY = 10;
constexpr int kThemeX = 149;
constexpr int kScreenshotX = 220;
constexpr int kDarkY = 53;
constexpr int kEnableX = 40, kEnableY = 61;
constexpr int kStartX = 30, kStartY = 112;
constexpr int kPlotButtonX = 337, kPlotButtonY = 317;

std::string shotIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("shot-plot-", 0) == 0 && e.path().extension() == ".png") return e.path().string();
    }
    return {};
}

// Pixels of one row of the data tree that differ from its background.
int inkOnRow(TestDisplay& d, unsigned long w, int y) {
    int ox = 0, oy = 0;
    d.origin(w, ox, oy);
    const Rgb bg = d.pixel(ox + 180, oy + y);
    int ink = 0;
    for (int x = 24; x < 150; x += 2) {
        const Rgb p = d.pixel(ox + x, oy + y);
        ink += std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 60;
    }
    return ink;
}

// The screen around a client-area spot of w.
std::vector<Rgb> spot(TestDisplay& d, unsigned long w, int x, int y) {
    int ox = 0, oy = 0;
    d.origin(w, ox, oy);
    return d.area(ox + x - 12, oy + y - 6, 48, 12);
}

// True once the window shows more than one colour: a frame was drawn.
bool drawn(TestDisplay& d, unsigned long w) {
    const std::vector<Rgb> all = d.picture(w);
    return std::any_of(all.begin(), all.end(), [&](const Rgb& c) {
        return c.r != all.front().r || c.g != all.front().g || c.b != all.front().b;
    });
}

bool darkAt(TestDisplay& d, unsigned long w, int x, int y) {
    int ox = 0, oy = 0;
    d.origin(w, ox, oy);
    const Rgb c = d.pixel(ox + x, oy + y);
    return c.r + c.g + c.b < 3 * 100;
}

// Threads of the process whose name starts with `prefix`.
int threadsNamed(pid_t pid, const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        n += testsupport::readText(e.path().string() + "/comm").rfind(prefix, 0) == 0;
    return n;
}

// True while the pointer is over `w` as a click would find it: a frame the
// window manager has not yet taken down after a closed window takes the
// click instead.
bool pointerOver(Display* dpy, unsigned long w) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask) || !child)
        return false;
    // The ancestor of w just below the root: w itself or its frame.
    Window top = w;
    for (;;) {
        Window parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, top, &root, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    return top == child;
}

}  // namespace

TEST(PlotProgram, ChartWindowFromTheMainWindow) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("plot-e2e", VORKA_BINARY);
    // The software GL driver keeps a few blocks of its own until exit.
    testsupport::writeText(p.root + "/lsan.supp", testsupport::readText(p.root + "/lsan.supp") + "leak:libLLVM\n");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    // One displayed indicator, so the logger has a column besides the time.
    const std::string key = Locale::indicatorHashNames.at(17);
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) + "\nindicators=" + key + "\n[Group0]\nname=Flight\nosd_x=100\nosd_y=200\n[" +
                  key + "]\ngroup_id=0\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| In battle", 120s);
    ASSERT_NE(main, 0u) << p.log() << p.err();

    d.click(main, kPlotButtonX, kPlotButtonY);
    unsigned long plot = d.waitWindow("^Plot \\| ", 60s);
    ASSERT_NE(plot, 0u) << p.log();
    EXPECT_TRUE(p.waitLog("INFO: PlotWindow: Initialization complete\n"));
    EXPECT_EQ(d.title(plot), "Plot | <none> | Benchmark mode: disabled");

    // The close box closes it and gives its memory back; the main window's
    // button opens it again.
    EXPECT_EQ(threadsNamed(p.proc.pid, "chart-render"), 1);
    askToClose(d.display(), plot);
    EXPECT_TRUE(waitFor([&] { return d.find("--name", "^Plot \\| ").empty(); }, 60s));
    // Its render thread ends with it.
    EXPECT_TRUE(waitFor([&] { return threadsNamed(p.proc.pid, "chart-render") == 0; }, 60s));
    d.click(main, kPlotButtonX, kPlotButtonY);
    plot = d.waitWindow("^Plot \\| ", 60s);
    ASSERT_NE(plot, 0u) << p.log();
    // The chart takes a click once it has drawn its first frame.
    EXPECT_TRUE(waitFor([&] { return countOf(p.log(), "INFO: PlotWindow: Initialization complete\n") == 2; }));
    EXPECT_TRUE(waitFor([&] { return drawn(d, plot); })) << "the reopened chart draws";

    // "Screenshot" on the menu bar.
    d.click(plot, kScreenshotX, kMenuY);
    std::string shot;
    EXPECT_TRUE(waitFor([&] { return !(shot = shotIn(p.bin + "/Screenshots")).empty(); }, 60s)) << p.log();
    EXPECT_TRUE(p.waitLog("INFO: PlotWindow: Screenshot saved at: " + shot + "\n"));

    // Theme > Dark.
    const std::vector<Rgb> closedMenu = spot(d, plot, kThemeX, kDarkY);
    d.click(plot, kThemeX, kMenuY);
    EXPECT_TRUE(waitFor([&] { return !TestDisplay::samePicture(spot(d, plot, kThemeX, kDarkY), closedMenu); }))
        << "the Theme menu opens";
    d.click(plot, kThemeX, kDarkY);
    EXPECT_TRUE(p.waitLog("INFO: PlotWindow: Selected theme: 1\n")) << p.log();

    // In battle: benchmark mode, then logging, from the chart window; the
    // live data gains its columns under the first group's name.
    EXPECT_TRUE(waitFor([&] { return darkAt(d, plot, 180, 180); })) << "the dark theme is drawn";
    const int before = inkOnRow(d, plot, 180);
    const std::vector<Rgb> startOff = spot(d, plot, kStartX, kStartY);
    d.click(plot, kEnableX, kEnableY);
    EXPECT_TRUE(waitFor([&] { return d.title(plot).find("Benchmark mode: enabled") != std::string::npos; }, 60s))
        << d.title(plot);
    EXPECT_TRUE(waitFor([&] { return !TestDisplay::samePicture(spot(d, plot, kStartX, kStartY), startOff); }))
        << "Start is drawn enabled";
    d.click(plot, kStartX, kStartY);
    EXPECT_TRUE(waitFor([&] { return d.title(plot).find(" | Logging...") != std::string::npos; }, 60s))
        << d.title(plot);
    EXPECT_TRUE(waitFor([&] { return inkOnRow(d, plot, 180) > before + 3; }, 60s));
    // One "Start", one file, however many rows follow.
    auto csvFiles = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.bin + "/Logs", ec))
            if (e.path().extension() == ".csv") out.push_back(e.path().string());
        return out;
    };
    std::vector<std::string> files;
    EXPECT_TRUE(waitFor(
        [&] {
            files = csvFiles();
            if (files.empty()) return false;
            const std::string text = testsupport::readText(files.front());
            return std::count(text.begin(), text.end(), '\n') >= 30;
        },
        120s));
    EXPECT_EQ(csvFiles().size(), 1u) << p.log();

    stopProgram(p);
    EXPECT_TRUE(p.logHas("INFO: PlotWindow: Shutdown complete\n"));
    const std::string cfg = p.config();
    EXPECT_NE(cfg.find("[Plot Window]"), std::string::npos);
    EXPECT_NE(cfg.find("\ntheme=1\n"), std::string::npos) << cfg;
}

// The chart opened and closed over and over beside the overlay window, the
// chat and battle-log windows and a window manager that quits and comes back
// while the chart is made: the program never aborts, and every opening
// shows the chart. Twenty openings by default (two without a window
// manager); VORKA_STRESS_ROUNDS runs more.
TEST(PlotProgram, OpenedAndClosedOverAndOverBesideTheOtherWindows) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("plot-stress", VORKA_BINARY);
    testsupport::writeText(p.root + "/lsan.supp", testsupport::readText(p.root + "/lsan.supp") + "leak:libLLVM\n");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    const std::string key = Locale::indicatorHashNames.at(17);
    p.writeConfig("[Settings]\nosd_type=1\nosd_win_mode=1\nwelcome_banner_is_shown2=1\nauto_update_check=0\n"
                  "wt_server=127.0.0.1:" + std::to_string(game.port) + "\nindicators=" + key +
                  "\n[Group0]\nname=Flight\nosd_x=700\nosd_y=500\n[" + key + "]\ngroup_id=0\n"
                  "[Game Chat]\nopen_at_startup=1\nwin_x=900\nwin_y=40\n"
                  "[Battle Log]\nopen_at_startup=1\nwin_x=900\nwin_y=400\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| In battle");
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ASSERT_NE(d.waitWindow("^Battle log$"), 0u) << p.log();
    ASSERT_TRUE(p.waitLog("INFO: OSD: Initialized\n")) << p.log();
    ASSERT_TRUE(waitFor([&] { return !d.find("--classname", "^vorka-osd$").empty(); }, kHangLimit)) << p.log();
    Display* dpy = d.display();

    const int openings = testsupport::stressRounds(20);
    // Every tenth opening is made with no window manager, which comes back
    // once the chart shows.
    constexpr int kRestartEvery = 10;
    int shown = 0;
    for (int i = 0; i < openings && p.proc.running(); ++i) {
        SCOPED_TRACE(i);
        const bool restart = i % kRestartEvery == kRestartEvery - 1;
        if (restart) d.stopWindowManager();
        // Pointer moves and clicks with no activation, which needs a window manager.
        d.xdo({"mousemove", "--window", std::to_string(main), std::to_string(kPlotButtonX), std::to_string(kPlotButtonY)});
        ASSERT_TRUE(waitFor([&] { return pointerOver(dpy, main); }, kHangLimit)) << "the closed chart's frame stays";
        d.xdo({"click", "1"});
        unsigned long plot = 0;
        ASSERT_TRUE(waitFor([&] { return !p.proc.running() || ((plot = clientNamed(dpy, "Plot | ")) && viewable(dpy, plot)); },
                            kHangLimit))
            << p.log();
        if (!p.proc.running()) break;
        ++shown;
        if (restart) d.startWindowManager();
        askToClose(dpy, plot);
        ASSERT_TRUE(waitFor([&] { return !p.proc.running() || !clientNamed(dpy, "Plot | "); }, kHangLimit)) << p.log();
    }
    ASSERT_TRUE(p.proc.running()) << p.log() << p.err();
    EXPECT_EQ(shown, openings);
    stopProgram(p);
    const std::string log = p.log();
    EXPECT_EQ(log.find("ERROR: SIGNAL"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: PlotWindow: Shutdown complete\n"), std::string::npos);
}

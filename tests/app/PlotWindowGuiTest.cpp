// The chart window as a user sees it: the real window on the display,
// opened and hidden through the main-thread queue, driven with pointer and
// key events sent through the X server (xdotool).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include "TestSupport.h"
#include "IndicatorRuntimes.h"
#include "XvfbDisplay.h"
#include "app/MainThreadCommands.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "plot/Chart.h"
#include "plot/ChartRecord.h"
#include "plot/PlotPorts.h"
#include "plot/PlotWindow.h"
#include "profiles/Config.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

// The state of a CSV file read between frames (plotMutex held).
struct PlotWindowTest {
    static bool csvReadDone() { return plotWindow.csvRead_.active && plotWindow.csvRead_.done; }
    // Nothing left to draw: no frames asked for and nothing moving.
    static bool idle() { return plotWindow.pendingFrames_.load() == 0 && !plotWindow.animating_; }
    static float shownLimit(int axis, int end) { return plotWindow.shownLimits_[axis][end]; }
    // The screenshot folder is found once a run, beneath that run's base folder.
    static void forgetScreenshotFolder() { plotWindow.screenshotFolder_.clear(); }
};

namespace {

namespace fs = std::filesystem;

// Posted from inside a frame, where the render thread holds plotMutex.
std::mutex postedMutex;
std::vector<std::pair<void (*)(void*), void*>> posted;
std::string chooserAnswer;

void testPost(void (*fn)(void*), void* data) {
    std::lock_guard lock(postedMutex);
    posted.emplace_back(fn, data);
}

int testChoose(std::string& path, const std::string&) {
    path = chooserAnswer;
    return path.empty() ? 1 : 0;
}

class PlotGui : public ::testing::Test {
protected:
    // A display of its own: the pointer of a shared one is moved by the GUI
    // tests running beside these.
    void SetUp() override {
        if (!testsupport::processDisplay().ok() || std::system("command -v xdotool >/dev/null 2>&1") != 0 || !glfwInit())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        // Code an earlier test ran may have started GLFW on the display the
        // program was given: it starts again on the private one.
        if (testsupport::processDisplay().name() != DisplayString(glfwGetX11Display())) {
            glfwTerminate();
            ASSERT_TRUE(glfwInit());
        }
        dir_ = testsupport::makeTempDir("plotgui");
        baseDir = dir_;
        logsDir = dir_ + "/Logs";
        fs::create_directories(logsDir);
        logOpenFile((dir_ + "/VORKA.log").c_str());
        *testsettings::write() = Settings{};
        initMainThreadQueue();
        savedPorts_ = plotPorts;
        {
            // Each test starts from the stored defaults: no layouts, place or
            // theme left by the one before.
            std::lock_guard lock(plotMutex);
            savedRecord_ = chartRecord();
            chartRecord() = ChartRecord{};
        }
        PlotWindow::setFilePickPost(testPost);
        plotPorts.chooseCsvLog = testChoose;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        PlotWindow::shutdown();
        // The loaded logs and the layout's changed mark outlive the window,
        // as they do in a run.
        {
            std::lock_guard lock(plotMutex);
            plotWindow.logs.clear();
            plotWindow.profileModified = false;
            PlotWindowTest::forgetScreenshotFolder();
            chartRecord() = savedRecord_;
        }
        PlotWindow::setFilePickPost(nullptr);
        plotPorts = savedPorts_;
        // GLFW stays initialised: terminating unloads the GL driver, whose
        // own allocations then read as leaks of an unknown module.
        logCloseFile();
        benchmarkLog = BenchmarkLog{};
        appState.benchmarkMode = false;
        appState.loggingEnabled = false;
        appState.vehicleActive = false;
        fs::remove_all(dir_);
    }

    std::string log() const { return testsupport::readText(dir_ + "/VORKA.log"); }


    // The main thread's share: window events, the file chooser, the queue.
    // Given a state to wait for, the bound is wide for a loaded machine (it
    // costs nothing when the state comes early).
    bool pump(double seconds, const std::function<bool()>& until) {
        const double end = glfwGetTime() + (until ? std::max(seconds, 60.0) : seconds);
        while (glfwGetTime() < end) {
            glfwPollEvents();
            std::vector<std::pair<void (*)(void*), void*>> calls;
            {
                std::lock_guard lock(postedMutex);
                calls.swap(posted);
            }
            for (auto& [fn, data] : calls) fn(data);
            mainThreadQueue.drain();
            if (until && until()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return until ? until() : true;
    }
    template <class Fn>
    auto inPlot(Fn&& fn) {
        std::lock_guard lock(plotMutex);
        return fn();
    }
    int frameCount() {
        return inPlot([] { return plotWindow.imguiContext ? plotWindow.imguiContext->FrameCount : 0; });
    }
    // Asks for frames until n more have been drawn.
    void frames(int n) {
        const int target = frameCount() + n;
        pump(5.0, [&] {
            PlotWindow::requestFrames();
            return frameCount() >= target;
        });
    }

    bool viewable() {
        if (!PlotWindow::created()) return false;
        XWindowAttributes a{};
        Display* dpy = glfwGetX11Display();
        return XGetWindowAttributes(dpy, glfwGetX11Window(plotWindow.window), &a) && a.map_state == IsViewable;
    }
    // The title as the window manager shows it (UTF-8).
    std::string utf8Title() {
        Display* dpy = glfwGetX11Display();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy, glfwGetX11Window(plotWindow.window), XInternAtom(dpy, "_NET_WM_NAME", False), 0,
                               256, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }
    std::string windowTitle() {
        char* name = nullptr;
        std::string out;
        if (XFetchName(glfwGetX11Display(), glfwGetX11Window(plotWindow.window), &name) && name) {
            out = name;
            XFree(name);
        }
        return out;
    }

    // Runs xdotool while the main thread keeps handling window events, so
    // each event reaches the window when it is sent.
    void xdo(const std::string& args) {
        std::atomic<bool> done{false};
        int rc = -1;
        std::thread run([&] {
            rc = std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
            done = true;
        });
        pump(10.0, [&] { return done.load(); });
        run.join();
        ASSERT_EQ(rc, 0) << args;
    }
    void moveTo(ImVec2 client) {
        int wx = 0, wy = 0;
        glfwGetWindowPos(plotWindow.window, &wx, &wy);
        xdo("mousemove " + std::to_string(wx + static_cast<int>(client.x)) + " " +
            std::to_string(wy + static_cast<int>(client.y)));
        frames(2);
    }
    void click(ImVec2 at) {
        moveTo(at);
        xdo("click 1");
        frames(3);
    }
    void drag(ImVec2 from, ImVec2 to) {
        moveTo(from);
        xdo("mousedown 1");
        frames(2);
        for (int i = 1; i <= 6; ++i)
            moveTo(ImVec2(from.x + (to.x - from.x) * i / 6.0f, from.y + (to.y - from.y) * i / 6.0f));
        frames(2);
        xdo("mouseup 1");
        frames(3);
    }

    ImGuiWindow* findWindow(const char* part) {
        for (ImGuiWindow* w : plotWindow.imguiContext->Windows) {
            if (w->WasActive && std::strstr(w->Name, part)) return w;
        }
        return nullptr;
    }
    // Walks the pointer along a line until the item with this id is hovered.
    bool probe(ImGuiID id, ImVec2 from, ImVec2 to, float step, ImVec2& at) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const int n = std::max(1, static_cast<int>(std::sqrt(dx * dx + dy * dy) / step));
        for (int i = 0; i <= n; ++i) {
            const ImVec2 p(from.x + dx * i / n, from.y + dy * i / n);
            moveTo(p);
            if (inPlot([&] { return plotWindow.imguiContext->HoveredIdPreviousFrame == id ||
                                    plotWindow.imguiContext->HoveredId == id; })) {
                at = p;
                return true;
            }
        }
        return false;
    }
    ImGuiID menuBarId(const char* label) {
        return inPlot([&] {
            ImGuiWindow* w = findWindow("Plot");
            return ImHashStr(label, 0, ImHashStr("##menubar", 0, w->ID));
        });
    }
    // A menu-bar entry, found along the bar.
    ImVec2 barItem(const char* label) {
        ImVec2 at;
        EXPECT_TRUE(probe(menuBarId(label), ImVec2(6, 10), ImVec2(420, 10), 12.0f, at)) << label;
        return at;
    }
    // An item of the open menu or popup window `win`, found down its left side.
    ImVec2 itemIn(const char* win, const std::function<ImGuiID(ImGuiWindow*)>& idOf) {
        ImVec2 from, to;
        ImGuiID id = 0;
        inPlot([&] {
            ImGuiWindow* w = nullptr;
            if (std::strcmp(win, "#menu") == 0) {
                auto& stack = plotWindow.imguiContext->OpenPopupStack;
                w = stack.empty() ? nullptr : stack.back().Window;
            } else {
                w = findWindow(win);
            }
            if (!w) return 0;
            id = idOf(w);
            from = ImVec2(w->Pos.x + 20, w->Pos.y + 2);
            to = ImVec2(w->Pos.x + 20, w->Pos.y + std::min(w->Size.y, 400.0f));
            return 0;
        });
        ImVec2 at;
        EXPECT_TRUE(id != 0 && probe(id, from, to, 7.0f, at)) << win;
        return at;
    }
    static std::function<ImGuiID(ImGuiWindow*)> label(const char* text) {
        return [text](ImGuiWindow* w) { return ImHashStr(text, 0, w->ID); };
    }
    // A column of the data tree.
    ImVec2 column(int source, int index, const char* name) {
        return itemIn("TOP_DND", [=](ImGuiWindow* w) {
            const ImGuiID s = ImHashData(&source, sizeof source, w->ID);
            const ImGuiID node = ImHashStr("source", 0, s);
            const ImGuiID k = ImHashData(&index, sizeof index, node);
            return ImHashStr(name, 0, k);
        });
    }
    ImVec2 axisCenter(chart::Axis axis) {
        return inPlot([&] {
            ImVec2 a, b;
            chart::lastAxisRect(axis, a, b);
            return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        });
    }
    std::string waitForShot() {
        std::string found;
        pump(5.0, [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir_ + "/Screenshots", ec)) found = e.path().string();
            return !found.empty() && inPlot([] { return plotWindow.toastSeconds > 0.0f; });
        });
        return found;
    }

    std::string dir_;
    PlotPorts savedPorts_;
    ChartRecord savedRecord_;
};

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    bool near(int x, int y, ImU32 c, int tol = 40) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        return std::abs(p[0] - static_cast<int>(c & 0xFF)) < tol && std::abs(p[1] - static_cast<int>((c >> 8) & 0xFF)) < tol &&
               std::abs(p[2] - static_cast<int>((c >> 16) & 0xFF)) < tol;
    }
    int count(ImU32 c) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += near(x, y, c, 12);
        return n;
    }
};

Image loadPng(const std::string& path) {
    Image img;
    int comp = 0;
    unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &comp, 3);
    if (data) {
        img.px.assign(data, data + static_cast<size_t>(img.w) * img.h * 3);
        stbi_image_free(data);
    }
    return img;
}

TEST_F(PlotGui, UserFlow) {
    // Opens through the queue, once, with its title.
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(10.0, [&] { return PlotWindow::created() && viewable(); }));
    EXPECT_NE(log().find("INFO: PlotWindow: Initialization complete\n"), std::string::npos);
    EXPECT_TRUE(appState.plotWindowOpen.load());
    {
        // The program's icon on the window.
        Display* dpy = glfwGetX11Display();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, glfwGetX11Window(plotWindow.window), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 2,
                           False, AnyPropertyType, &type, &format, &count, &after, &data);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[0], 32u);
        XFree(data);
    }
    EXPECT_TRUE(pump(5.0, [&] { return windowTitle() == "Plot | <none> | Benchmark mode: disabled"; }))
        << windowTitle();

    // Hides and shows again through the queue, with a new render thread.
    mainThreadQueue.post(HidePlotWindow);
    ASSERT_TRUE(pump(5.0, [&] { return !viewable(); }));
    EXPECT_FALSE(appState.plotWindowOpen.load());
    EXPECT_FALSE(PlotWindow::created()) << "closed, the window and its GUI state are freed";
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(5.0, [&] { return viewable(); }));
    glfwFocusWindow(plotWindow.window);
    frames(5);

    // Data > Load CSV > Pick (answered by the chooser) > OK.
    chooserAnswer = std::string(VORKA_FIXTURES_DIR) + "/plot/flight2.csv";
    click(barItem("###Data"));
    click(itemIn("#menu", label("###LoadCSVData")));
    click(itemIn("Load CSV file", label("###open_button")));
    frames(3);
    click(itemIn("Load CSV file", label("###ok_button")));
    ASSERT_TRUE(pump(3.0, [&] { return inPlot([] { return plotWindow.logs.size() == 1; }); }));
    EXPECT_EQ(inPlot([] { return plotWindow.logs[0].name; }), "flight2");
    EXPECT_NE(log().find("INFO: PlotWindow: Added CSV Data: flight2\n"), std::string::npos);

    // "Time, s" onto the X axis, "TAS, km/h" onto the Y axis.
    frames(3);
    drag(column(1, 0, "Time, s"), axisCenter(chart::AxisX));
    drag(column(1, 1, "TAS, km/h"), axisCenter(chart::AxisY));
    const PlotProfile working = inPlot([] { return *plotWindow.currentProfile; });
    EXPECT_EQ(working.x_selected_data, "Time, s");
    EXPECT_EQ(working.x_selected_data_group, "flight2");
    ASSERT_EQ(working.y_selected.size(), 1u);
    EXPECT_EQ(working.y_selected[0].data, "TAS, km/h");

    // Screenshot: an upright picture with the line and its legend entry.
    click(barItem("###Screenshot"));
    const std::string shot = waitForShot();
    ASSERT_FALSE(shot.empty());
    EXPECT_NE(shot.find("/Screenshots/shot-plot-"), std::string::npos);
    EXPECT_NE(inPlot([] { return plotWindow.toastText; }).find("Saved at: "), std::string::npos);
    ImVec2 plotMin, plotMax;
    inPlot([&] { chart::lastPlotRect(plotMin, plotMax); return 0; });
    const float capX = inPlot([] { return plotWindow.captureRect[0]; });
    const float capY = inPlot([] { return plotWindow.captureRect[1]; });
    const ImU32 lineColor = chart::colormapColor(0, 0);
    Image light = loadPng(shot);
    ASSERT_GT(light.w, 100);
    // The legend's swatch sits at the chart's top-left corner.
    EXPECT_TRUE(light.near(static_cast<int>(plotMin.x - capX) + 22, static_cast<int>(plotMin.y - capY) + 22, lineColor));
    EXPECT_GT(light.count(lineColor), 300) << "the line itself";
    const ImU32 lightBg = light.near(static_cast<int>(plotMax.x - capX) - 30, static_cast<int>(plotMax.y - capY) - 5,
                                     IM_COL32(240, 240, 240, 255), 30);
    EXPECT_TRUE(lightBg);

    // Theme > Dark darkens the chart.
    fs::remove(shot);
    click(barItem("###Theme"));
    click(itemIn("#menu", label("###Dark")));
    EXPECT_EQ(chartRecord().theme, 1);
    click(barItem("###Screenshot"));
    const Image dark = loadPng(waitForShot());
    EXPECT_TRUE(dark.near(static_cast<int>(plotMax.x - capX) - 30, static_cast<int>(plotMax.y - capY) - 5,
                          IM_COL32(32, 32, 32, 255), 20));

    // Profiles > Save as "Speed".
    click(barItem("###Profiles"));
    click(itemIn("#menu", label("###SaveProfile")));
    click(itemIn("Save profile", label("###save_profile_input")));
    // Ctrl+A selects the proposed name; keys are held over frames because
    // the window reads key state once per frame.
    xdo("keydown Control_L");
    frames(3);
    xdo("keydown a");
    frames(3);
    xdo("keyup a");
    xdo("keyup Control_L");
    frames(3);
    xdo("type Speed");
    frames(3);
    click(itemIn("Save profile", label("###save_profile_ok")));
    EXPECT_EQ(chartRecord().current_profile, 1);
    ASSERT_EQ(chartRecord().plot_profiles.size(), 2u);
    EXPECT_EQ(chartRecord().plot_profiles[1].name, "Speed");
    EXPECT_TRUE(pump(3.0, [&] { return windowTitle() == "Plot | Speed | Benchmark mode: disabled"; }))
        << windowTitle();

    // A legend entry dragged back onto the data tree takes the line off. The
    // screenshot's notice lies over the legend until it has gone.
    EXPECT_TRUE(pump(15.0, [&] { return inPlot([] { return plotWindow.toastSeconds <= 0.0f; }); }));
    frames(2);
    const ImVec2 tree = inPlot([&] {
        ImGuiWindow* w = findWindow("TOP_DND");
        return ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y - 20.0f);
    });
    drag(ImVec2(plotMin.x + 35.0f, plotMin.y + 22.0f), tree);
    EXPECT_TRUE(inPlot([] { return plotWindow.currentProfile->y_selected.empty(); }));
    EXPECT_EQ(inPlot([] { return plotWindow.currentProfile->x_selected_data; }), "Time, s");

    // In a vehicle: benchmark mode and logging from the window; the live node grows.
    appState.vehicleActive = true;
    frames(3);
    click(itemIn("BenchMode", label("###Enable")));
    ASSERT_TRUE(pump(3.0, [] { return appState.benchmarkMode.load(); }));
    frames(3);
    click(itemIn("BenchMode", label("###Start")));
    ASSERT_TRUE(pump(3.0, [] { return appState.loggingEnabled.load(); }));
    {
        Indicator& ind = indicatorSet().liveIndicators[7] = Indicator("key", 0, 1, nullptr, nullptr);
        ind.name = "Speed";
        ind.in_log = 1;
        IndicatorRuntime& rt = testrt::restart(7);
        rt.available = 1;
        rt.value_count = 1;
        rt.texts.resize(1, 16);
        std::snprintf(rt.texts[0].text, 16, "%s", "250");
        rt.values[0] = 250.0f;
        indicatorSet().displayOrder = {7};
        testsettings::write()->logging_interval = 10;
        for (int i = 0; i < 3; ++i) Logging::writeCsv();
    }
    EXPECT_TRUE(pump(3.0, [&] { return windowTitle().find("enabled | Logging...") != std::string::npos; }))
        << windowTitle();
    frames(3);
    {
        ASSERT_EQ(benchmarkLog.columns.size(), 2u);
        // Named by the loaded texts when a language is loaded, else by the indicator.
        const std::string live = benchmarkLog.columns[1].name;
        column(0, 1, live.c_str());
        EXPECT_EQ(benchmarkLog.columns[1].values.size(), 3u);
        Logging::writeCsv();
        EXPECT_EQ(benchmarkLog.columns[1].values.size(), 4u);
        indicatorSet().displayOrder.clear();
        indicatorSet().liveIndicators.erase(7);
    }

    // After exit the saved layout is in the configuration.
    PlotWindow::shutdown();
    EXPECT_NE(log().find("INFO: PlotWindow: Shutdown complete\n"), std::string::npos);
    const std::string cfg = dir_ + "/VORKA.cfg";
    ASSERT_TRUE(writeCfg(cfg.c_str(), false));
    const std::string text = testsupport::readText(cfg);
    EXPECT_NE(text.find("[PlotProfile1]\nname=Speed\n"), std::string::npos);
    EXPECT_NE(text.find("current_profile=1\n"), std::string::npos);
}

TEST_F(PlotGui, AxisFieldsShowTheFittedRangeAndLeavingBenchmarkModeAsks) {
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(10.0, [&] { return PlotWindow::created() && viewable(); }));
    glfwFocusWindow(plotWindow.window);
    frames(5);
    chooserAnswer = std::string(VORKA_FIXTURES_DIR) + "/plot/flight2.csv";
    click(barItem("###Data"));
    click(itemIn("#menu", label("###LoadCSVData")));
    click(itemIn("Load CSV file", label("###open_button")));
    frames(3);
    click(itemIn("Load CSV file", label("###ok_button")));
    ASSERT_TRUE(pump(3.0, [&] { return inPlot([] { return plotWindow.logs.size() == 1; }); }));
    frames(3);
    drag(column(1, 0, "Time, s"), axisCenter(chart::AxisX));
    drag(column(1, 1, "TAS, km/h"), axisCenter(chart::AxisY));
    frames(3);

    // Auto-fit: the fields read the fitted range (the log's 0 to 29.5 s);
    // the stored limits stay as they were.
    const PlotProfile before = inPlot([] { return *plotWindow.currentProfile; });
    ASSERT_TRUE(before.x_auto_fit_axis);
    EXPECT_FLOAT_EQ(inPlot([] { return PlotWindowTest::shownLimit(0, 0); }), 0.0f);
    EXPECT_FLOAT_EQ(inPlot([] { return PlotWindowTest::shownLimit(0, 1); }), 29.5f);
    EXPECT_GE(inPlot([] { return PlotWindowTest::shownLimit(1, 1); }), 300.0f) << "Y too";
    EXPECT_EQ(inPlot([] { return plotWindow.currentProfile->x_limit_max; }), before.x_limit_max);

    // Leaving benchmark mode with a chart asks first; "No" keeps mode and curve.
    appState.vehicleActive = true;
    frames(3);
    const ImVec2 enable = itemIn("BenchMode", label("###Enable"));
    click(enable);
    ASSERT_TRUE(pump(3.0, [] { return appState.benchmarkMode.load(); }));
    frames(3);
    const ImGuiID disableId = inPlot([&] { return ImHashStr("###Disable", 0, findWindow("BenchMode")->ID); });
    for (const char* answer : {"###No", "###Yes"}) {
        SCOPED_TRACE(answer);
        ImVec2 disable;
        ASSERT_TRUE(probe(disableId, enable, ImVec2(enable.x + 180.0f, enable.y), 6.0f, disable));
        click(disable);
        EXPECT_TRUE(inPlot([&] { return findWindow("Are You Sure") != nullptr; }));
        pump(0.5, nullptr);
        EXPECT_TRUE(appState.benchmarkMode.load()) << "nothing changes before the answer";
        // "No" stands on the line of "Yes", right of it.
        const bool yes = std::strcmp(answer, "###Yes") == 0;
        ImVec2 at = itemIn("Are You Sure", label("###Yes"));
        if (!yes) {
            const ImGuiID no = inPlot([&] { return ImHashStr("###No", 0, findWindow("Are You Sure")->ID); });
            ASSERT_TRUE(probe(no, at, ImVec2(at.x + 200.0f, at.y), 6.0f, at));
        }
        click(at);
        EXPECT_TRUE(pump(3.0, [&] { return appState.benchmarkMode.load() != yes; }));
        frames(3);
        if (!yes) {
            EXPECT_EQ(inPlot([] { return plotWindow.currentProfile->y_selected.size(); }), 1u);
        }
    }

    // The title follows the built-in language.
    auto language = [](int32_t l) {
        testsettings::write()->language = l;
    };
    language(1);
    EXPECT_TRUE(pump(5.0, [&] {
        PlotWindow::requestFrames();
        return utf8Title().rfind("График | ", 0) == 0;
    })) << utf8Title();
    language(0);
    EXPECT_TRUE(pump(5.0, [&] {
        PlotWindow::requestFrames();
        return windowTitle().rfind("Plot | ", 0) == 0;
    })) << windowTitle();
}

TEST_F(PlotGui, ALargeCsvIsReadWithoutHoldingTheGlobalLock) {
    // About 40 MiB: seconds of reading, which must not keep the program's
    // other threads (and so its main window) waiting.
    const std::string path = logsDir + "/big.csv";
    size_t rows = 0;
    {
        std::string text = "\"Time, s\",TAS,Alt\r\n";
        text.reserve(41u << 20);
        char row[64];
        while (text.size() < (40u << 20)) {
            const int n = std::snprintf(row, sizeof row, "%zu.%03zu,%zu,%zu\r\n", rows / 20, rows % 1000,
                                        rows % 900, rows % 7000);
            text.append(row, static_cast<size_t>(n));
            ++rows;
        }
        testsupport::writeText(path, text);
    }
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(10.0, [&] { return PlotWindow::created() && viewable(); }));
    glfwFocusWindow(plotWindow.window);
    frames(5);
    const size_t before = inPlot([] { return plotWindow.logs.size(); });
    chooserAnswer = path;
    click(barItem("###Data"));
    click(itemIn("#menu", label("###LoadCSVData")));
    click(itemIn("Load CSV file", label("###open_button")));
    frames(3);
    moveTo(itemIn("Load CSV file", label("###ok_button")));
    xdo("click 1");
    ASSERT_TRUE(pump(30.0, [&] { return log().find("loadCSV: Start loading the file: " + path) != std::string::npos; }));

    // The lock is free while the file is read (seconds of work), and the
    // read ends while this thread holds it; the chart takes the log in under
    // its own lock, so it may be taken in at once.
    {
        std::lock_guard global(globalMutex);
        EXPECT_FALSE(inPlot([] { return PlotWindowTest::csvReadDone(); })) << "the lock came free only after the read";
        EXPECT_TRUE(pump(120.0, [&] {
            return inPlot([] { return PlotWindowTest::csvReadDone(); }) ||
                   inPlot([] { return plotWindow.logs.size(); }) == before + 1;
        }));
    }
    ASSERT_TRUE(pump(30.0, [&] { return inPlot([] { return plotWindow.logs.size(); }) == before + 1; }));
    const LogData data = inPlot([] { return plotWindow.logs.back(); });
    EXPECT_EQ(data.name, "big");
    ASSERT_EQ(data.columns.size(), 3u);
    EXPECT_EQ(data.columns[0].name, "Time, s");
    for (const auto& column : data.columns) EXPECT_EQ(column.values.size(), rows);
    EXPECT_NE(log().find("INFO: PlotWindow: Added CSV Data: big\n"), std::string::npos);
    // The dialog closed: a new load request opens it again with its fields enabled.
    frames(3);
    EXPECT_TRUE(inPlot([] { return plotWindow.imguiContext->OpenPopupStack.empty(); }));
}

}  // namespace

namespace {

TEST_F(PlotGui, DrawsOnlyWhenSomethingChanges) {
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(10.0, [&] { return PlotWindow::created() && viewable(); }));
    xdo("mousemove 2 2");  // off the window: nothing hovered
    auto settle = [&] { return pump(30.0, [&] { return inPlot([] { return PlotWindowTest::idle(); }); }); };
    // Frames drawn while the main thread handles window events for a while
    // and nothing else happens.
    auto framesWhileIdle = [&] {
        const int before = frameCount();
        pump(2.0, nullptr);
        return frameCount() - before;
    };
    auto drawnAfter = [&](const std::function<void()>& change) {
        const int before = frameCount();
        change();
        return pump(10.0, [&] { return frameCount() > before; });
    };

    ASSERT_TRUE(settle());
    EXPECT_LE(framesWhileIdle(), 3) << "an idle window is not redrawn";

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"live data column", [] {
             benchmarkLog.columns.push_back(LogColumn{"Time, s", {0.0f}});
         }},
        {"live data row", [] {
             benchmarkLog.columns.back().values.push_back(0.05f);
         }},
        {"benchmark mode", [] { appState.benchmarkMode = true; }},
        {"pointer moved over the window", [&] {
             int wx = 0, wy = 0;
             glfwGetWindowPos(plotWindow.window, &wx, &wy);
             xdo("mousemove " + std::to_string(wx + 300) + " " + std::to_string(wy + 300));
         }},
        {"window resized", [] { glfwSetWindowSize(plotWindow.window, 1000, 650); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(drawnAfter(c.change));
        ASSERT_TRUE(settle());
        EXPECT_LE(framesWhileIdle(), 3);
    }

    // Closing frees the window; loaded logs stay for the next opening.
    const size_t logs = inPlot([] {
        plotWindow.logs.push_back(LogData{});
        plotWindow.logs.back().name = "kept";
        return plotWindow.logs.size();
    });
    mainThreadQueue.post(HidePlotWindow);
    ASSERT_TRUE(pump(5.0, [&] { return !PlotWindow::created(); }));
    EXPECT_EQ(inPlot([] { return plotWindow.imguiContext; }), nullptr);
    mainThreadQueue.post(OpenPlotWindow);
    ASSERT_TRUE(pump(10.0, [&] { return viewable(); }));
    EXPECT_EQ(inPlot([] { return plotWindow.logs.size(); }), logs);
    EXPECT_TRUE(pump(10.0, [&] { return frameCount() > 0; }));
}

}  // namespace

// Chart window lifecycle: creation, show and hide, the render thread, title
// and theme requests, shutdown.
#include "plot/PlotWindow.h"

#include <algorithm>
#include <exception>
#include <malloc.h>
#include <pthread.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image.h>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/Util.h"
#include "platform/Fonts.h"
#include "platform/GLDrivers.h"
#include "platform/X11Errors.h"
#include "plot/PlotContexts.h"
#include "plot/PlotPorts.h"
#include "plot/PlotProfiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "plot/PlotTexts.h"

Mutex<LockRank::Plot> plotMutex;

ChartRecord& chartRecord() {
    static ChartRecord record;
    return record;
}
PlotWindow plotWindow;

namespace {

// Show and hide wait this long at most for the window system's answer.
constexpr double kEventWaitSeconds = 0.25;
// Frames drawn after each request: the GUI settles over a few frames after
// an event (hover, popups opening, layout).
constexpr int kSettleFrames = 3;
// Frame period while something is drawn, and how often an idle render
// thread looks for new data.
constexpr int kFrameMs = 15;
constexpr int kIdleCheckMs = 100;

void awakePost(void (*fn)(void*), void* data) { Fl::awake(fn, data); }

PlotWindow::PostFn postHook = awakePost;

bool pointOnScreen(int x, int y) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode && x >= mx && y >= my && x < mx + mode->width && y < my + mode->height) return true;
    }
    return false;
}

void screenSize(int& width, int& height) {
    width = static_cast<int>(appState.screenWidth);
    height = static_cast<int>(appState.screenHeight);
    if (width > 0 && height > 0) return;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
            width = mode->width;
            height = mode->height;
        }
    }
}

// The program's icon, the one the main window shows.
void setIcon(GLFWwindow* window) {
    const Resource* res = findResource("icons/vorka.png");
    if (!res) return;
    GLFWimage image{};
    int channels = 0;
    image.pixels = stbi_load_from_memory(res->data, static_cast<int>(res->size), &image.width, &image.height,
                                         &channels, 4);
    if (!image.pixels) return;
    glfwSetWindowIcon(window, 1, &image);
    stbi_image_free(image.pixels);
}

void loadFont() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    static const ImWchar ranges[] = {0x0001, 0xFFFF, 0};
    for (const char* name : {"Noto Mono", "DejaVu Sans Mono", "Liberation Mono"}) {
        const std::string path = Win32::findFontFile(name);
        if (!path.empty() && io.Fonts->AddFontFromFileTTF(path.c_str(), 14.0f, nullptr, ranges)) return;
    }
    logPrintf("WARNING: PlotWindow: No monospace font found, using the built-in one\n");
    io.Fonts->AddFontDefault();
}

// Takes the toolkit's paste answer; never shown.
class PasteReceiver : public Fl_Widget {
public:
    PasteReceiver() : Fl_Widget(0, 0, 0, 0) {}
    void draw() override {}
    int handle(int event) override {
        if (event != FL_PASTE) return 0;
        PlotWindow::pasted(Fl::event_text(), Fl::event_length());
        return 1;
    }
};

}  // namespace

void PlotWindow::setFilePickPost(PostFn post) { postHook = post ? post : awakePost; }

bool PlotWindow::created() {
    std::lock_guard lock(plotMutex);
    return plotWindow.window != nullptr;
}

bool PlotWindow::init() {
    {
        const Hold<LockRank::Plot> hold(plotMutex);
        PlotWindow& pw = plotWindow;
        if (pw.window) {
            if (pw.shown) glfwFocusWindow(pw.window);
            return true;
        }
        if (!pw.makeWindow(hold)) return false;
    }
    // The window's events take plotMutex: they are taken with it let go (no
    // render thread runs before show()).
    GLFWwindow* window = plotWindow.window;
    glfwPollEvents();
    plotctx::readWindowState(window);
    glfwMakeContextCurrent(nullptr);
    logPrintf("INFO: PlotWindow: Initialization complete\n");
    return true;
}

bool PlotWindow::makeWindow(Held<LockRank::Plot> held) {
    PlotWindow& pw = plotWindow;
    glfwDefaultWindowHints();
    // Only the OpenGL renderer exists for this window here.
    pw.renderer = 0;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(1280, 720, "Plot", nullptr, nullptr);
    if (!window) {
        logPrintf("ERROR: PlotWindow: Failed to created window.\n");
        return false;
    }
    glfwSetWindowSizeLimits(window, 600, 400, GLFW_DONT_CARE, GLFW_DONT_CARE);
    setIcon(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
#if defined(__SANITIZE_ADDRESS__)
    pinLoadedGlDrivers();
#endif

    ChartRecord& ws = chartRecord();
    // A place never stored is centred without a note: it is not off screen.
    const bool unset = ws.win_x == -1 && ws.win_y == -1;
    if (unset || !pointOnScreen(ws.win_x, ws.win_y)) {
        int sw = 0, sh = 0;
        screenSize(sw, sh);
        ws.win_x = (sw - ws.win_w) / 2;
        ws.win_y = (sh - ws.win_h) / 2;
        if (!unset)
            logPrintf("INFO: PlotWindow: Position is offscreen: %d %d: Reset Window Position\n", ws.win_x, ws.win_y);
    }
    if (ws.win_x != -1) glfwSetWindowPos(window, ws.win_x, ws.win_y);
    if (ws.win_w != -1 && ws.win_h != -1) glfwSetWindowSize(window, ws.win_w, ws.win_h);

    // A window made again after a close keeps the working layout and theme.
    if (!pw.prepared_) plotprofiles::prepareWorking(ws);
    pw.applyProfile = true;
    pw.dataChanged = true;
    pw.currentProfile = &ws.plot_profiles[0];

    IMGUI_CHECKVERSION();
    pw.imguiContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(pw.imguiContext);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;

    if (!pw.prepared_ || (ws.theme != 0 && ws.theme != 1)) {
        const int32_t programTheme = settings().theme;
        ws.theme = (programTheme == 3 || programTheme == 4) ? 1 : 0;
    }
    pw.prepared_ = true;
    pw.applyThemeColors(ws.theme);
    logPrintf("INFO: PlotWindow: Selected theme: %d\n", ws.theme);
    loadFont();

    ImGui_ImplGlfw_InitForOpenGL(window, false);
    io.GetClipboardTextFn = PlotWindow::clipboardText;
    io.SetClipboardTextFn = PlotWindow::setClipboardText;
    io.ClipboardUserData = nullptr;
    plotctx::registerWindow(held, window, pw.imguiContext);
    plotctx::installCallbacks(window);
    ImGui_ImplOpenGL3_Init("#version 150");

    pw.window = window;
    return true;
}

void PlotWindow::reapThreads(bool wait) {
    auto& list = plotWindow.threads_;
    for (auto it = list.begin(); it != list.end();) {
        if (wait || it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void PlotWindow::show() {
    PlotWindow& pw = plotWindow;
    {
        const Hold<LockRank::Plot> hold(plotMutex);
        if (!pw.window || pw.shown) return;
        if (chartRecord().win_maximized != 0) glfwMaximizeWindow(pw.window);
        glfwSetWindowShouldClose(pw.window, GLFW_FALSE);
        glfwShowWindow(pw.window);
    }
    // The window's events take plotMutex: they are taken with it let go, and
    // before the render thread starts. A connection lost while two threads
    // use it leaves the waiting one blocked for good.
    glfwWaitEventsTimeout(kEventWaitSeconds);
    glfwPollEvents();
    plotctx::readWindowState(pw.window);
    plotctx::clearCloseRequest(pw.window);
    {
        const Hold<LockRank::Plot> hold(plotMutex);
        // A thread that has not finished yet ends on its own: its generation is
        // stale. It is joined later, never here under the locks.
        reapThreads(false);
        pw.running = true;
        const uint32_t generation = ++pw.generation_;
        auto done = std::make_shared<std::atomic<bool>>(false);
        pw.threads_.push_back(RenderThread{std::thread(renderLoop, generation, done), done});
        pw.shown = true;
        pw.stamp_ = DataStamp{};
    }
    requestFrames();
}

void PlotWindow::setLiveGroupNames(const std::vector<std::string>& names) {
    {
        std::lock_guard lock(plotMutex);
        if (plotWindow.liveGroups == names) return;
        plotWindow.liveGroups = names;
    }
    requestFrames();
}

std::vector<std::string> PlotWindow::liveGroupNames() {
    std::lock_guard lock(plotMutex);
    return plotWindow.liveGroups;
}

void PlotWindow::requestFrames() {
    PlotWindow& pw = plotWindow;
    int pending = pw.pendingFrames_.load();
    while (pending < kSettleFrames && !pw.pendingFrames_.compare_exchange_weak(pending, kSettleFrames)) {
    }
    std::lock_guard lock(pw.wakeMutex_);
    pw.wakeCv_.notify_all();
}

void PlotWindow::waitForRequest(int ms) {
    std::unique_lock lock(wakeMutex_);
    wakeCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pendingFrames_.load() > 0 || !running.load(); });
}

void PlotWindow::releaseWindow(Held<LockRank::Plot> held) {
    if (!window) return;
    if (imguiContext) {
        ImGui::SetCurrentContext(imguiContext);
        glfwMakeContextCurrent(window);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(imguiContext);
        imguiContext = nullptr;
    }
    plotctx::unregisterWindow(held, window);
    glfwDestroyWindow(window);
    glfwMakeContextCurrent(nullptr);
    window = nullptr;
    shown = false;
    // The driver and the GUI free into the heap; hand it back to the system.
    malloc_trim(0);
}

void PlotWindow::hide() {
    PlotWindow& pw = plotWindow;
    pw.running = false;
    {
        std::lock_guard wake(pw.wakeMutex_);
        pw.wakeCv_.notify_all();
    }
    // A frame under way ends before the window is touched, and no other
    // starts: running is false. The window's events take plotMutex, so they
    // are taken with it let go.
    bool open;
    {
        const Hold<LockRank::Plot> hold(plotMutex);
        open = pw.window && pw.shown;
        if (open && X11Errors::lost()) {
            // The connection is gone, and a call on it may block for good: the
            // window stays as it is, its stored place too.
            pw.shown = false;
            open = false;
        }
    }
    if (open) {
        if (glfwGetWindowAttrib(pw.window, GLFW_ICONIFIED)) {
            glfwRestoreWindow(pw.window);
            glfwWaitEventsTimeout(kEventWaitSeconds);
        }
        int x, y, w, h;
        glfwGetWindowPos(pw.window, &x, &y);
        glfwGetWindowSize(pw.window, &w, &h);
        const int maximized = glfwGetWindowAttrib(pw.window, GLFW_MAXIMIZED) ? 1 : 0;
        glfwHideWindow(pw.window);
        glfwWaitEventsTimeout(kEventWaitSeconds);
        glfwPollEvents();
        const Hold<LockRank::Plot> hold(plotMutex);
        ChartRecord& ws = chartRecord();
        ws.win_x = x;
        ws.win_y = y;
        ws.win_w = w;
        ws.win_h = h;
        ws.win_maximized = maximized;
        pw.shown = false;
        // The window goes with its GPU and GUI memory and is made again on
        // the next opening.
        pw.releaseWindow(hold);
    }
    // The render thread ends with the window, joined with no lock of the
    // chart held: it may be waiting for one.
    reapThreads(true);
}

void PlotWindow::renderLoop(uint32_t generation, std::shared_ptr<std::atomic<bool>> done) {
    PlotWindow& pw = plotWindow;
    // Named so that a look at the process tells whether it outlives the window.
    pthread_setname_np(pthread_self(), "chart-render");
    Util::sleepMs(50);
    while (pw.running.load() && pw.generation_.load() == generation && !X11Errors::lost()) {
        const double t0 = Util::getTimeSeconds();
        bool busy = false;
        try {
            // The frame's language, from the settings this frame took.
            const settingsdoor::Tick settingsTick;
            const bool russian = settings().language == 1 && settings().language_name.empty();
            const plottext::FrameLanguage language(russian);
            const Hold<LockRank::Plot> hold(plotMutex);
            // A stop that came while this thread waited for the lock wins.
            if (!pw.running.load() || pw.generation_.load() != generation) break;
            if (pw.frameDue(hold)) {
                pw.drawFrame(hold);
                glfwMakeContextCurrent(nullptr);
            }
            busy = pw.animating_ || pw.pendingFrames_.load() > 0;
        } catch (const std::exception& e) {
            logPrintf("ERROR: PlotWindow: Frame: %s\n", e.what());
        }
        pw.readRequestedCsv();
        if (busy) {
            const int elapsed = static_cast<int>((Util::getTimeSeconds() - t0) * 1000.0);
            Util::sleepMs(static_cast<unsigned>(std::max(1, kFrameMs - elapsed)));
        } else {
            pw.waitForRequest(kIdleCheckMs);
        }
    }
    done->store(true);
}

void PlotWindow::readRequestedCsv() {
    std::string path;
    {
        std::lock_guard lock(plotMutex);
        if (!csvRead_.active || csvRead_.started) return;
        csvRead_.started = true;
        path = csvRead_.path;
    }
    // A large file takes seconds: nobody waits for a lock meanwhile.
    LogData data;
    std::string error;
    const bool ok = data.loadCSV(path, &error);
    std::lock_guard lock(plotMutex);
    csvRead_.data = std::move(data);
    csvRead_.error = std::move(error);
    csvRead_.ok = ok;
    csvRead_.done = true;
}

void PlotWindow::setTitle() {
    std::lock_guard lock(plotMutex);
    if (plotWindow.window) glfwSetWindowTitle(plotWindow.window, plotWindow.title.c_str());
}

void PlotWindow::setTheme() {
    std::lock_guard lock(plotMutex);
    PlotWindow& pw = plotWindow;
    if (!pw.window || !pw.shown) return;
    int& theme = chartRecord().theme;
    if (theme != 0 && theme != 1) theme = 0;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(pw.imguiContext);
    pw.applyThemeColors(theme);
    ImGui::SetCurrentContext(previous ? previous : pw.imguiContext);
    logPrintf("INFO: PlotWindow: Selected theme: %d\n", theme);
    requestFrames();
}

void PlotWindow::shutdown() {
    PlotWindow& pw = plotWindow;
    pw.running = false;
    {
        std::lock_guard wake(pw.wakeMutex_);
        pw.wakeCv_.notify_all();
    }
    // Joined with no lock held: a thread may still be waiting for one.
    reapThreads(true);
    hide();
    {
        std::lock_guard lock(plotMutex);
        // Never opened in this run: the stored layouts stay as they were read.
        if (!pw.prepared_) return;
        plotprofiles::dropUnsaved(chartRecord());
    }
    const Hold<LockRank::Plot> hold(plotMutex);
    if (!X11Errors::lost()) pw.releaseWindow(hold);
    pw.currentProfile = nullptr;
    pw.prepared_ = false;
    logPrintf("INFO: PlotWindow: Shutdown complete\n");
}

// The clipboard for the window's text fields. The GUI asks for it inside a
// frame on the render thread; the toolkit of the main window answers on the
// main thread: copied text is handed over after the frame, and the text to
// paste is fetched when the window gains the focus.
const char* PlotWindow::clipboardText(void*) { return plotWindow.clipboardIn_.c_str(); }

void PlotWindow::setClipboardText(void*, const char* text) {
    PlotWindow& pw = plotWindow;
    pw.clipboardOut_ = text ? text : "";
    pw.clipboardIn_ = pw.clipboardOut_;
    pw.clipboardPending_ = true;
}

void PlotWindow::pasted(const char* text, int length) {
    {
        std::lock_guard lock(plotMutex);
        plotWindow.clipboardIn_.assign(text ? text : "", text ? static_cast<size_t>(std::max(0, length)) : 0u);
    }
    requestFrames();
}

void PlotWindow::askMainThread() {
    if (!stepPosted_.exchange(true)) postHook(mainThreadStep, this);
}

void PlotWindow::mainThreadStep(void* data) {
    auto* pw = static_cast<PlotWindow*>(data);
    const Hold<LockRank::Plot> hold(plotMutex);
    pw->stepPosted_ = false;
    if (!pw->window) return;
    plotctx::applyCursor(hold, pw->window);
    if (pw->clipboardPending_) {
        pw->clipboardPending_ = false;
        Fl::copy(pw->clipboardOut_.data(), static_cast<int>(pw->clipboardOut_.size()), 1);
    }
}

void PlotWindow::focusChanged(bool focused) {
    // The toolkit asks its requests through a window of its own.
    if (!focused || !Fl::first_window()) return;
    static PasteReceiver* receiver = [] {
        Fl_Group* current = Fl_Group::current();
        Fl_Group::current(nullptr);
        auto* r = new PasteReceiver;
        Fl_Group::current(current);
        return r;
    }();
    Fl::paste(*receiver, 1);
}

void PlotWindow::startFilePick() {
    picking_ = true;
    pendingName_.clear();
    pendingPath_.clear();
    postHook(pickOnMainThread, this);
}

void PlotWindow::pickOnMainThread(void* data) {
    auto* pw = static_cast<PlotWindow*>(data);
    std::string path;
    const std::string start = logsDir.empty() ? baseDir + "/Logs" : logsDir;
    const int result = plotPorts.chooseCsvLog(path, start);
    if (result < 0) {
        logPrintf("ERROR: FileDialog: ERROR\n");
    } else if (result == 0 && !path.empty()) {
        pw->pendingPath_ = path;
        pw->pendingName_ = getFileStem(path);
    }
    // Hands the pending path and name back to the render thread.
    pw->picking_.store(false);
    requestFrames();
}

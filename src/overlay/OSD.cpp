// Overlay output control: which output the telemetry cycle draws to, the
// state every output shares, and the placement of the groups.
#include "overlay/OSD.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>
#include <utility>

#include "core/AppState.h"
#include "core/Expr.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "indicators/IndicatorDoor.h"
#include "input/Hotkeys.h"
#include "input/Input.h"
#include "core/Util.h"
#include "overlay/GameWindow.h"
#include "indicators/Group.h"
#include "overlay/OSDState.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayPorts.h"
#include "overlay/OverlayRender.h"
#include "overlay/rtss/RTSS.h"
#include "overlay/vr/VR.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

std::mutex osdMutex;

namespace OSD {

std::atomic<bool> geometryDirty{false};
std::atomic<bool> outputBlank{true};
std::atomic<bool> hideOsdHold{false};
std::atomic<bool> showVehInfoHold{false};

uint32_t textureWidth = 256;
uint32_t textureHeight = 256;
uint32_t maxTextureSize = 4096;

namespace state {
int32_t outputType = OutputNone;
int32_t windowMode = WindowOverlay;
uint32_t renderer = RendererOpenGL;
}  // namespace state

std::unique_ptr<OSDBase> window;
std::atomic<bool> created{false};
std::atomic<bool> windowShown{false};
std::atomic<bool> topmostShown{false};
// Read by input polling without osdMutex.
std::atomic<unsigned long> windowHandle{0};

namespace {

using state::outputType;
using state::renderer;
using state::windowMode;

// A renderer that failed to start is tried again after a growing pause.
double nextStartAttempt = 0.0;
double startBackoff = 0.0;
// The game window the overlay was last raised over.
unsigned long raisedOver = 0;
// Without a display the own window cannot exist; said once.
int displayState = 0;  // 0 unknown, 1 present, -1 missing

// Stops whichever renderer the window runs; osdMutex held.
bool shutdownRenderer() {
    if (window && !window->usesOpenGL) return shutdownRendererD3D11();
    return shutdownRendererOGL();
}

bool displayPresent() {
    static std::mutex once;
    std::lock_guard<std::mutex> lock(once);
    if (displayState == 0) {
        displayState = X11OverlayWindow::displayAvailable() ? 1 : -1;
        if (displayState < 0)
            logPrintf("WARNING: OSD: The VORKA OSD window is not available: no X display\n");
    }
    return displayState > 0;
}

// VR mode takes the own window in "Windowed" mode, but only while a VR
// runtime runs: until then the overlay stays as the player set it up.
std::atomic<bool> vrArranged{false};
bool vrRuntimeSeen = false;
double nextVrRuntimeCheck = 0.0;

// The window mode the window is made in.
int32_t wantedWindowMode() { return vrArranged.load() ? int32_t(WindowNormal) : settings.osd_win_mode; }

// Main thread, the indicator set held, osdMutex not.
void followVrRuntime() {
    if (!settings.vr_mode) {
        vrRuntimeSeen = false;
        nextVrRuntimeCheck = 0.0;
    } else {
        // Looking for the runtime's process reads /proc: once a second.
        const double now = Util::getTimeSeconds();
        if (now >= nextVrRuntimeCheck) {
            nextVrRuntimeCheck = now + 1.0;
            vrRuntimeSeen = VR::runtimeRunning();
        }
    }
    if (settings.vr_mode && vrRuntimeSeen) {
        if (!vrArranged.exchange(true)) logPrintf("INFO: OSD: VR runtime found: the overlay goes to VR\n");
        if (getType() != OutputWindow) select(OutputWindow);
        if (getWindowMode() != WindowNormal) setWindowMode(WindowNormal);
    } else if (vrArranged.exchange(false)) {
        logPrintf("INFO: OSD: No VR: the overlay is back as it was\n");
        VR::shutdown();
        select(settings.osd_type);
        setWindowMode(settings.osd_win_mode);
    }
}

void noDraw() {}
std::atomic<DrawCallback> drawCallback{noDraw};
// outputType as the worker reads it without waiting for a frame in paint.
std::atomic<int32_t> typeInForce{OutputNone};

// The output thread. outputWake is a leaf lock over framesHanded,
// framesTaken, repaintAsked, outputBusy, outputRuns and outputRunning.
std::thread outputThread;
std::mutex outputWake;
std::condition_variable outputWoken;
uint64_t framesHanded = 0;
uint64_t framesTaken = 0;
uint64_t outputRuns = 0;
bool outputBusy = false;
bool repaintAsked = false;
bool outputRunning = false;
// What the output does while no frame comes and nothing asks for a paint:
// the RTSS text is looked after (a server that restarted gets it again).
std::atomic<DrawCallback> recheckCallback{noDraw};
constexpr auto kRecheck = std::chrono::milliseconds(250);

void outputLoop() {
    std::unique_lock<std::mutex> lock(outputWake);
    while (outputRunning) {
        const bool woken = outputWoken.wait_for(
            lock, kRecheck, [&] { return !outputRunning || framesHanded != framesTaken || repaintAsked; });
        if (!outputRunning) break;
        framesTaken = framesHanded;
        repaintAsked = false;
        outputBusy = true;
        lock.unlock();
        if (woken) output();
        else recheckCallback.load()();
        lock.lock();
        outputBusy = false;
        if (woken) ++outputRuns;
    }
}

// Texture-size rule; osdMutex held.
void applyTextureSizeRule() {
    if (windowMode == WindowNormal) {
        textureWidth = 256;
        textureHeight = 256;
    } else {
        textureWidth = std::min(appState.screenWidth.load(), maxTextureSize);
        textureHeight = std::min(appState.screenHeight.load(), maxTextureSize);
    }
    geometryDirty.exchange(true);
}

// Group positions round halves away from zero; a formula that does not
// compile (NaN) or has no finite value places at 0.
int32_t roundPosition(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::round(v);
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

// Status line and vehicle page truncate toward zero.
int32_t truncatePosition(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

ExprVariable positionVariables[2];

double evaluateFormula(ExprNode*& handle, const std::string& formula) {
    exprFree(handle);
    handle = exprCompile(formula.c_str(), positionVariables, 2, nullptr);
    double v = exprEvaluate(handle);
    exprFree(handle);
    handle = nullptr;
    return v;
}

}  // namespace

void screenToOverlay(float& x, float& y) {
    int ix = int(std::lround(x)), iy = int(std::lround(y));
    if (!X11OverlayWindow::screenToClient(windowHandle.load(), ix, iy)) return;
    x = float(ix);
    y = float(iy);
}

void setDrawCallback(DrawCallback cb) { drawCallback.store(cb ? cb : noDraw); }

bool publishDue() {
    const int32_t type = typeInForce.load();
    if (type == OutputRtss) return publishFrame(Wording::English);
    if (type == OutputWindow && created.load() && (appState.valuesReady.load() || !outputBlank.load()))
        return publishFrame(Wording::Live);
    return false;
}

void output() { drawCallback.load()(); }

void draw() {
    publishDue();
    output();
}

void frameDue() {
    // VR is fed every frame; the other outputs a frame whose page changed.
    const bool changed = publishDue() || vrInUse();
    {
        std::lock_guard<std::mutex> lock(outputWake);
        if (outputRunning) {
            if (!changed) return;
            ++framesHanded;
            outputWoken.notify_one();
            return;
        }
        if (!changed && !std::exchange(repaintAsked, false)) return;
    }
    output();
}

void askRepaint() {
    std::lock_guard<std::mutex> lock(outputWake);
    repaintAsked = true;
    outputWoken.notify_one();
}

OutputCounts outputCounts() {
    std::lock_guard<std::mutex> lock(outputWake);
    const bool idle = !outputBusy && framesTaken == framesHanded && !repaintAsked;
    return {framesHanded, outputRuns, windowPaints.load(), idle};
}

void startOutputThread() {
    std::lock_guard<std::mutex> lock(outputWake);
    if (outputRunning) return;
    outputRunning = true;
    outputThread = std::thread(outputLoop);
}

void stopOutputThread() {
    {
        std::lock_guard<std::mutex> lock(outputWake);
        outputRunning = false;
        outputWoken.notify_one();
    }
    if (outputThread.joinable()) outputThread.join();
}

int32_t select(int32_t type) {
    // Built before osdMutex: it reads the settings' published copy.
    if (type == OutputRtss) RTSS::buildColorPrologue();
    std::unique_lock<std::mutex> lock(osdMutex);
    if (type == outputType) return type;
    forgetHandedSizes();

    if (outputType == OutputRtss) {
        RTSS::release();
    } else if (outputType == OutputWindow) {
        VR::shutdown();
        lock.unlock();
        shutdown();
        lock.lock();
    }

    recheckCallback.store(noDraw);
    if (type == OutputRtss) {
        setDrawCallback(RTSS::writeLatest);
        recheckCallback.store(RTSS::recheck);
        RTSS::markupText.clear();
        RTSS::markupText.reserve(32768);
        logPrintf("INFO: OSD: Selected: RTSS\n");
    } else if (type == OutputWindow) {
        setDrawCallback(noDraw);
        applyTextureSizeRule();
        logPrintf("INFO: OSD: Selected: VORKA\n");
    } else {
        setDrawCallback(noDraw);
        logPrintf("INFO: OSD: Selected: None\n");
    }
    outputType = type;
    typeInForce.store(type);
    // The new output shows the latest frame, also when the next is the same.
    askRepaint();
    return type;
}

uint32_t setRenderer(uint32_t value) {
    std::unique_lock<std::mutex> lock(osdMutex);
    if (value > RendererD3D11) return renderer;
    bool closeWindow = false;
    if (value != renderer) {
        renderer = value;
        if (outputType == OutputWindow) {
            applyTextureSizeRule();
            closeWindow = true;
        }
    }
    uint32_t result = renderer;
    lock.unlock();
    if (closeWindow) shutdown();
    return result;
}

int32_t setWindowMode(int32_t mode) {
    std::unique_lock<std::mutex> lock(osdMutex);
    bool closeWindow = false;
    if (mode != windowMode) {
        windowMode = mode;
        if (outputType == OutputWindow) {
            applyTextureSizeRule();
            closeWindow = true;
        }
    }
    int32_t result = windowMode;
    lock.unlock();
    if (closeWindow) shutdown();
    return result;
}

int32_t getType() {
    std::lock_guard<std::mutex> lock(osdMutex);
    return outputType;
}

int32_t getWindowMode() {
    std::lock_guard<std::mutex> lock(osdMutex);
    return windowMode;
}

uint32_t getRenderer() {
    std::lock_guard<std::mutex> lock(osdMutex);
    return renderer;
}

void updateTextureSize() {
    std::lock_guard<std::mutex> lock(osdMutex);
    applyTextureSizeRule();
}

void requestWindowState() {
    std::lock_guard<std::mutex> lock(osdMutex);
    geometryDirty.exchange(true);
}

// Creates the window and starts its renderer; osdMutex held.
bool createWindow() {
    logPrintf("INFO: OSD: Type: %u\n", uint32_t(outputType));
    if (window) {
        shutdownRenderer();
        window->close();
        window.reset();
    }
    const bool d3d = settings.osd_renderer == int32_t(RendererD3D11);
    auto w = std::make_unique<OSDX11>();
    w->title = d3d ? "VORKA OSD | D3D11" : "VORKA OSD | OGL";
    w->mode = windowMode;
    w->usesOpenGL = !d3d;
    bool ok;
    if (windowMode != WindowOverlay)
        ok = w->create(settings.osd_win_pos_x, settings.osd_win_pos_y, settings.osd_win_width, settings.osd_win_height);
    else
        ok = w->create(appState.gameWindowX, appState.gameWindowY, int(appState.screenWidth), int(appState.screenHeight));
    if (!ok) {
        logPrintf("ERROR: OSD: Failed Initialization\n");
        return false;
    }
    window = std::move(w);
    windowShown.exchange(false);
    topmostShown.exchange(false);
    logPrintf("INFO: OSD: Window mode: %u\n", uint32_t(windowMode));
    renderer = d3d ? RendererD3D11 : RendererOpenGL;
    logPrintf(d3d ? "INFO: OSD: D3D11 Renderer Enabled\n" : "INFO: OSD: OGL Renderer Enabled\n");
    if (!(d3d ? initRendererD3D11() : initRendererOGL())) {
        logPrintf("ERROR: OSD: Failed to Initialize Renderer\n");
        shutdownRenderer();
        return false;
    }
    created.exchange(true);
    windowHandle.store(window->getHandle());
    setDrawCallback(d3d ? drawFrameD3D11 : drawFrameOGL);
    askRepaint();

    fontIds.clear();
    if (vectorContext) {
        const Resource* res = findResource("fonts/DejaVuSansMono.ttf");
        const FontSdfSettings sdf{1, 127, 10, 8.0f};
        int id = res ? vg::createFontMemSdf(vectorContext, "Default", const_cast<uint8_t*>(res->data),
                                            int(res->size), 0, &sdf)
                     : -1;
        if (id < 0) {
            logPrintf("ERROR: Font not loaded\n");
        } else {
            fontIds["Default"] = id;
            fontIds["Main"] = id;
        }
    }
    if (renderer == RendererD3D11) {
        loadFonts(settings.osd_font_name);
    } else if (makeCurrentOGL(true, true)) {
        loadFonts(settings.osd_font_name);
        makeCurrentOGL(false, false);
    }
    logPrintf("INFO: OSD: Initialized\n");
    return true;
}

bool vrInUse() { return vrArranged.load(); }

void update() {
    followVrRuntime();
    // The placement mode a connection made by a frame found.
    int32_t mode;
    if (VR::takeModeFound(mode))
        settingsdoor::commit(&Settings::vr, &Settings::VR::tracked_device, mode, settingsdoor::Mark::Quiet);
    if (getType() != OutputWindow) return;
    if (!displayPresent()) return;
    if (!created.load()) {
        if (!appState.noGui && !overlayPorts.mainWindowShown()) return;
        const double now = Util::getTimeSeconds();
        if (now < nextStartAttempt) return;
        bool modeChanged = false;
        {
            std::lock_guard<std::mutex> lock(osdMutex);
            if (wantedWindowMode() != windowMode) {
                windowMode = wantedWindowMode();
                applyTextureSizeRule();
                modeChanged = true;
            }
        }
        if (modeChanged) shutdown();
        bool made;
        {
            std::lock_guard<std::mutex> lock(osdMutex);
            made = createWindow();
        }
        // Into the settings with osdMutex let go: a window the new one
        // replaced kept its place on closing; the renderer the window runs.
        storeHiddenPlace();
        if (window) settingsdoor::commit(&Settings::osd_renderer, int32_t(getRenderer()), settingsdoor::Mark::Quiet);
        if (!made) {
            startBackoff = startBackoff <= 0.0 ? 1.0 : std::min(startBackoff * 2.0, 60.0);
            nextStartAttempt = now + startBackoff;
            return;
        }
        startBackoff = 0.0;
        nextStartAttempt = 0.0;
    }
    if (windowMode == WindowNormal && !windowShown.load()) showWindow();
    {
        std::lock_guard<std::mutex> lock(osdMutex);
        if (window) window->tick();
    }
    // The overlay lies on the game window wherever it appears or moves to.
    if (windowMode == WindowOverlay && followGameWindow()) geometryDirty.exchange(true);
    applyWindowState();
    if (appState.gameAnswering.load()) {
        if (!appState.vehicleActive.load() || windowMode != WindowOverlay) return;
        // Shown while the game window is in front, whichever of the own
        // windows had the focus before; raised again over a new game window,
        // which its window manager stacked above the overlay.
        if (appState.osdVisible.load()) {
            const unsigned long game = appState.gameWindow.load();
            if (!topmostShown.load() || game != raisedOver) {
                setTopmost(true);
                topmostShown.exchange(true);
                raisedOver = game;
            }
        } else if (topmostShown.load()) {
            setTopmost(false);
            topmostShown.exchange(false);
        }
    } else if (windowShown.load() && windowMode == WindowOverlay) {
        hideWindow();
    }
}

void applyWindowState() {
    std::lock_guard<std::mutex> lock(osdMutex);
    if (!geometryDirty.load() || !created.load() || !window || outputType != OutputWindow) return;
    int x, y;
    if (windowMode == WindowOverlay) {
        textureWidth = std::min(appState.screenWidth.load(), maxTextureSize);
        textureHeight = std::min(appState.screenHeight.load(), maxTextureSize);
        x = appState.gameWindowX;
        y = appState.gameWindowY;
    } else {
        textureWidth = std::min(textureWidth, maxTextureSize);
        textureHeight = std::min(textureHeight, maxTextureSize);
        x = window->x;
        y = window->y;
    }
    int w = int(textureWidth), h = int(textureHeight);
    window->setGeometry(x, y, w, h);
    geometryDirty.exchange(false);
    logPrintf("INFO: OSD: Window State:  x: %d y: %d   w: %d h: %d\n", x, y, w, h);
}

void moveWindow(int x, int y) {
    std::lock_guard<std::mutex> lock(osdMutex);
    if (created.load() && window) window->move(x, y);
}

void showWindow() {
    std::lock_guard<std::mutex> lock(osdMutex);
    if (!created.load() || !window) return;
    window->show();
    windowShown.exchange(true);
    geometryDirty.exchange(true);
}

void setTopmost(bool on) {
    std::lock_guard<std::mutex> lock(osdMutex);
    if (!created.load() || !window) return;
    window->setTopmost(on);
    windowShown.exchange(true);
}

void hideWindow() {
    if (!window) return;
    window->hide();
    windowShown.exchange(false);
    topmostShown.exchange(false);
    storeHiddenPlace();
}

unsigned long getWindowHandle() { return windowHandle.load(); }

void getWindowSize(int& width, int& height) {
    if (!created.load() || !window) return;
    width = window->width;
    height = window->height;
}

namespace {

// shutdown's work; osdMutex held.
bool shutdownLocked() {
    RTSS::release();
    if (!created.load()) {
        if (window) {
            shutdownRenderer();
            window->close();
            window.reset();
        }
        return false;
    }
    setDrawCallback(noDraw);
    windowHandle.store(0);
    shutdownRenderer();
    if (window) window->close();
    window.reset();
    created.exchange(false);
    windowShown.exchange(false);
    outputBlank.exchange(true);
    logPrintf("INFO: OSD: Shutdown complete\n");
    return true;
}

}  // namespace

bool shutdown() {
    bool closed;
    {
        std::lock_guard<std::mutex> lock(osdMutex);
        closed = shutdownLocked();
    }
    storeHiddenPlace();
    return closed;
}

bool isReady() {
    std::lock_guard<std::mutex> lock(osdMutex);
    // Without a display no window will come, so nothing waits for one.
    return outputType != OutputWindow || window != nullptr || !displayPresent();
}

void takeScreenSize() {
    appState.sw = double(appState.screenWidth);
    appState.sh = double(appState.screenHeight);
}

void updateGeometry() {
    const indicatordoor::Hold held;
    updateGameWindowPosition();
    updateTextureSize();
    takeScreenSize();
    static bool bound = false;
    if (!bound) {
        positionVariables[0] = ExprVariable{"sw", &appState.sw, EXPR_VARIABLE, nullptr};
        positionVariables[1] = ExprVariable{"sh", &appState.sh, EXPR_VARIABLE, nullptr};
        bound = true;
    }
    for (Groups::Group& g : osdGroups) {
        g.x = roundPosition(evaluateFormula(g.positionExprX, g.osdX));
        g.y = roundPosition(evaluateFormula(g.positionExprY, g.osdY));
    }
    // Settings keeps no compiled handles for these two.
    ExprNode* handle = nullptr;
    using settingsdoor::Mark;
    {
        // The door's lock: each section is copied and committed as one, beside
        // the commits of other threads.
        std::lock_guard<std::recursive_mutex> door(settingsdoor::settingsMutex);
        Settings::StatusInfo st = settings.status_info;
        st.screen_x = truncatePosition(evaluateFormula(handle, st.osd_pos_x));
        st.screen_y = truncatePosition(evaluateFormula(handle, st.osd_pos_y));
        settingsdoor::commit(&Settings::status_info, std::move(st), Mark::Quiet);
        Settings::VehicleInfo vi = settings.vehicle_info;
        vi.screen_x = truncatePosition(evaluateFormula(handle, vi.osd_pos_x));
        vi.screen_y = truncatePosition(evaluateFormula(handle, vi.osd_pos_y));
        settingsdoor::commit(&Settings::vehicle_info, std::move(vi), Mark::Quiet);
    }
    Groups::placeItems();
    settingsdoor::commit(&Settings::screen_width, int32_t(appState.screenWidth), Mark::Quiet);
    settingsdoor::commit(&Settings::screen_height, int32_t(appState.screenHeight), Mark::Quiet);
}

}  // namespace OSD

// The output controller: the output in force, its settings, the own window's
// upkeep, VR followed, and the output thread.
#include "overlay/OutputController.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/Util.h"
#include "overlay/GameWindow.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayPorts.h"
#include "overlay/OverlayRender.h"
#include "overlay/TextMetrics.h"
#include "overlay/rtss/RTSS.h"
#include "overlay/vr/VR.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

namespace {

// No output, or the own window before it exists.
class NoOutput final : public Output {
public:
    Wording wording() const override { return Wording::Live; }
    void present(const Page&) override {}
    void close() override {}
};

// What the output thread does while no frame comes and nothing asks for a
// paint: the output looks after itself (RTSS places its text again).
constexpr auto kRecheck = std::chrono::milliseconds(250);

OutputController* installed = nullptr;

}  // namespace

void installOutputs(OutputController* controller) { installed = controller; }

OutputController& outputs() { return *installed; }

OutputController::OutputController() : output_(std::make_shared<NoOutput>()) {}

OutputController::~OutputController() {
    stopOutputThread();
    if (type_ == OutputWindow) {
        routeToVr(false);
        shutdown();
    }
    std::lock_guard lock(osdMutex);
    use(std::make_shared<NoOutput>());
}

void OutputController::use(std::shared_ptr<Output> next, bool closePrevious) {
    std::shared_ptr<Output> previous;
    {
        std::lock_guard lock(outputLock_);
        previous = std::exchange(output_, std::move(next));
    }
    if (closePrevious) previous->close();
}

void OutputController::routeToVr(bool on) {
    std::lock_guard lock(osdMutex);
    const std::shared_ptr<Output> now = current();
    const bool feeding = dynamic_cast<VrOutput*>(now.get()) != nullptr;
    if (on && !feeding && windowOutput_ && now == windowOutput_)
        use(std::make_shared<VrOutput>(windowOutput_), false);
    else if (!on && feeding)
        use(windowOutput_ ? std::shared_ptr<Output>(windowOutput_) : std::make_shared<NoOutput>());
    else if (!on)
        VR::shutdown();  // a connection the window left when it went
}

OSDBase* OutputController::ownWindow() const { return windowOutput_ ? windowOutput_->window() : nullptr; }

std::shared_ptr<Output> OutputController::current() {
    std::lock_guard lock(outputLock_);
    return output_;
}

bool OutputController::displayPresent() {
    {
        std::lock_guard lock(displayOnce_);
        if (displayState_ != 0) return displayState_ > 0;
    }
    // Asked with the lock let go: a display that is gone ends the run from
    // the display's error handler, which takes locks of its own.
    const bool available = X11OverlayWindow::displayAvailable();
    std::lock_guard lock(displayOnce_);
    if (displayState_ == 0) {
        displayState_ = available ? 1 : -1;
        if (displayState_ < 0)
            logPrintf("WARNING: OSD: The VORKA OSD window is not available: no X display\n");
    }
    return displayState_ > 0;
}

// The window mode the window is made in.
int32_t OutputController::wantedWindowMode() {
    return vrArranged_.load() ? int32_t(WindowNormal) : settings().osd_win_mode;
}

// Main thread (its own indicator set), osdMutex not held.
void OutputController::followVrRuntime() {
    if (!settings().vr_mode) {
        vrRuntimeSeen_ = false;
        nextVrRuntimeCheck_ = 0.0;
    } else {
        // Looking for the runtime's process reads /proc: once a second.
        const double now = Util::getTimeSeconds();
        if (now >= nextVrRuntimeCheck_) {
            nextVrRuntimeCheck_ = now + 1.0;
            vrRuntimeSeen_ = VR::runtimeRunning();
        }
    }
    if (settings().vr_mode && vrRuntimeSeen_) {
        if (!vrArranged_.exchange(true)) logPrintf("INFO: OSD: VR runtime found: the overlay goes to VR\n");
        if (type() != OutputWindow) select(OutputWindow);
        if (windowMode() != WindowNormal) setWindowMode(WindowNormal);
        routeToVr(true);
    } else if (vrArranged_.exchange(false)) {
        logPrintf("INFO: OSD: No VR: the overlay is back as it was\n");
        routeToVr(false);
        select(settings().osd_type);
        setWindowMode(settings().osd_win_mode);
    }
}

void OutputController::outputLoop() {
    std::unique_lock lock(wake_);
    while (running_) {
        const bool woken =
            woken_.wait_for(lock, kRecheck, [&] { return !running_ || framesHanded_ != framesTaken_ || repaintAsked_; });
        if (!running_) break;
        framesTaken_ = framesHanded_;
        repaintAsked_ = false;
        busy_ = true;
        lock.unlock();
        {
            const settingsdoor::Tick settingsTick;  // the settings of this paint
            if (woken) output();
            else current()->recheck();
        }
        lock.lock();
        busy_ = false;
        if (woken) ++runs_;
    }
}

// Texture-size rule; osdMutex held.
void OutputController::applyTextureSizeRule() {
    if (windowMode_ == WindowNormal) {
        texture_.width = 256;
        texture_.height = 256;
    } else {
        texture_.width = std::min(appState.screenWidth.load(), texture_.max);
        texture_.height = std::min(appState.screenHeight.load(), texture_.max);
    }
    geometryDirty_.exchange(true);
}

TextureSize OutputController::textureSize() {
    std::lock_guard lock(osdMutex);
    return texture_;
}

void OutputController::limitTextureSize(uint32_t max) {
    std::lock_guard lock(osdMutex);
    texture_.max = max;
}

std::string OutputController::setFontName(const std::string& name) {
    std::lock_guard lock(osdMutex);
    if (!created_.load() || !windowOutput_) return name;
    Painter& painter = windowOutput_->painter();
    if (name != painter.loadedFontName) {
        painter.loadFonts(name);
        askRepaint();
    }
    // The setting keeps the user's choice; a fallback only changes drawing.
    return name;
}

bool OutputController::publishDue() {
    const int32_t type = typeInForce_.load();
    if (type == OutputRtss) return publishFrame(Wording::English);
    if (type == OutputWindow && created_.load() && (appState.valuesReady.load() || !current()->blank()))
        return publishFrame(Wording::Live);
    return false;
}

void OutputController::output() {
    const std::shared_ptr<Output> out = current();
    const FrameRef frame(out->wording());
    if (frame.get()) out->present(*frame.get());
}

void OutputController::frameDue(bool published) {
    // VR is fed every frame; the other outputs a frame whose page changed.
    const bool changed = published || vrInUse();
    {
        std::lock_guard lock(wake_);
        if (running_) {
            if (!changed) return;
            ++framesHanded_;
            woken_.notify_one();
            return;
        }
        if (!changed && !std::exchange(repaintAsked_, false)) return;
    }
    output();
}

void OutputController::askRepaint() {
    std::lock_guard lock(wake_);
    repaintAsked_ = true;
    woken_.notify_one();
}

OutputCounts OutputController::counts() {
    std::lock_guard lock(wake_);
    const bool idle = !busy_ && framesTaken_ == framesHanded_ && !repaintAsked_;
    return {framesHanded_, runs_, windowPaints.load(), idle};
}

void OutputController::startOutputThread() {
    std::lock_guard lock(wake_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { outputLoop(); });
}

void OutputController::stopOutputThread() {
    {
        std::lock_guard lock(wake_);
        running_ = false;
        woken_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

int32_t OutputController::select(int32_t type) {
    // Built before osdMutex: it reads the settings.
    if (type == OutputRtss) RTSS::buildColorPrologue();
    std::unique_lock lock(osdMutex);
    if (type == type_) return type;

    if (type_ == OutputWindow) {
        lock.unlock();
        routeToVr(false);
        shutdown();
        lock.lock();
    }

    if (type == OutputRtss) {
        use(std::make_shared<RTSS::RtssOutput>());
        logPrintf("INFO: OSD: Selected: RTSS\n");
    } else if (type == OutputWindow) {
        use(std::make_shared<NoOutput>());
        applyTextureSizeRule();
        logPrintf("INFO: OSD: Selected: VORKA\n");
    } else {
        use(std::make_shared<NoOutput>());
        logPrintf("INFO: OSD: Selected: None\n");
    }
    type_ = type;
    typeInForce_.store(type);
    // The new output shows the latest frame, also when the next is the same.
    askRepaint();
    return type;
}

template <class T>
T OutputController::setWindowChoice(T& field, T value) {
    std::unique_lock lock(osdMutex);
    bool closeWindow = false;
    if (value != field) {
        field = value;
        if (type_ == OutputWindow) {
            applyTextureSizeRule();
            closeWindow = true;
        }
    }
    const T result = field;
    lock.unlock();
    if (closeWindow) shutdown();
    return result;
}

uint32_t OutputController::setRenderer(uint32_t value) {
    if (value > RendererD3D11) {
        std::lock_guard lock(osdMutex);
        return renderer_;
    }
    return setWindowChoice(renderer_, value);
}

int32_t OutputController::setWindowMode(int32_t mode) { return setWindowChoice(windowMode_, mode); }

int32_t OutputController::type() {
    std::lock_guard lock(osdMutex);
    return type_;
}

int32_t OutputController::windowMode() {
    std::lock_guard lock(osdMutex);
    return windowMode_;
}

uint32_t OutputController::renderer() {
    std::lock_guard lock(osdMutex);
    return renderer_;
}

void OutputController::updateTextureSize() {
    std::lock_guard lock(osdMutex);
    applyTextureSizeRule();
}

void OutputController::requestWindowState() {
    std::lock_guard lock(osdMutex);
    geometryDirty_.exchange(true);
}

// Creates the window and starts its renderer; osdMutex held.
bool OutputController::createWindow() {
    logPrintf("INFO: OSD: Type: %u\n", uint32_t(type_));
    if (windowOutput_) {
        windowOutput_->close();
        windowOutput_.reset();
    }
    const bool d3d = settings().osd_renderer == int32_t(RendererD3D11);
    auto w = std::make_unique<OSDX11>();
    w->title = d3d ? "VORKA OSD | D3D11" : "VORKA OSD | OGL";
    w->mode = windowMode_;
    w->usesOpenGL = !d3d;
    bool ok;
    if (windowMode_ != WindowOverlay)
        ok = w->create(settings().osd_win_pos_x, settings().osd_win_pos_y, settings().osd_win_width, settings().osd_win_height);
    else
        ok = w->create(appState.gameWindowX, appState.gameWindowY, int(appState.screenWidth), int(appState.screenHeight));
    if (!ok) {
        logPrintf("ERROR: OSD: Failed Initialization\n");
        return false;
    }
    // The output holds the window, also while its renderer did not start.
    std::shared_ptr<WindowOutput> out;
    if (d3d) out = std::make_shared<D3D11WindowOutput>(std::move(w), texture_);
    else out = std::make_shared<OpenGLWindowOutput>(std::move(w), texture_);
    windowOutput_ = out;
    windowShown_.exchange(false);
    topmostShown_.exchange(false);
    logPrintf("INFO: OSD: Window mode: %u\n", uint32_t(windowMode_));
    renderer_ = d3d ? RendererD3D11 : RendererOpenGL;
    logPrintf(d3d ? "INFO: OSD: D3D11 Renderer Enabled\n" : "INFO: OSD: OGL Renderer Enabled\n");
    if (!out->start()) {
        logPrintf("ERROR: OSD: Failed to Initialize Renderer\n");
        out->stop();
        return false;
    }
    created_.exchange(true);
    windowHandle_.store(out->window()->getHandle());
    if (vrArranged_.load()) use(std::make_shared<VrOutput>(out));
    else use(out);
    askRepaint();

    Painter& painter = out->painter();
    painter.fontIds.clear();
    if (painter.vectorContext) {
        const Resource* res = findResource("fonts/DejaVuSansMono.ttf");
        int id = res ? vg::createFontMemSdf(painter.vectorContext, "Default", const_cast<uint8_t*>(res->data),
                                            int(res->size), 0, &kOverlayFontSdf)
                     : -1;
        if (id < 0) {
            logPrintf("ERROR: Font not loaded\n");
        } else {
            painter.fontIds["Default"] = id;
            painter.fontIds["Main"] = id;
        }
    }
    if (out->makeCurrent(true, true)) {
        painter.loadFonts(settings().osd_font_name);
        out->makeCurrent(false, false);
    }
    logPrintf("INFO: OSD: Initialized\n");
    return true;
}

void OutputController::update() {
    followVrRuntime();
    // The placement mode a connection made by a frame found.
    int32_t mode;
    if (VR::takeModeFound(mode))
        settingsdoor::commit(&Settings::vr, &Settings::VR::tracked_device, mode, settingsdoor::Mark::Quiet);
    if (type() != OutputWindow) return;
    if (!displayPresent()) return;
    if (!created_.load()) {
        if (!appState.noGui && !overlayPorts.mainWindowShown()) return;
        const double now = Util::getTimeSeconds();
        if (now < nextStartAttempt_) return;
        bool modeChanged = false;
        {
            std::lock_guard lock(osdMutex);
            if (wantedWindowMode() != windowMode_) {
                windowMode_ = wantedWindowMode();
                applyTextureSizeRule();
                modeChanged = true;
            }
        }
        if (modeChanged) shutdown();
        bool made;
        {
            std::lock_guard lock(osdMutex);
            made = createWindow();
        }
        // Into the settings with osdMutex let go: a window the new one
        // replaced kept its place on closing; the renderer the window runs.
        storeHiddenPlace();
        if (ownWindow()) settingsdoor::commit(&Settings::osd_renderer, int32_t(renderer()), settingsdoor::Mark::Quiet);
        if (!made) {
            startBackoff_ = startBackoff_ <= 0.0 ? 1.0 : std::min(startBackoff_ * 2.0, 60.0);
            nextStartAttempt_ = now + startBackoff_;
            return;
        }
        startBackoff_ = 0.0;
        nextStartAttempt_ = 0.0;
    }
    if (windowMode_ == WindowNormal && !windowShown_.load()) showWindow();
    {
        std::lock_guard lock(osdMutex);
        if (OSDBase* window = ownWindow()) window->tick();
    }
    // The overlay lies on the game window wherever it appears or moves to.
    if (windowMode_ == WindowOverlay && followGameWindow()) geometryDirty_.exchange(true);
    applyWindowState();
    if (appState.gameAnswering.load()) {
        if (!appState.vehicleActive.load() || windowMode_ != WindowOverlay) return;
        // Shown while the game window is in front, whichever of the own
        // windows had the focus before; raised again over a new game window,
        // which its window manager stacked above the overlay.
        if (appState.osdVisible.load()) {
            const unsigned long game = appState.gameWindow.load();
            if (!topmostShown_.load() || game != raisedOver_) {
                setTopmost(true);
                topmostShown_.exchange(true);
                raisedOver_ = game;
            }
        } else if (topmostShown_.load()) {
            setTopmost(false);
            topmostShown_.exchange(false);
        }
    } else if (windowShown_.load() && windowMode_ == WindowOverlay) {
        hideWindow();
    }
}

void OutputController::applyWindowState() {
    std::lock_guard lock(osdMutex);
    OSDBase* window = ownWindow();
    if (!geometryDirty_.load() || !created_.load() || !window || type_ != OutputWindow) return;
    int x, y;
    if (windowMode_ == WindowOverlay) {
        texture_.width = std::min(appState.screenWidth.load(), texture_.max);
        texture_.height = std::min(appState.screenHeight.load(), texture_.max);
        x = appState.gameWindowX;
        y = appState.gameWindowY;
    } else {
        texture_.width = std::min(texture_.width, texture_.max);
        texture_.height = std::min(texture_.height, texture_.max);
        x = window->x;
        y = window->y;
    }
    int w = int(texture_.width), h = int(texture_.height);
    window->setGeometry(x, y, w, h);
    geometryDirty_.exchange(false);
    logPrintf("INFO: OSD: Window State:  x: %d y: %d   w: %d h: %d\n", x, y, w, h);
}

void OutputController::moveWindow(int x, int y) {
    std::lock_guard lock(osdMutex);
    OSDBase* window = ownWindow();
    if (created_.load() && window) window->move(x, y);
}

void OutputController::showWindow() {
    std::lock_guard lock(osdMutex);
    OSDBase* window = ownWindow();
    if (!created_.load() || !window) return;
    window->show();
    windowShown_.exchange(true);
    geometryDirty_.exchange(true);
}

void OutputController::setTopmost(bool on) {
    std::lock_guard lock(osdMutex);
    OSDBase* window = ownWindow();
    if (!created_.load() || !window) return;
    window->setTopmost(on);
    windowShown_.exchange(true);
}

void OutputController::hideWindow() {
    OSDBase* window = ownWindow();
    if (!window) return;
    window->hide();
    windowShown_.exchange(false);
    topmostShown_.exchange(false);
    storeHiddenPlace();
}

void OutputController::windowSize(int& width, int& height) {
    OSDBase* window = ownWindow();
    if (!created_.load() || !window) return;
    width = window->width;
    height = window->height;
}

// shutdown's work; osdMutex held.
bool OutputController::shutdownLocked() {
    // The RTSS output in force gives its slot back and writes no more; a slot
    // left by an earlier run of the program is given back too.
    if (type_ == OutputRtss) use(std::make_shared<NoOutput>());
    else RTSS::release();
    if (!created_.load()) {
        // A renderer that failed to start was stopped then; its window goes.
        if (windowOutput_) {
            windowOutput_->close();
            windowOutput_.reset();
        }
        return false;
    }
    windowHandle_.store(0);
    // The window's output stops its renderer and closes the window. VR stays
    // connected while it is the output: the window made next feeds it.
    const std::shared_ptr<WindowOutput> own = std::move(windowOutput_);
    const bool feedingVr = dynamic_cast<VrOutput*>(current().get()) != nullptr;
    use(std::make_shared<NoOutput>(), !feedingVr);
    if (own) own->close();
    created_.exchange(false);
    windowShown_.exchange(false);
    logPrintf("INFO: OSD: Shutdown complete\n");
    return true;
}

bool OutputController::shutdown() {
    bool closed;
    {
        std::lock_guard lock(osdMutex);
        closed = shutdownLocked();
    }
    storeHiddenPlace();
    return closed;
}

bool OutputController::isReady() {
    std::lock_guard lock(osdMutex);
    // Without a display no window will come, so nothing waits for one.
    return type_ != OutputWindow || ownWindow() != nullptr || !displayPresent();
}

}  // namespace OSD

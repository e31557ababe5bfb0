// Overlay output control: which output the telemetry cycle draws to, the
// state every output shares, and the placement of the groups.
#include "overlay/OSD.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/AppState.h"
#include "core/Expr.h"
#include "overlay/GameWindow.h"
#include "core/Log.h"
#include "overlay/Group.h"
#include "overlay/rtss/RTSS.h"
#include "overlay/vr/VR.h"
#include "settings/Settings.h"

std::mutex osdMutex;

namespace OSD {

std::atomic<bool> geometryDirty{false};
std::atomic<bool> outputBlank{true};
bool hideOsdHold = false;
bool showVehInfoHold = false;

uint32_t textureWidth = 256;
uint32_t textureHeight = 256;
uint32_t maxTextureSize = 4096;

namespace {

int32_t outputType = OutputNone;
int32_t windowMode = WindowOverlay;
uint32_t renderer = RendererOpenGL;
// The own window and its renderers are not part of this build, so no window
// object ever exists.
bool windowCreated = false;

void noDraw() {}
std::atomic<DrawCallback> drawCallback{noDraw};

// Texture-size rule; osdMutex held.
void applyTextureSizeRule() {
    if (windowMode == WindowNormal) {
        textureWidth = 256;
        textureHeight = 256;
    } else {
        textureWidth = std::min(appState.screenWidth, maxTextureSize);
        textureHeight = std::min(appState.screenHeight, maxTextureSize);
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

void setDrawCallback(DrawCallback cb) { drawCallback.store(cb ? cb : noDraw); }

void draw() { drawCallback.load()(); }

int32_t select(int32_t type) {
    // The palette read by the RTSS prologue is guarded by globalMutex, which
    // comes before osdMutex.
    std::lock_guard<std::recursive_mutex> global(globalMutex);
    std::unique_lock<std::mutex> lock(osdMutex);
    if (type == outputType) return type;

    if (outputType == OutputRtss) {
        RTSS::release();
    } else if (outputType == OutputWindow) {
        VR::shutdown();
        lock.unlock();
        shutdown();
        lock.lock();
    }

    if (type == OutputRtss) {
        setDrawCallback(RTSS::buildText);
        RTSS::markupText.clear();
        RTSS::markupText.reserve(32768);
        RTSS::buildColorPrologue();
        logPrintf("INFO: OSD: Selected: RTSS\n");
    } else if (type == OutputWindow) {
        setDrawCallback(noDraw);
        applyTextureSizeRule();
        logPrintf("INFO: OSD: Selected: VORKA\n");
        logPrintf("WARNING: OSD: The VORKA OSD window is not available in this build\n");
    } else {
        setDrawCallback(noDraw);
        logPrintf("INFO: OSD: Selected: None\n");
    }
    outputType = type;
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

void update() {
    // Nothing to keep alive without the own window.
}

bool shutdown() {
    std::lock_guard<std::mutex> lock(osdMutex);
    RTSS::release();
    if (!windowCreated) return false;
    windowCreated = false;
    outputBlank.exchange(true);
    logPrintf("INFO: OSD: Shutdown complete\n");
    return true;
}

bool isReady() {
    std::lock_guard<std::mutex> lock(osdMutex);
    // Without the own window in this build nothing is ever created, so
    // waiting for it would hold back every vehicle.
    return true;
}

void updateGeometry() {
    updateGameWindowPosition();
    updateTextureSize();
    appState.sw = double(appState.screenWidth);
    appState.sh = double(appState.screenHeight);
    static bool bound = false;
    if (!bound) {
        positionVariables[0] = ExprVariable{"sw", &appState.sw, EXPR_VARIABLE, nullptr};
        positionVariables[1] = ExprVariable{"sh", &appState.sh, EXPR_VARIABLE, nullptr};
        bound = true;
    }
    for (Group& g : osdGroups) {
        g.x = roundPosition(evaluateFormula(g.positionExprX, g.osdX));
        g.y = roundPosition(evaluateFormula(g.positionExprY, g.osdY));
    }
    // Settings keeps no compiled handles for these two.
    ExprNode* handle = nullptr;
    Settings::StatusInfo& st = settings.status_info;
    st.screen_x = truncatePosition(evaluateFormula(handle, st.osd_pos_x));
    st.screen_y = truncatePosition(evaluateFormula(handle, st.osd_pos_y));
    Settings::VehicleInfo& vi = settings.vehicle_info;
    vi.screen_x = truncatePosition(evaluateFormula(handle, vi.osd_pos_x));
    vi.screen_y = truncatePosition(evaluateFormula(handle, vi.osd_pos_y));
    settings.screen_width = int32_t(appState.screenWidth);
    settings.screen_height = int32_t(appState.screenHeight);
}

}  // namespace OSD

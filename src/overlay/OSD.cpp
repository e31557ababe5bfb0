// The overlay's shared state, the OSD functions (they act on the output
// controller app/ installed) and the placement of the groups.
#include "core/Lock.h"
#include "overlay/OSD.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/AppState.h"
#include "core/Expr.h"
#include "indicators/Group.h"
#include "overlay/GameWindow.h"
#include "overlay/OSDWindow.h"
#include "overlay/OutputController.h"
#include "platform/X11OverlayWindow.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

Mutex<LockRank::Osd> osdMutex;

namespace OSD {

std::atomic<bool> hideOsdHold{false};
std::atomic<bool> showVehInfoHold{false};

int32_t select(int32_t type) { return outputs().select(type); }
uint32_t setRenderer(uint32_t renderer) { return outputs().setRenderer(renderer); }
int32_t setWindowMode(int32_t mode) { return outputs().setWindowMode(mode); }

// Each listener applies the requested value and commits what the outputs return, so the settings
// hold the value in force even when it differs from the request. The type is written to
// saved_osd_type as well.
void watchSettings(settingsdoor::Watch& watch) {
    using settingsdoor::commit;
    using settingsdoor::Mark;
    watch.listen<&Settings::osd_type>([](const Settings&, const Settings& now) {
        const int32_t type = select(now.osd_type);
        commit(&Settings::osd_type, type, Mark::Quiet);
        commit(&Settings::saved_osd_type, type, Mark::Quiet);
    });
    watch.listen<&Settings::osd_win_mode>([](const Settings&, const Settings& now) {
        commit(&Settings::osd_win_mode, setWindowMode(now.osd_win_mode), Mark::Quiet);
    });
    watch.listen<&Settings::osd_renderer>([](const Settings&, const Settings& now) {
        const auto inForce = static_cast<int32_t>(setRenderer(static_cast<uint32_t>(now.osd_renderer)));
        commit(&Settings::osd_renderer, inForce, Mark::Quiet);
    });
}
bool publishDue() { return outputs().publishDue(); }
void output() { outputs().output(); }

// The answer of publishDue is not used: output follows either way.
void draw() {
    publishDue();
    output();
}

void frameDue(bool published) { outputs().frameDue(published); }
void askRepaint() { outputs().askRepaint(); }
void startOutputThread() { outputs().startOutputThread(); }
void stopOutputThread() { outputs().stopOutputThread(); }
OutputCounts outputCounts() { return outputs().counts(); }
int32_t getType() { return outputs().type(); }
int32_t getWindowMode() { return outputs().windowMode(); }
uint32_t getRenderer() { return outputs().renderer(); }
void updateTextureSize() { outputs().updateTextureSize(); }
void requestWindowState() { outputs().requestWindowState(); }
void update() { outputs().update(); }
bool vrInUse() { return outputs().vrInUse(); }
bool shutdown() { return outputs().shutdown(); }
bool isReady() { return outputs().isReady(); }
void applyWindowState() { outputs().applyWindowState(); }
void moveWindow(int x, int y) { outputs().moveWindow(x, y); }
void showWindow() { outputs().showWindow(); }
void setTopmost(bool on) { outputs().setTopmost(on); }
void hideWindow() { outputs().hideWindow(); }
std::string setFontName(const std::string& name) { return outputs().setFontName(name); }
unsigned long getWindowHandle() { return outputs().windowHandle(); }
void getWindowSize(int& width, int& height) { outputs().windowSize(width, height); }

// Translates whole pixels, so 10.6 goes in as 11. When the translation fails, x and y keep their
// unrounded input.
void screenToOverlay(float& x, float& y) {
    int ix = int(std::lround(x)), iy = int(std::lround(y));
    if (!X11OverlayWindow::screenToClient(getWindowHandle(), ix, iy)) return;
    x = float(ix);
    y = float(iy);
}

namespace {

// Group positions round halves away from zero; a formula that does not
// compile (NaN) or has no finite value places at 0.
int32_t roundPosition(double v) {
    // Examples: 2.5 gives 3 and -2.5 gives -3. NaN must be caught here, since clamp would let it
    // through to the integer conversion.
    if (!std::isfinite(v)) return 0;
    v = std::round(v);
    // Clamped while still a double, because converting a value outside the range of int32_t is
    // undefined: 3e9 becomes 2147483647.
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

// Status line and vehicle page truncate toward zero.
int32_t truncatePosition(double v) {
    // Examples: 1919.9 gives 1919 and -7.9 gives -7, where roundPosition would give 1920 and -8.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

// The formulas' "sw" and "sh" point to sw and sh.
double evaluateFormula(ExprNode*& handle, const std::string& formula, double* sw, double* sh) {
    // The variables are bound by address, so sw and sh have to stay alive until the evaluation is
    // done.
    ExprVariable variables[2] = {{"sw", sw, EXPR_VARIABLE, nullptr}, {"sh", sh, EXPR_VARIABLE, nullptr}};
    // Frees an expression still held by the handle before it is overwritten. The new one lives
    // only for this call, so the handle is null on return and the formula is compiled anew each
    // time.
    exprFree(handle);
    handle = exprCompile(formula.c_str(), variables, 2, nullptr);
    double v = exprEvaluate(handle);
    exprFree(handle);
    handle = nullptr;
    return v;
}

}  // namespace

// Fills the double copies in appState. placeGroupsIfDue and itemPlaces read the integer screen
// size themselves instead.
void takeScreenSize() {
    appState.sw = double(appState.screenWidth);
    appState.sh = double(appState.screenHeight);
}

// Asked by updateGeometry, done by the next compose.
std::atomic<bool> groupPlacesDue{false};

void placeGroupsIfDue() {
    // A newer indicator set may carry other formulas.
    const bool replaced = indicatorset::takeReplaced();
    // The exchange stands first so that it runs, and clears the request, even when a replaced set
    // alone would be reason enough; with the operands swapped the next call would place everything
    // a second time.
    if (!groupPlacesDue.exchange(false) && !replaced) return;
    // Read after the request was cleared: a new request arriving during the loop sets the flag
    // again and is served by the next call.
    double sw = double(appState.screenWidth.load()), sh = double(appState.screenHeight.load());
    for (Groups::Group& g : indicatorset::workingSet().osdGroups) {
        g.x = roundPosition(evaluateFormula(g.positionExprX, g.osdX, &sw, &sh));
        g.y = roundPosition(evaluateFormula(g.positionExprY, g.osdY, &sw, &sh));
    }
}

// The flag is raised last, so the placing it asks for does not start ahead of the steps before it.
void updateGeometry() {
    updateGameWindowPosition();
    updateTextureSize();
    takeScreenSize();
    groupPlacesDue.store(true);
}

namespace {

// One item's place and what it was worked out from.
struct FormulaPlace {
    std::string formulaX, formulaY;
    // No real screen size equals -1, so the first follow computes the place even when the formulas
    // are empty.
    double sw = -1.0, sh = -1.0;
    int32_t x = 0, y = 0;

    // Copies the formulas (allocating) only when they changed.
    bool follow(const std::string& fx, const std::string& fy, double w, double h) {
        // All four inputs must match for the stored place to stand; this spares compiling two
        // formulas on each call. True tells the caller to copy the new place.
        if (fx == formulaX && fy == formulaY && w == sw && h == sh) return false;
        formulaX = fx;
        formulaY = fy;
        sw = w;
        sh = h;
        // One handle serves both formulas, as evaluateFormula leaves it null.
        ExprNode* handle = nullptr;
        x = truncatePosition(evaluateFormula(handle, formulaX, &sw, &sh));
        y = truncatePosition(evaluateFormula(handle, formulaY, &sw, &sh));
        return true;
    }
};

}  // namespace

// The cache is per thread and so needs no lock. The returned reference points to the calling
// thread's own copy: it may change at that thread's next call and ends with the thread.
const ItemPlaces& itemPlaces(const Settings& options) {
    thread_local FormulaPlace status, vehicle;
    thread_local ItemPlaces places;
    const double sw = double(appState.screenWidth.load()), sh = double(appState.screenHeight.load());
    // The two items are cached apart: an edited status formula recomputes the status place alone,
    // a new screen size both.
    if (status.follow(options.status_info.osd_pos_x, options.status_info.osd_pos_y, sw, sh)) {
        places.statusX = status.x;
        places.statusY = status.y;
    }
    if (vehicle.follow(options.vehicle_info.osd_pos_x, options.vehicle_info.osd_pos_y, sw, sh)) {
        places.vehicleX = vehicle.x;
        places.vehicleY = vehicle.y;
    }
    return places;
}

}  // namespace OSD

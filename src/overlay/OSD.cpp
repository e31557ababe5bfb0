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

// The formulas' "sw" and "sh" point to sw and sh.
double evaluateFormula(ExprNode*& handle, const std::string& formula, double* sw, double* sh) {
    ExprVariable variables[2] = {{"sw", sw, EXPR_VARIABLE, nullptr}, {"sh", sh, EXPR_VARIABLE, nullptr}};
    exprFree(handle);
    handle = exprCompile(formula.c_str(), variables, 2, nullptr);
    double v = exprEvaluate(handle);
    exprFree(handle);
    handle = nullptr;
    return v;
}

}  // namespace

void takeScreenSize() {
    appState.sw = double(appState.screenWidth);
    appState.sh = double(appState.screenHeight);
}

// Asked by updateGeometry, done by the next compose.
std::atomic<bool> groupPlacesDue{false};

void placeGroupsIfDue() {
    // A newer indicator set may carry other formulas.
    const bool replaced = indicatorset::takeReplaced();
    if (!groupPlacesDue.exchange(false) && !replaced) return;
    double sw = double(appState.screenWidth.load()), sh = double(appState.screenHeight.load());
    for (Groups::Group& g : indicatorSet().osdGroups) {
        g.x = roundPosition(evaluateFormula(g.positionExprX, g.osdX, &sw, &sh));
        g.y = roundPosition(evaluateFormula(g.positionExprY, g.osdY, &sw, &sh));
    }
}

void updateGeometry() {
    updateGameWindowPosition();
    updateTextureSize();
    takeScreenSize();
    groupPlacesDue.store(true);
    // Settings keeps no compiled handles for these two.
    ExprNode* handle = nullptr;
    using settingsdoor::Mark;
    {
        // The door's lock: each section is copied and committed as one, beside
        // the commits of other threads.
        const settingsdoor::Hold door;
        Settings::StatusInfo st = settings().status_info;
        st.screen_x = truncatePosition(evaluateFormula(handle, st.osd_pos_x, &appState.sw, &appState.sh));
        st.screen_y = truncatePosition(evaluateFormula(handle, st.osd_pos_y, &appState.sw, &appState.sh));
        settingsdoor::commit(door, &Settings::status_info, std::move(st), Mark::Quiet);
        Settings::VehicleInfo vi = settings().vehicle_info;
        vi.screen_x = truncatePosition(evaluateFormula(handle, vi.osd_pos_x, &appState.sw, &appState.sh));
        vi.screen_y = truncatePosition(evaluateFormula(handle, vi.osd_pos_y, &appState.sw, &appState.sh));
        settingsdoor::commit(door, &Settings::vehicle_info, std::move(vi), Mark::Quiet);
    }
    settingsdoor::commit(&Settings::screen_width, int32_t(appState.screenWidth), Mark::Quiet);
    settingsdoor::commit(&Settings::screen_height, int32_t(appState.screenHeight), Mark::Quiet);
}

}  // namespace OSD

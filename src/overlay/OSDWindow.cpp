/*
 * Drives the X11 overlay window: creates it, moves it, cuts it to what a frame drew and carries a
 * window-mode window's place into the settings. tick() polls native events and turns them into
 * fresh coordinates and redraw requests, while cutToDrawn() compares each frame's areas with the
 * cut in force. Hiding only records the place; storeHiddenPlace() commits it later, once osdMutex
 * is released.
 */
#include "overlay/OSDWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AppState.h"
#include "core/Log.h"
#include "input/Input.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

namespace {

// What the last hide of a window-mode window found; main thread.
struct HiddenPlace {
    bool pending = false;
    bool positionValid = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// One slot outside the window object, so the record outlives a window destroyed before
// storeHiddenPlace() runs. A second hide before then overwrites it.
HiddenPlace hiddenPlace;

}  // namespace

void storeHiddenPlace() {
    if (!hiddenPlace.pending) return;
    const HiddenPlace p = hiddenPlace;
    // Cleared before the commits, so a repeated or nested call finds nothing to store.
    hiddenPlace.pending = false;
    // An explicit flag: a window dragged to x = 0 or y = 0 keeps its place.
    using settingsdoor::Mark;
    if (p.positionValid) {
        settingsdoor::commit(&Settings::osd_win_pos_x, p.x, Mark::Quiet);
        settingsdoor::commit(&Settings::osd_win_pos_y, p.y, Mark::Quiet);
    }
    if (p.width > 0 && p.height > 0) {
        settingsdoor::commit(&Settings::osd_win_width, p.width, Mark::Quiet);
        settingsdoor::commit(&Settings::osd_win_height, p.height, Mark::Quiet);
    }
}

void DrawnAreas::add(float x0, float y0, float x1, float y1) {
    constexpr float kLow = 0.0f, kHigh = 32767.0f;
    // The negated test also rejects NaN, whose conversion to int would be undefined. Clamping to
    // 0..32767 keeps every edge within int16_t. For example, x from 10.2 to 20.5 becomes left 10,
    // right 21, width 11.
    if (!(x1 > x0 && y1 > y0) || x1 <= kLow || y1 <= kLow || x0 >= kHigh || y0 >= kHigh) return;
    const int left = int(std::floor(std::max(x0, kLow))), top = int(std::floor(std::max(y0, kLow)));
    const int right = int(std::ceil(std::min(x1, kHigh))), bottom = int(std::ceil(std::min(y1, kHigh)));
    // When full, the last entry becomes the union of itself and the new area: it may cover undrawn
    // pixels but never loses drawn ones.
    if (count == kCapacity) {
        ShapeRect& last = rects[kCapacity - 1];
        const int l = std::min(left, int(last.x)), t = std::min(top, int(last.y));
        const int r = std::max(right, last.x + int(last.width)), b = std::max(bottom, last.y + int(last.height));
        last = {int16_t(l), int16_t(t), uint16_t(r - l), uint16_t(b - t)};
        return;
    }
    rects[count++] = {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

bool DrawnAreas::sameAs(const DrawnAreas& o) const {
    // Order counts: the same rectangles added in another order compare as different, which only
    // costs setting the shape again.
    return count == o.count && std::memcmp(rects, o.rects, sizeof(ShapeRect) * size_t(count)) == 0;
}

OSDX11::~OSDX11() { close(); }

bool OSDX11::create(int px, int py, int w, int h) {
    width = height = 256;
    if (mode == 0) {
        x = px;
        y = py;
        positionValid = true;
    } else {
        width = std::max(w, 256);
        height = std::max(h, 256);
        // A place that is off screen is dropped together with its size: on a 1920 wide screen the
        // window starts at x = (1920 - 256) / 2 = 832. positionValid stays false, so this
        // makeshift position isn't stored unless the window later reports one.
        if (X11OverlayWindow::onScreen(px, py)) {
            x = px;
            y = py;
            positionValid = true;
        } else {
            width = height = 256;
            x = (int(appState.screenWidth) - 256) / 2;
            y = (int(appState.screenHeight) - 256) / 2;
            positionValid = false;
        }
    }
    native_.focusHandler = addInputUser;
    open_ = native_.create(title, mode == 0, x, y, width, height, settings().osd_swap_interval, usesOpenGL);
    if (!open_) return false;
    logPrintf("INFO: OSD: X11: Window Created\n");
    if (mode == 0 && !native_.argbVisual())
        logPrintf("WARNING: OSD: X11: Without a 32-bit visual the overlay is drawn opaque\n");
    // Nothing drawn yet: nothing of an uncomposited overlay shows.
    shaped_ = false;
    applied_.clear();
    if (mode == 0 && !native_.compositorRunning()) {
        native_.setBoundingShape(nullptr, 0);
        // With applied_ empty, a first frame that drew nothing already matches and sets no new
        // shape.
        shaped_ = true;
    }
    return true;
}

bool OSDX11::close() {
    if (!open_) return false;
    // Must precede the native close, because hiding in window mode still polls the window for its
    // final place.
    hide();
    native_.close();
    open_ = false;
    return true;
}

void OSDX11::setGeometry(int& px, int& py, int& w, int& h) {
    if (mode == 1) return;
    if (mode == 0) {
        // Written through the references, so a 1920x1080 request returns to the caller as
        // 1919x1079.
        w -= 1;
        h -= 1;
    }
    x = px;
    y = py;
    width = w;
    height = h;
    redraw = true;
    native_.setGeometry(px, py, w, h);
}

void OSDX11::swapBuffers() {
    if (usesOpenGL) native_.swapBuffers();
}

bool OSDX11::makeCurrent(bool on) { return usesOpenGL && native_.makeCurrent(on); }

void OSDX11::move(int px, int py) {
    x = px;
    y = py;
    native_.move(px, py);
}

void OSDX11::show() {
    redraw = true;
    native_.show();
}

void OSDX11::hide() {
    if (mode == 1) {
        // Takes in pending moves and resizes first, so the record holds the latest place.
        syncFromNative();
        hiddenPlace = HiddenPlace{true, positionValid, x, y, width, height};
    }
    redraw = true;
    native_.hide();
}

void OSDX11::setTopmost(bool on) { native_.setTopmost(on); }

unsigned long OSDX11::getHandle() { return native_.handle(); }

void OSDX11::tick() { syncFromNative(); }

void OSDX11::cutToDrawn(const DrawnAreas& areas) {
    if (mode != 0 || !open_) return;
    if (native_.compositorRunning()) {
        if (shaped_) native_.clearBoundingShape();
        shaped_ = false;
        return;
    }
    if (shaped_ && applied_.sameAs(areas)) return;
    native_.setBoundingShape(areas.rects, areas.count);
    applied_.count = areas.count;
    std::memcpy(applied_.rects, areas.rects, sizeof(ShapeRect) * size_t(areas.count));
    shaped_ = true;
}

void OSDX11::syncFromNative() {
    // Read before polling, as handling events can change the answer; only a change from running to
    // stopped cuts here.
    const bool composited = native_.compositorRunning();
    native_.pollEvents();
    // A compositing manager that stopped leaves the overlay uncut until the
    // next frame: cut it to nothing now, the frame brings the drawn areas.
    if (mode == 0 && composited && !native_.compositorRunning()) {
        native_.setBoundingShape(nullptr, 0);
        applied_.clear();
        shaped_ = true;
    }
    if (native_.contentLost) {
        native_.contentLost = false;
        redraw = true;
    }
    // Overlay mode keeps the geometry it was given; only window mode adopts what the user dragged
    // or resized.
    if (mode != 1) return;
    if (native_.positionKnown) {
        x = native_.x;
        y = native_.y;
        positionValid = true;
    }
    width = native_.width;
    height = native_.height;
}

}  // namespace OSD

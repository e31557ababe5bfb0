#include "overlay/OSDWindow.h"

#include <algorithm>

#include "core/AppState.h"
#include "core/Log.h"
#include "input/Input.h"
#include "settings/Settings.h"

namespace OSD {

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
    native_.wheelHandler = onMouseWheel;
    open_ = native_.create(title, mode == 0, x, y, width, height, settings.osd_swap_interval, usesOpenGL);
    if (!open_) return false;
    logPrintf("INFO: OSD: X11: Window Created\n");
    if (mode == 0 && !native_.argbVisual())
        logPrintf("WARNING: OSD: X11: Without a 32-bit visual the overlay is drawn opaque\n");
    return true;
}

bool OSDX11::close() {
    if (!open_) return false;
    hide();
    native_.close();
    open_ = false;
    return true;
}

void OSDX11::setGeometry(int& px, int& py, int& w, int& h) {
    if (mode == 1) return;
    if (mode == 0) {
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
        syncFromNative();
        // An explicit flag: a window dragged to x = 0 or y = 0 keeps its place.
        if (positionValid) {
            settings.osd_win_pos_x = x;
            settings.osd_win_pos_y = y;
        }
        if (width > 0 && height > 0) {
            settings.osd_win_width = width;
            settings.osd_win_height = height;
        }
    }
    redraw = true;
    native_.hide();
}

void OSDX11::setTopmost(bool on) { native_.setTopmost(on); }

unsigned long OSDX11::getHandle() { return native_.handle(); }

void OSDX11::tick() { syncFromNative(); }

void OSDX11::syncFromNative() {
    native_.pollEvents();
    if (native_.contentLost) {
        native_.contentLost = false;
        redraw = true;
    }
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

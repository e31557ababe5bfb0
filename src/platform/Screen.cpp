/*
 * Finds the position, size and scale of the main monitor over a display connection opened for this
 * one query and closed before returning. RandR is asked first; the default screen's full size at
 * 0,0 takes its place when no usable output turns up. The scale comes separately, from the X
 * resources.
 */
#include "platform/Screen.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

#include "platform/X11Errors.h"

namespace {

bool primaryFromRandr(Display* dpy, Window root, ScreenInfo& out) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) return false;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res) return false;
    RROutput primary = XRRGetOutputPrimary(dpy, root);
    bool found = false;
    // The primary output, else the first output that drives a monitor.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (int i = 0; i < res->noutput && !found; ++i) {
            // Pass 0 looks at the primary output alone; if none is set or it is switched off, pass
            // 1 tries the outputs in order.
            if (pass == 0 && res->outputs[i] != primary) continue;
            XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
            if (!oi) continue;
            // A connected output without a CRTC shows no picture and has no position or size to
            // report.
            if (oi->connection == RR_Connected && oi->crtc) {
                XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc);
                if (ci && ci->width > 0 && ci->height > 0) {
                    out.x = ci->x;
                    out.y = ci->y;
                    out.width = static_cast<int32_t>(ci->width);
                    out.height = static_cast<int32_t>(ci->height);
                    found = true;
                }
                if (ci) XRRFreeCrtcInfo(ci);
            }
            XRRFreeOutputInfo(oi);
        }
    }
    XRRFreeScreenResources(res);
    return found;
}

// Desktop scaling as the toolkits see it: Xft.dpi over 96.
float scaleFromResources(Display* dpy) {
    const char* rms = XResourceManagerString(dpy);
    if (!rms) return 1.0f;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(rms);
    if (!db) return 1.0f;
    float scale = 1.0f;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        // 144 gives 1.5; text that doesn't start with a positive number leaves 1.0. The value lies
        // inside the database, so it is parsed before the database is destroyed.
        if (dpi > 0.0) scale = static_cast<float>(dpi / 96.0);
    }
    XrmDestroyDatabase(db);
    return scale;
}

}  // namespace

bool queryPrimaryScreen(ScreenInfo& out) {
    Display* dpy = X11Errors::openDisplay();
    if (!dpy) return false;
    const int screen = DefaultScreen(dpy);
    if (!primaryFromRandr(dpy, RootWindow(dpy, screen), out)) {
        out.x = 0;
        out.y = 0;
        out.width = DisplayWidth(dpy, screen);
        out.height = DisplayHeight(dpy, screen);
    }
    out.scale = scaleFromResources(dpy);
    XCloseDisplay(dpy);
    return true;
}

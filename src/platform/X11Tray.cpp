/*
 * Docks a small window into the desktop's system tray and turns its X events into actions for the
 * caller. add creates the window and asks the tray host to adopt it; from then on the caller
 * passes events to handleEvent, which redraws the icon on exposure or resize and reports clicks,
 * crossings and the loss of the host. A non-zero window_ means the icon exists, and it is cleared
 * when the icon is removed or lost, after which add can be called again.
 */
#include "platform/X11Tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Log.h"

namespace {

constexpr long kRequestDock = 0;
constexpr unsigned long kBackground = 0x808080;

Display* dpy(void* d) { return static_cast<Display*>(d); }

// The tray host is whoever owns this per-screen selection, _NET_SYSTEM_TRAY_S0 on screen 0. None
// means that no tray is running.
Window trayHost(Display* d) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
}

}  // namespace

// draw indexes the pixels by width and height without a check, so argb must hold width * height
// values. Nothing is redrawn here; a new image shows at the next exposure or resize.
void X11TrayIcon::setImage(std::vector<uint32_t> argb, int width, int height) {
    image_ = std::move(argb);
    imageW_ = width;
    imageH_ = height;
}

bool X11TrayIcon::hostAvailable(void* display) { return display && trayHost(dpy(display)) != None; }

// True means the request was sent, not that the host has docked the window. Calling it again while
// the icon exists changes nothing.
bool X11TrayIcon::add(void* display) {
    if (window_) return true;
    Display* d = dpy(display);
    if (!d) return false;
    const Window host = trayHost(d);
    if (host == None) return false;
    display_ = display;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = kBackground;
    // StructureNotifyMask delivers the resize, reparent and destroy events from which handleEvent
    // learns the slot size and the loss of the host.
    attrs.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWEventMask, &attrs);
    if (!window_) return false;
    XStoreName(d, window_, tip_.c_str());
    XClassHint hint;
    hint.res_name = const_cast<char*>("vorka-tray");
    hint.res_class = const_cast<char*>("VORKA");
    XSetClassHint(d, window_, &hint);
    // XEmbed version 0, mapped.
    const unsigned long info[2] = {0, 1};
    XChangeProperty(d, window_, XInternAtom(d, "_XEMBED_INFO", False), XInternAtom(d, "_XEMBED_INFO", False), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = host;
    ev.xclient.message_type = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    ev.xclient.format = 32;
    // The dock request carries a timestamp, the opcode and the window to embed, in this order.
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = kRequestDock;
    ev.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(d, host, False, NoEventMask, &ev);
    XFlush(d);
    return true;
}

void X11TrayIcon::remove() {
    if (!window_) return;
    Display* d = dpy(display_);
    const Window w = window_;
    // Cleared before the window is destroyed, so the DestroyNotify that follows is ignored and not
    // reported as Lost.
    window_ = 0;
    XDestroyWindow(d, w);
    XFlush(d);
}

// rootX and rootY are written only for Menu and Enter. Ignored is also returned for events handled
// here, such as a redraw.
X11TrayIcon::Action X11TrayIcon::handleEvent(const void* xevent, int& rootX, int& rootY) {
    if (!window_ || !xevent) return Action::Ignored;
    const XEvent& ev = *static_cast<const XEvent*>(xevent);
    if (ev.xany.window != window_) return Action::Ignored;
    switch (ev.type) {
    case Expose:
        // A count above 0 announces more exposures to come, so one redraw at the last of them is
        // enough.
        if (ev.xexpose.count == 0) draw();
        return Action::Ignored;
    case ConfigureNotify:
        // draw divides by both sizes, so neither may reach 0.
        width_ = std::max(1, ev.xconfigure.width);
        height_ = std::max(1, ev.xconfigure.height);
        draw();
        return Action::Ignored;
    case ButtonRelease:
        if (ev.xbutton.button == Button1) return Action::Activate;
        // On the release, so that the menu's grab meets no button still down.
        if (ev.xbutton.button == Button3) {
            rootX = ev.xbutton.x_root;
            rootY = ev.xbutton.y_root;
            return Action::Menu;
        }
        return Action::Ignored;
    case EnterNotify:
        // Not the crossings a grab or its end makes.
        if (ev.xcrossing.mode != NotifyNormal) return Action::Ignored;
        rootX = ev.xcrossing.x_root;
        rootY = ev.xcrossing.y_root;
        return Action::Enter;
    case LeaveNotify: return ev.xcrossing.mode == NotifyNormal ? Action::Leave : Action::Ignored;
    case ReparentNotify:
        // Back under the root window means the host has let the icon go. It would float there as a
        // window of its own, so it is destroyed.
        if (ev.xreparent.parent == DefaultRootWindow(dpy(display_))) {
            remove();
            return Action::Lost;
        }
        return Action::Ignored;
    case DestroyNotify:
        // The window is already gone on the server, so only the handle is dropped.
        window_ = 0;
        return Action::Lost;
    default: return Action::Ignored;
    }
}

void X11TrayIcon::draw() {
    Display* d = dpy(display_);
    if (!d || !window_ || image_.empty()) return;
    const int w = width_, h = height_;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    if (depth < 24) return;
    // The icon scaled to the slot, blended over the window's grey.
    auto* pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
    if (!pixels) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Takes the nearest source pixel, rounding down: in a 22-pixel slot with a 32-pixel
            // image, column 21 reads column 30.
            const uint32_t p = image_[static_cast<size_t>((y * imageH_ / h) * imageW_ + (x * imageW_ / w))];
            const uint32_t a = p >> 24;
            // The colours are not premultiplied. A channel of 255 at alpha 128 over grey 128 gives
            // (255 * 128 + 128 * 127) / 255 = 191.
            auto blend = [a](uint32_t c, uint32_t bg) { return (c * a + bg * (255 - a)) / 255; };
            const uint32_t r = blend((p >> 16) & 0xFF, (kBackground >> 16) & 0xFF);
            const uint32_t g = blend((p >> 8) & 0xFF, (kBackground >> 8) & 0xFF);
            const uint32_t b = blend(p & 0xFF, kBackground & 0xFF);
            pixels[y * w + x] = (r << 16) | (g << 8) | b;
        }
    XImage* img = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(pixels),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!img) {
        std::free(pixels);
        return;
    }
    GC gc = XCreateGC(d, window_, 0, nullptr);
    XPutImage(d, window_, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    XDestroyImage(img);  // frees pixels
    XFlush(d);
}

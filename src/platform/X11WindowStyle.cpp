/*
 * Sets hints, states and properties on single X11 windows and reads a few back, talking to the
 * window manager through Xlib. What the manager reads from a window is written as a property or as
 * WM hints, while changes to live state and activation go as client messages to the root window.
 * Every entry point casts the opaque display pointer and returns early on a null display, and
 * those that take a window do so on a zero one too. Nothing is kept between calls; atoms are
 * looked up anew each time.
 */
#include "platform/X11WindowStyle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
Display* dpy(void* display) { return static_cast<Display*>(display); }

// Asks the window manager to change one state of a mapped window; also
// written as a property so an unmapped window starts with it.
void changeState(Display* d, Window w, const char* stateName, bool add) {
    const Atom netState = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom state = XInternAtom(d, stateName, False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = netState;
    ev.xclient.format = 32;
    // By the EWMH layout l[0] is the action (1 adds, 0 removes) and l[1] the state atom. l[2]
    // stays zero because only one state changes, and l[3] = 1 marks the sender as an ordinary
    // application.
    ev.xclient.data.l[0] = add ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(state);
    ev.xclient.data.l[3] = 1;
    // The window manager selects the substructure events on the root window, so the message goes
    // there; xclient.window tells it which window is meant.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    // Xlib buffers requests; without the flush this one could wait until some later call empties
    // the buffer.
    XFlush(d);
}
}  // namespace

void x11SetNoMaximize(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    // flags: functions and decorations; functions: resize, move, minimise, close.
    const long hints[5] = {1 | 2, 2 | 4 | 8 | 32, 1, 0, 0};
    // The leading 3 declares the functions and decorations fields valid. The functions add up to
    // 46, leaving out 16, the maximise bit; bit 1 must stay clear as well, since it would turn the
    // list into exclusions. Xlib takes format 32 data as an array of long, even where long has 64
    // bits.
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    XFlush(d);
}

void x11SetWindowOpacity(void* display, unsigned long window, int alpha) {
    Display* d = dpy(display);
    if (!d || !window) return;
    const Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
    if (alpha >= 255) {
        XDeleteProperty(d, window, opacity);
    } else {
        if (alpha < 0) alpha = 0;
        // Repeats the byte four times to spread 0..255 over the 32-bit range: 128 (0x80) becomes
        // 0x80808080. Negative values must be raised to 0 first, as the unsigned cast would make
        // them huge.
        const unsigned long value = static_cast<unsigned long>(alpha) * 0x01010101UL;
        XChangeProperty(d, window, opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XFlush(d);
}

void x11SetKeepAbove(void* display, unsigned long window, bool above) {
    Display* d = dpy(display);
    if (!d || !window) return;
    changeState(d, window, "_NET_WM_STATE_ABOVE", above);
}

void x11SetSkipTaskbar(void* display, unsigned long window, bool skip) {
    Display* d = dpy(display);
    if (!d || !window) return;
    changeState(d, window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

void x11SetDialogType(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog),
                    1);
    XFlush(d);
}

void x11ActivateWindow(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // from an application
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
}

void x11WithdrawWindow(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    // Besides unmapping, this sends the root window a synthetic UnmapNotify, so the manager also
    // lets go of a window that is iconic and therefore already unmapped.
    XWithdrawWindow(d, window, DefaultScreen(d));
    XFlush(d);
}

void x11MapNormal(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    // Existing hints are changed in place so that their other fields survive; a window without any
    // gets a zeroed set. Only the set Xlib allocated may be passed to XFree.
    XWMHints* hints = XGetWMHints(d, window);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    // initial_state counts only while StateHint is set in the flags.
    h->flags |= StateHint;
    h->initial_state = NormalState;
    XSetWMHints(d, window, h);
    if (hints) XFree(hints);
}

bool x11IsIconic(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return false;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(d, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // A missing property gives a count of 0, so the state is read only after this check.
        // Format 32 items arrive as long, whatever the size of long.
        if (format == 32 && count >= 1) iconic = reinterpret_cast<long*>(data)[0] == IconicState;
        XFree(data);
    }
    return iconic;
}

void x11WatchProperties(void* display, unsigned long window) {
    Display* d = dpy(display);
    if (!d || !window) return;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, window, &attrs)) return;
    // XSelectInput replaces this client's whole event mask, so the mask already in force is merged
    // in; otherwise the window would stop reporting its other events.
    XSelectInput(d, window, attrs.your_event_mask | PropertyChangeMask);
}

bool x11WorkArea(void* display, int& x, int& y, int& w, int& h) {
    Display* d = dpy(display);
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long desktop = 0;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) desktop = reinterpret_cast<long*>(data)[0];
        XFree(data);
    }
    // The old pointer may already be freed; clearing it keeps the test below valid if the next
    // call fails without setting it.
    data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False), 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        const long* area = reinterpret_cast<long*>(data);
        if (format == 32 && count >= 4) {
            // The property holds x, y, width and height for each desktop in turn. With 16 values,
            // desktop 2 starts at index 8; desktop 5 is beyond the 4 listed and falls back to the
            // first entry.
            const unsigned long at = desktop >= 0 && static_cast<unsigned long>(desktop) < count / 4
                                         ? static_cast<unsigned long>(desktop) * 4
                                         : 0;
            x = static_cast<int>(area[at]);
            y = static_cast<int>(area[at + 1]);
            w = static_cast<int>(area[at + 2]);
            h = static_cast<int>(area[at + 3]);
            // The outputs are already written here even when the size is not positive, so callers
            // should go by the return value.
            found = w > 0 && h > 0;
        }
        XFree(data);
    }
    return found;
}

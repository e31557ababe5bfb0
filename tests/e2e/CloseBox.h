#pragma once
// The click on a window's close box, as the window manager passes it on.
#include <X11/Xlib.h>

namespace guitest {

// What the window manager sends when the close box of w's title bar is clicked.
inline void askToClose(Display* dpy, unsigned long w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace guitest

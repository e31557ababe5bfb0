/*
 * Lowers a window in the stacking order and switches whether pointer input falls through it. A
 * window manager may have wrapped the window in a frame, so both changes first look up the
 * top-level ancestor. They are flushed but not waited for.
 */
#include "platform/X11WindowStack.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <initializer_list>

namespace {

// The child of the root that holds the window: its frame, or itself.
Window topLevelOf(Display* dpy, Window w) {
    // Climbs one parent at a time until the parent is the root. If a query fails, the last window
    // reached is returned.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return w;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return w;
        w = parent;
    }
}

bool shapeAvailable(Display* dpy) {
    int event = 0, error = 0;
    return XShapeQueryExtension(dpy, &event, &error) != 0;
}

}  // namespace

void x11LowerToBottom(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window) return;
    XLowerWindow(dpy, topLevelOf(dpy, window));
    XFlush(dpy);
}

void x11SetInputPassThrough(void* display, unsigned long window, bool passThrough) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window || !shapeAvailable(dpy)) return;
    const Window frame = topLevelOf(dpy, window);
    // The frame has an input region of its own and would still catch clicks if only the client
    // window were changed.
    for (Window w : {static_cast<Window>(window), frame}) {
        // Zero rectangles make the input region empty, while a None mask restores the default
        // region, the whole window.
        if (passThrough) XShapeCombineRectangles(dpy, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        else XShapeCombineMask(dpy, w, ShapeInput, 0, 0, None, ShapeSet);
        if (frame == window) break;
    }
    XFlush(dpy);
}

bool x11InputPassesThrough(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window || !shapeAvailable(dpy)) return false;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    // An untouched window reports one rectangle covering it. Only the window itself is asked, not
    // its frame.
    return count == 0;
}

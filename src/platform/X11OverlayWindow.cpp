/*
 * Puts a window on the X display: either an overlay that sits above other windows and lets clicks
 * through, or an ordinary window that reports focus and wheel turns, each with or without an
 * OpenGL 3.3 context. Every window uses one shared connection that stays open when a window
 * closes; a null display_ means no window exists, and calls that act on the window then do
 * nothing. create() sets up visual, colormap, window and context in that order, and undoes a
 * half-built window through close(). pollEvents() afterwards follows the server's events to keep
 * stacking, compositor state, focus, position and size current.
 */
#include "platform/X11OverlayWindow.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Log.h"
#include "platform/X11Errors.h"

namespace {

// The window's display is used from the main thread and the drawing thread.
void initThreads() {
    // Xlib wants XInitThreads before its other calls when threads share a display, so the callers
    // run this ahead of sharedDisplay().
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

Display* dpyOf(void* p) { return static_cast<Display*>(p); }

// One connection for the process: closing a display the GL driver has seen
// and opening another leaks inside the driver.
Display* sharedDisplay() {
    static Display* dpy = nullptr;
    static bool tried = false;
    // A failed attempt is remembered too: later calls return null without trying again.
    if (!tried) {
        tried = true;
        dpy = X11Errors::openDisplay();
    }
    return dpy;
}

// Set by the filter below and read by create(): a refused context is reported as an X error, which
// does not come back as a return value.
std::atomic<bool> contextError{false};
// Returning true keeps the error out of the general log; create() writes its own line instead.
bool recordContextError(Display*, XErrorEvent*) {
    contextError = true;
    return true;
}

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned);

// Format 32 data is handed to Xlib as an array of longs, which is what Atom is, also where a long
// has 64 bits. The array holds 8 atoms, so count must not exceed 8.
void setAtomList(Display* dpy, Window w, const char* property, const char* const* names, int count) {
    Atom atoms[8];
    for (int i = 0; i < count; ++i) atoms[i] = XInternAtom(dpy, names[i], False);
    XChangeProperty(dpy, w, XInternAtom(dpy, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms), count);
}

// A root child other than `own` was mapped, framed or moved in the stack.
bool otherWindowRestacked(const XEvent& ev, Window own) {
    // The window's own events are left out: raising it brings a ConfigureNotify for it, which
    // would only cause another stack query.
    switch (ev.type) {
    case MapNotify: return ev.xmap.window != own;
    case ConfigureNotify: return ev.xconfigure.window != own;
    case ReparentNotify: return ev.xreparent.window != own;
    case CirculateNotify: return ev.xcirculate.window != own;
    default: return false;
    }
}

bool topOfStack(Display* dpy, Window w) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // XQueryTree lists children from bottom to top, so the last one is in front. A failed query
    // counts as on top, so that nothing is raised on a guess.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count)) return true;
    const bool top = count > 0 && children[count - 1] == w;
    if (children) XFree(children);
    return top;
}

// The GLX set-up crashes on a connection the server has dropped: a round
// trip meets a loss first (which ends the run), and the set-up stops.
bool displayGone(Display* dpy) {
    XSync(dpy, False);
    if (!X11Errors::lost()) return false;
    logPrintf("WARNING: OSD: X11: The display is gone; no overlay window\n");
    return true;
}

// A frame-buffer configuration with alpha and stencil, preferring a 32-bit
// visual, which carries per-pixel alpha to the compositor.
bool chooseGLVisual(Display* dpy, int screen, GLXFBConfig& chosen, XVisualInfo*& visual) {
    const int attribs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                           GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                           GLX_ALPHA_SIZE, 8, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, screen, attribs, &count);
    if (!configs || count == 0) {
        logPrintf("ERROR: OSD: GLX: No frame-buffer configuration with alpha and stencil\n");
        if (configs) XFree(configs);
        return false;
    }
    // GLX returns the list best match first; this entry is the fallback when no configuration has
    // a 32-bit visual.
    chosen = configs[0];
    visual = nullptr;
    for (int i = 0; i < count; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[i]);
        if (!vi) continue;
        // Eight alpha bits in the configuration are not enough: its visual can still be 24 bits
        // deep, and the alpha then never reaches the compositor.
        if (vi->depth == 32) {
            chosen = configs[i];
            visual = vi;
            break;
        }
        XFree(vi);
    }
    // The visual handed out belongs to the caller, who frees it with XFree; the ones passed over
    // were freed in the loop.
    if (!visual) visual = glXGetVisualFromFBConfig(dpy, chosen);
    // This frees only the array; the GLXFBConfig handles taken from it stay valid.
    XFree(configs);
    if (!visual) logPrintf("ERROR: OSD: GLX: No visual\n");
    return visual != nullptr;
}

// setBoundingShape() passes ShapeRect arrays to Xlib by a cast, without copying; a field moved or
// resized has to stop the build here.
static_assert(sizeof(ShapeRect) == sizeof(XRectangle) && offsetof(ShapeRect, x) == offsetof(XRectangle, x) &&
                  offsetof(ShapeRect, y) == offsetof(XRectangle, y) &&
                  offsetof(ShapeRect, width) == offsetof(XRectangle, width) &&
                  offsetof(ShapeRect, height) == offsetof(XRectangle, height),
              "ShapeRect must match XRectangle");

}  // namespace

X11OverlayWindow::~X11OverlayWindow() { close(); }

bool X11OverlayWindow::displayAvailable() {
    initThreads();
    return sharedDisplay() != nullptr;
}

bool X11OverlayWindow::onScreen(int px, int py) {
    initThreads();
    Display* dpy = sharedDisplay();
    if (!dpy) return false;
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    // The bounds are those of the whole X screen, which can span several monitors. With a width of
    // 1920, px 1919 is inside and 1920 is not.
    if (px >= 0 && py >= 0 && px < w && py < h) return true;
    logPrintf("WARNING: Offscreen Position: %d %d!\n", px, py);
    return false;
}

bool X11OverlayWindow::create(const std::string& title, bool overlayMode, int px, int py, int w, int h,
                              int swapInterval, bool withGL) {
    // A second create() on the same object first gives up the old window and context, which may
    // call focusHandler(false).
    close();
    initThreads();
    Display* dpy = sharedDisplay();
    if (!dpy) {
        logPrintf("ERROR: OSD: X11: Cannot open the display\n");
        return false;
    }
    // Nothing is owned yet and display_ is still null, so this return needs no close().
    if (displayGone(dpy)) return false;
    display_ = dpy;
    overlay_ = overlayMode;
    int screen = DefaultScreen(dpy);
    XVisualInfo* visual = nullptr;
    GLXFBConfig chosen = nullptr;
    if (withGL) {
        if (!chooseGLVisual(dpy, screen, chosen, visual)) {
            close();
            return false;
        }
        fbconfig_ = chosen;
        argb_ = visual->depth == 32;
    } else {
        // Drawn in software and put as images: any 32-bit TrueColor visual.
        XVisualInfo wanted;
        std::memset(&wanted, 0, sizeof wanted);
        wanted.screen = screen;
        wanted.depth = 32;
        wanted.c_class = TrueColor;
        int n = 0;
        visual = XGetVisualInfo(dpy, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &n);
        argb_ = visual != nullptr;
        if (!visual) {
            // The default visual is looked up by its ID so that `visual` is again an XVisualInfo
            // to be freed with XFree; argb_ stays false.
            wanted.visualid = XVisualIDFromVisual(DefaultVisual(dpy, screen));
            visual = XGetVisualInfo(dpy, VisualIDMask, &wanted, &n);
        }
        if (!visual) {
            logPrintf("ERROR: OSD: X11: No visual\n");
            close();
            return false;
        }
    }
    if (!argb_) logPrintf("WARNING: OSD: X11: No 32-bit visual: the overlay is opaque\n");

    Window root = RootWindow(dpy, screen);
    // A window whose depth or visual differs from the root's cannot inherit the root's colormap
    // and border: without its own colormap and border pixel the server refuses it with BadMatch.
    colormap_ = XCreateColormap(dpy, root, visual->visual, AllocNone);
    XSetWindowAttributes swa;
    std::memset(&swa, 0, sizeof(swa));
    swa.colormap = colormap_;
    swa.border_pixel = 0;
    // Pixel 0 has zero alpha in a 32-bit visual, so the overlay starts out transparent where a
    // compositor blends it.
    swa.background_pixel = 0;
    // With override_redirect the window manager neither frames, places nor stacks the overlay,
    // which is why pollEvents() has to keep it in front itself.
    swa.override_redirect = overlayMode ? True : False;
    swa.event_mask = overlayMode ? StructureNotifyMask | ExposureMask
                                 : StructureNotifyMask | ExposureMask | FocusChangeMask | ButtonPressMask;
    x = px;
    y = py;
    width = w;
    height = h;
    window_ = XCreateWindow(dpy, root, px, py, unsigned(w), unsigned(h), 0, visual->depth, InputOutput,
                            visual->visual, CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask,
                            &swa);
    // Freed before the check, so that the failure path does not leak it; nothing below needs the
    // visual.
    XFree(visual);
    if (!window_) {
        logPrintf("ERROR: OSD: X11: Window Creation\n");
        close();
        return false;
    }
    XStoreName(dpy, window_, title.c_str());
    // XStoreName sets only the older WM_NAME; this property carries the title as UTF-8, its length
    // counted in bytes.
    XChangeProperty(dpy, window_, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XClassHint classHint;
    char resName[] = "vorka-osd";
    char resClass[] = "VORKA";
    classHint.res_name = resName;
    classHint.res_class = resClass;
    XSetClassHint(dpy, window_, &classHint);
    if (overlayMode) {
        const char* states[] = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        setAtomList(dpy, window_, "_NET_WM_STATE", states, 3);
        // An empty input region: clicks reach the window below.
        XserverRegion region = XFixesCreateRegion(dpy, nullptr, 0);
        XFixesSetWindowShapeRegion(dpy, window_, ShapeInput, 0, 0, region);
        // The server copied the region into the window's shape, so the handle can go at once.
        XFixesDestroyRegion(dpy, region);
        // Without a compositing manager the alpha is not blended and the
        // window would cover the screen: its owner cuts it to what it draws.
        int shapeEvent = 0, shapeError = 0, fixesError = 0;
        shapeAvailable_ = XShapeQueryExtension(dpy, &shapeEvent, &shapeError) != 0;
        // -1 stands for no XFixes: pollEvents() and close() then skip the selection handling.
        if (!XFixesQueryExtension(dpy, &fixesEventBase_, &fixesError)) fixesEventBase_ = -1;
        char name[32];
        // A compositing manager owns the selection named after its screen, _NET_WM_CM_S0 for
        // screen 0. The atom is created if absent, so that a manager starting later can be
        // noticed.
        std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen);
        compositorAtom_ = XInternAtom(dpy, name, False);
        // Notification is requested before the owner is read below: a manager that starts or stops
        // in between then shows up as an event and is not missed.
        if (fixesEventBase_ >= 0)
            XFixesSelectSelectionInput(dpy, root, compositorAtom_,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        compositor_ = XGetSelectionOwner(dpy, compositorAtom_) != None;
        // Windows mapped, moved in the stack or framed by a window manager
        // that starts: the overlay is raised over them again.
        XSelectInput(dpy, root, SubstructureNotifyMask);
        logPrintf(compositor_ ? "INFO: OSD: X11: A compositing manager runs\n"
                              : "INFO: OSD: X11: No compositing manager: the overlay is cut to what it draws\n");
        if (!shapeAvailable_ && !compositor_)
            logPrintf("WARNING: OSD: X11: No shape extension: without a compositing manager the overlay is opaque\n");
    } else {
        // The user cannot close it; the size never goes below 256 x 256.
        Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        // With this protocol set, the window manager sends a message for a close request rather
        // than cutting the shared connection. pollEvents() has no case for that message, so the
        // window stays.
        XSetWMProtocols(dpy, window_, &deleteWindow, 1);
        XSizeHints* hints = XAllocSizeHints();
        // USPosition presents the position as the user's choice, which window managers tend to
        // keep where they would place a program's window themselves.
        hints->flags = PMinSize | PPosition | USPosition;
        hints->min_width = 256;
        hints->min_height = 256;
        hints->x = px;
        hints->y = py;
        XSetWMNormalHints(dpy, window_, hints);
        XFree(hints);
    }

    if (!withGL) {
        // The round trip makes the server handle the set-up now, so errors from it are reported
        // before create() returns. context_ stays null, and makeCurrent() returns false.
        XSync(dpy, False);
        return true;
    }
    auto createContext = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!createContext) {
        logPrintf("ERROR: OSD: GLX: glXCreateContextAttribsARB is missing\n");
        close();
        return false;
    }
    const int contextAttribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                  GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    if (displayGone(dpy)) {
        close();
        return false;
    }
    // The order matters: clear the flag, set the filter, create, sync, remove the filter. Errors
    // arrive late, so without the XSync a refusal could come after the flag was read and the
    // filter gone.
    contextError = false;
    X11Errors::setFilter(dpy, recordContextError);
    GLXContext ctx = createContext(dpy, chosen, nullptr, True, contextAttribs);
    XSync(dpy, False);
    X11Errors::clearFilter(dpy);
    // Both are tested because a context handle can come back although the server reported an
    // error.
    if (!ctx || contextError) {
        logPrintf("ERROR: OSD: GLX: Driver does not support OpenGL version 3.3.\n");
        if (ctx) glXDestroyContext(dpy, ctx);
        close();
        return false;
    }
    context_ = ctx;
    // The context is made current here just to set the swap interval. If that fails, the driver's
    // own interval stays and creation still succeeds.
    if (glXMakeCurrent(dpy, window_, ctx)) {
        auto swapExt = reinterpret_cast<SwapIntervalExt>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        auto swapMesa = reinterpret_cast<SwapIntervalMesa>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        // The EXT call gets a negative interval unchanged; the MESA call takes an unsigned number,
        // so -1 is sent as 0 and not as 4294967295.
        if (swapExt) swapExt(dpy, window_, swapInterval);
        else if (swapMesa) swapMesa(unsigned(swapInterval < 0 ? 0 : swapInterval));
        // A context can be current in one thread at a time: it is released here so that the
        // drawing thread can take it with makeCurrent(true).
        glXMakeCurrent(dpy, None, nullptr);
    }
    logPrintf("INFO: OSD: SwapInterval: %d\n", swapInterval);
    logPrintf("INFO: OSD: OGL: Context Initialized\n");
    XSync(dpy, False);
    return true;
}

void X11OverlayWindow::close() {
    Display* dpy = dpyOf(display_);
    if (!dpy) return;
    // Once the window is destroyed no FocusOut will be handled for it, so the owner is told here
    // that the focus is gone.
    if (focused_) {
        focused_ = false;
        if (focusHandler) focusHandler(false);
    }
    if (context_) {
        // glXGetCurrentContext answers for the calling thread alone. A context still current in
        // another thread is not released here, and GLX frees it only when that thread lets go.
        if (glXGetCurrentContext() == static_cast<GLXContext>(context_)) glXMakeCurrent(dpy, None, nullptr);
        glXDestroyContext(dpy, static_cast<GLXContext>(context_));
        context_ = nullptr;
    }
    // The connection outlives the window, so its event selections on the root are withdrawn;
    // otherwise they would keep filling the queue.
    if (compositorAtom_ && fixesEventBase_ >= 0)
        XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), compositorAtom_, 0);
    if (overlay_ && window_) XSelectInput(dpy, DefaultRootWindow(dpy), NoEventMask);
    compositorAtom_ = 0;
    fixesEventBase_ = -1;
    shapeAvailable_ = false;
    // True means no cutting is needed. It also holds for an ordinary window, for which create()
    // never asks about a compositor.
    compositor_ = true;
    if (window_) {
        XUnmapWindow(dpy, window_);
        XDestroyWindow(dpy, window_);
        window_ = 0;
    }
    if (colormap_) {
        XFreeColormap(dpy, colormap_);
        colormap_ = 0;
    }
    XSync(dpy, False);
    display_ = nullptr;
    fbconfig_ = nullptr;
    mapped_ = false;
    argb_ = false;
}

// Works without a created window, since it uses the shared connection. For a window at 100, 50 the
// root point 130, 70 becomes 30, 20; on failure px and py keep their values.
bool X11OverlayWindow::screenToClient(unsigned long window, int& px, int& py) {
    Display* dpy = sharedDisplay();
    if (!dpy || !window) return false;
    int cx = 0, cy = 0;
    Window child;
    if (!XTranslateCoordinates(dpy, DefaultRootWindow(dpy), window, px, py, &cx, &cy, &child)) return false;
    px = cx;
    py = cy;
    return true;
}

// Binds or releases the context for the calling thread; one thread has to release it before
// another can bind it.
bool X11OverlayWindow::makeCurrent(bool on) {
    Display* dpy = dpyOf(display_);
    if (!dpy || !context_) return false;
    if (on) return glXMakeCurrent(dpy, window_, static_cast<GLXContext>(context_)) == True;
    return glXMakeCurrent(dpy, None, nullptr) != 0;
}

void X11OverlayWindow::swapBuffers() {
    if (display_ && window_) glXSwapBuffers(dpyOf(display_), window_);
}

void X11OverlayWindow::setGeometry(int px, int py, int w, int h) {
    if (!display_) return;
    // Stored before the request goes out, so that the ConfigureNotify it causes matches and
    // pollEvents() does not count it as a change of size.
    x = px;
    y = py;
    width = w;
    height = h;
    // X refuses a window of zero size, so 0 or less is sent as 1, while width and height keep the
    // value asked for.
    XMoveResizeWindow(dpyOf(display_), window_, px, py, unsigned(w > 0 ? w : 1), unsigned(h > 0 ? h : 1));
    XFlush(dpyOf(display_));
}

void X11OverlayWindow::move(int px, int py) {
    if (!display_) return;
    x = px;
    y = py;
    XMoveWindow(dpyOf(display_), window_, px, py);
    XFlush(dpyOf(display_));
}

void X11OverlayWindow::show() {
    if (!display_) return;
    // No window manager stacks the overlay, so mapping has to raise it as well; the ordinary
    // window's place in the stack is left to the window manager.
    if (overlay_) XMapRaised(dpyOf(display_), window_);
    else XMapWindow(dpyOf(display_), window_);
    // This records the request, not the server's answer; pollEvents() reads it so as not to raise
    // a hidden overlay.
    mapped_ = true;
    XFlush(dpyOf(display_));
}

void X11OverlayWindow::hide() {
    if (!display_) return;
    XUnmapWindow(dpyOf(display_), window_);
    mapped_ = false;
    XFlush(dpyOf(display_));
}

// Turning it off hides the window altogether rather than lowering it, and turning it on shows it
// even after hide().
void X11OverlayWindow::setTopmost(bool on) {
    if (!display_) return;
    if (on) {
        XMapRaised(dpyOf(display_), window_);
        mapped_ = true;
    } else {
        XUnmapWindow(dpyOf(display_), window_);
        mapped_ = false;
    }
    XFlush(dpyOf(display_));
}

void X11OverlayWindow::setBoundingShape(const ShapeRect* rects, int count) {
    Display* dpy = dpyOf(display_);
    // The rectangles replace the whole previous shape, are relative to the window's corner and may
    // come in any order. A count of 0 leaves an empty shape, so nothing of the window shows.
    if (!dpy || !window_ || !shapeAvailable_) return;
    // ShapeRect has XRectangle's layout (checked above).
    XShapeCombineRectangles(dpy, window_, ShapeBounding, 0, 0,
                            const_cast<XRectangle*>(reinterpret_cast<const XRectangle*>(rects)), count > 0 ? count : 0,
                            ShapeSet, Unsorted);
    XFlush(dpy);
}

void X11OverlayWindow::clearBoundingShape() {
    Display* dpy = dpyOf(display_);
    if (!dpy || !window_ || !shapeAvailable_) return;
    // A mask of None removes the shape, and the window is its full rectangle again.
    XShapeCombineMask(dpy, window_, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(dpy);
}

void X11OverlayWindow::pollEvents() {
    Display* dpy = dpyOf(display_);
    if (!dpy) return;
    const Window root = DefaultRootWindow(dpy);
    bool restacked = false;
    // XPending also sends buffered requests and does not wait, so the loop ends once the queue is
    // empty.
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        // Only noted here: a burst of restacking costs one stack query and at most one raise after
        // the loop.
        if (overlay_ && ev.xany.window == root && otherWindowRestacked(ev, window_)) restacked = true;
        // Extension event numbers are assigned by the server, hence the base found in create().
        if (fixesEventBase_ >= 0 && ev.type == fixesEventBase_ + XFixesSelectionNotify) {
            const auto& sel = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
            if (sel.selection != compositorAtom_) continue;
            // A destroyed owner window, a closed client or a selection given up all count as
            // stopped.
            const bool running = sel.subtype == XFixesSetSelectionOwnerNotify && sel.owner != None;
            // One compositor replacing another can leave this unchanged, and then nothing is
            // marked for redrawing.
            if (running != compositor_.load()) {
                compositor_ = running;
                contentLost = true;
                logPrintf(running ? "INFO: OSD: X11: A compositing manager started\n"
                                  : "INFO: OSD: X11: The compositing manager stopped: the overlay is cut to what it "
                                    "draws\n");
            }
            continue;
        }
        if ((ev.type == Expose || ev.type == MapNotify) && ev.xany.window == window_) contentLost = true;
        // This has to come before the new size is stored below. With a width of 800 stored, an
        // event with 900 marks the content lost; the next one with 900 does not.
        if (ev.type == ConfigureNotify && ev.xconfigure.window == window_ &&
            (ev.xconfigure.width != width || ev.xconfigure.height != height))
            contentLost = true;
        // The overlay's position and size come from create(), setGeometry() and move() alone, so
        // the server's values are not taken over.
        if (overlay_) continue;
        if ((ev.type == FocusIn || ev.type == FocusOut) && ev.xfocus.window == window_) {
            // A keyboard grab, such as for a window switcher or hotkey, sends focus events without
            // moving the focus for good; moves to a child window and those that only concern the
            // pointer do not count either.
            if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyInferior ||
                ev.xfocus.detail == NotifyPointer)
                continue;
            const bool in = ev.type == FocusIn;
            if (in != focused_) {
                focused_ = in;
                if (focusHandler) focusHandler(in);
            }
            continue;
        }
        if (ev.type == ButtonPress && ev.xbutton.window == window_) {
            static constexpr float kWheel[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};  // buttons 4 to 7
            const unsigned b = ev.xbutton.button;
            // X reports wheel steps as presses of buttons 4 to 7. Button 5 picks row 1 and gives
            // 0, -1, one step down.
            if (b >= 4 && b <= 7 && wheelHandler) wheelHandler(kWheel[b - 4][0], kWheel[b - 4][1]);
            continue;
        }
        if (ev.type != ConfigureNotify || ev.xconfigure.window != window_ || overlay_) continue;
        // Synthetic events carry root coordinates; real ones are relative to
        // the frame the window manager put around the window.
        int rx = ev.xconfigure.x, ry = ev.xconfigure.y;
        // For a frame at 100, 50 with a 4 pixel border and a 24 pixel title bar, a real event
        // carries 4, 24; translating the window's own corner gives 104, 74.
        if (!ev.xconfigure.send_event) {
            Window child;
            XTranslateCoordinates(dpy, window_, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
        }
        x = rx;
        y = ry;
        positionKnown = true;
        // Real sizes replace the requested ones, so the size comparison above works against what
        // the server last reported.
        if (ev.xconfigure.width > 0 && ev.xconfigure.height > 0) {
            width = ev.xconfigure.width;
            height = ev.xconfigure.height;
        }
    }
    // The cheap tests come first, as topOfStack() costs a round trip. Raising only a covered
    // window avoids needless requests and the events they bring.
    if (restacked && mapped_ && !topOfStack(dpy, window_)) {
        XRaiseWindow(dpy, window_);
        XFlush(dpy);
    }
}

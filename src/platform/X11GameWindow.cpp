#include "platform/X11GameWindow.h"
#include "core/Lock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/X11Errors.h"

namespace X11Game {

namespace {

constexpr int32_t GameKindWarThunder = 0;
constexpr int32_t GameKindDcs = 1;

Mutex<LockRank::GameDisplay> displayMutex;
Display* display = nullptr;
bool displayTried = false;

// Windows can vanish between listing and querying them; their errors are
// ignored while one of these calls runs and logged otherwise.
std::atomic<bool> ignoringErrors{false};

bool whileQuerying(Display*, XErrorEvent*) { return ignoringErrors.load(); }

struct Session {
    Hold<LockRank::GameDisplay> lock{displayMutex};
    Display* dpy = nullptr;
    Session() {
        if (!displayTried) {
            displayTried = true;
            display = X11Errors::openDisplay();
            if (display) X11Errors::setFilter(display, whileQuerying);
        }
        dpy = display;
        ignoringErrors = true;
    }
    ~Session() {
        if (dpy) XSync(dpy, False);
        ignoringErrors = false;
    }
};

bool equalsNoCase(const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<Window> windowListProperty(Display* dpy, Window root, const char* name) {
    std::vector<Window> out;
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32) {
        const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return out;
}

// A window manager counts while the check window the root names exists and
// names itself: one that quit leaves its root properties behind.
bool windowManagerRuns(Display* dpy) {
    const std::vector<Window> check = windowListProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK");
    if (check.empty() || check.front() == None) return false;
    const std::vector<Window> self = windowListProperty(dpy, check.front(), "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self.front() == check.front();
}

// The root's children, the client windows where no window manager lists them.
std::vector<Window> rootChildren(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    std::vector<Window> list;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) {
        list.assign(children, children + n);
        XFree(children);
    }
    return list;
}

// The top-level window (a child of the root) that holds `w`; 0 for the root
// or a window that is gone.
Window topLevelOf(Display* dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    for (int depth = 0; w != 0 && w != root && depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
    return 0;
}

// The window in front: _NET_ACTIVE_WINDOW while a window manager runs.
// Without one, the top-level window holding the input focus; with the focus
// following the pointer (PointerRoot), on the root (where X leaves it when a
// window manager quits) or nowhere, the topmost one under the pointer.
Window frontWindow(Display* dpy, bool windowManager) {
    const Window root = DefaultRootWindow(dpy);
    if (windowManager) {
        const std::vector<Window> active = windowListProperty(dpy, root, "_NET_ACTIVE_WINDOW");
        if (!active.empty()) return active.front();
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == PointerRoot || focus == None || focus == root) {
        Window rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(dpy, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
        return child;  // a child of the root, or None
    }
    return topLevelOf(dpy, focus);
}

int32_t kindOf(Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return -1;
    const std::string resName = hint.res_name ? hint.res_name : "";
    const std::string resClass = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return classifyClass(resName, resClass);
}

}  // namespace

int32_t classifyClass(const std::string& resName, const std::string& resClass) {
    for (const std::string* s : {&resClass, &resName}) {
        if (*s == "DagorWClass" || equalsNoCase(*s, "aces.exe") || equalsNoCase(*s, "aces")) return 0;
    }
    for (const std::string* s : {&resClass, &resName}) {
        if (*s == "DCS" || equalsNoCase(*s, "dcs.exe")) return 1;
    }
    return -1;
}

unsigned long gameWindow(int32_t& kind) {
    // The last answer, and the client list and active window it came from.
    static std::vector<Window> lastClients;
    static Window lastActive = 0;
    static Window lastGame = 0;
    static int32_t lastKind = -1;
    static bool lastFromWindowManager = false;
    Session s;
    kind = -1;
    if (!s.dpy) return 0;
    const Window root = DefaultRootWindow(s.dpy);
    const bool windowManager = windowManagerRuns(s.dpy);
    std::vector<Window> clients;
    if (windowManager) clients = windowListProperty(s.dpy, root, "_NET_CLIENT_LIST");
    const bool fromWindowManager = !clients.empty();
    if (!fromWindowManager) clients = rootChildren(s.dpy);
    const Window active = frontWindow(s.dpy, windowManager);
    // A window manager lists a window once it is mapped, its class set; the
    // root's children come at creation, before their class is, so without
    // one a missing game is looked for again.
    if (clients == lastClients && active == lastActive && fromWindowManager == lastFromWindowManager &&
        (lastGame != 0 || fromWindowManager)) {
        kind = lastKind;
        return lastGame;
    }
    // The focused game window; else War Thunder before DCS, and of one kind
    // the window chosen before while it is listed, else the newest.
    Window best = 0;
    int32_t bestKind = -1;
    bool bestKept = false;
    for (Window w : clients) {
        const int32_t k = kindOf(s.dpy, w);
        if (k < 0) continue;
        if (w == active) {
            best = w;
            bestKind = k;
            break;
        }
        const bool kept = w == lastGame;
        if (bestKind < 0 || (k == GameKindWarThunder && bestKind == GameKindDcs) || (k == bestKind && !bestKept)) {
            best = w;
            bestKind = k;
            bestKept = kept;
        }
    }
    lastGame = best;
    lastKind = bestKind;
    lastClients = std::move(clients);
    lastActive = active;
    lastFromWindowManager = fromWindowManager;
    kind = lastKind;
    return lastGame;
}

unsigned long activeWindow() {
    Session s;
    if (!s.dpy) return 0;
    return frontWindow(s.dpy, windowManagerRuns(s.dpy));
}

bool windowPosition(unsigned long window, int32_t& x, int32_t& y, bool& minimised) {
    if (window == 0) return false;
    Session s;
    if (!s.dpy) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(s.dpy, window, &attributes)) return false;
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(s.dpy, window, DefaultRootWindow(s.dpy), 0, 0, &rx, &ry, &child)) return false;
    x = rx;
    y = ry;
    minimised = attributes.map_state != IsViewable;
    return true;
}

}  // namespace X11Game

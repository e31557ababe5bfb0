#pragma once
// What a running window manager shows on the root: a check window that names
// itself, named by the root. quit() destroys it and leaves the root's
// properties behind, as a window manager that exits does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

class FakeWindowManager {
public:
    explicit FakeWindowManager(Display* dpy) : dpy_(dpy) {
        const Window root = DefaultRootWindow(dpy);
        check_ = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom atom = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        for (Window w : {check_, root})
            XChangeProperty(dpy, w, atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_),
                            1);
        const char name[] = "fake";
        XChangeProperty(dpy, check_, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
        XSync(dpy, False);
    }
    ~FakeWindowManager() { quit(); }
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    void quit() {
        if (!check_) return;
        XDestroyWindow(dpy_, check_);
        check_ = 0;
        XSync(dpy_, False);
    }
    Window check() const { return check_; }

private:
    Display* dpy_;
    Window check_ = 0;
};

}  // namespace testsupport

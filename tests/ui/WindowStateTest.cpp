// A window started iconic, taken off the screen and mapped again comes back
// as the program asks, not in the state it was first made in.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <initializer_list>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "GuiHarness.h"
#include "platform/X11WindowStyle.h"

namespace {

using guitest::waitFor;

class WindowState : public guitest::InProcessDisplay {};

// WM_STATE's state, -1 while the window has none.
long wmState(Window w) {
    const Atom wmStateAtom = XInternAtom(fl_display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(fl_display, w, wmStateAtom, 0, 2, False, wmStateAtom, &type, &format, &n, &after, &data) ==
            Success &&
        data && n >= 1 && format == 32)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
}

// Waits, handling events, until the window's WM_STATE is one of `states`.
bool settlesAt(Window w, std::initializer_list<long> states) {
    return waitFor([&] {
        Fl::wait(0.05);
        const long s = wmState(w);
        for (long want : states)
            if (s == want) return true;
        return false;
    });
}

TEST_F(WindowState, AnIconicStartMappedAgainComesUpNormal) {
    Fl_Window win(200, 100, "iconic start");
    win.iconize();
    const Window xid = fl_xid(&win);
    ASSERT_TRUE(settlesAt(xid, {IconicState}));
    x11WithdrawWindow(fl_display, xid);
    ASSERT_TRUE(settlesAt(xid, {WithdrawnState, -1}));

    x11MapNormal(fl_display, xid);
    win.show();
    ASSERT_TRUE(settlesAt(xid, {NormalState, IconicState}));
    EXPECT_EQ(wmState(xid), NormalState);
    win.hide();
    Fl::wait(0.05);
}

}  // namespace

// An X error is logged and the program runs on and ends cleanly, also once
// the toolkit's own file chooser has been up.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

constexpr int kOpenX = 307, kOpenY = 437;  // the profile bar's Open

// A drag offer from a window that no longer exists: asked for its list of
// types, the X server answers the program with an error.
// Sent with errors ignored on this side, should the program have gone.
void offerFromAGoneWindow(Display* dpy, unsigned long target) {
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(dpy, "XdndEnter", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(gone);
    ev.xclient.data.l[1] = (5L << 24) | 1;  // version 5, more than three types
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XSync(dpy, False);
    XSetErrorHandler(previous);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

}  // namespace

TEST(XErrorsGui, AnXErrorIsLoggedAndTheProgramRunsOn) {
    for (const bool chooserFirst : {false, true}) {
        SCOPED_TRACE(chooserFirst ? "after the file chooser" : "without a file chooser");
        MainWindowSession s;
        ASSERT_TRUE(s.start(chooserFirst ? "xerror-chooser" : "xerror",
                            "[Settings]\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n"))
            << (s.p ? s.p->log() : "");
        if (chooserFirst) {
            s.p->answer("show");
            s.click(kOpenX, kOpenY);
            ASSERT_TRUE(waitFor([&] { return s.p->err().find("TEST-FILE: ") != std::string::npos; }, 120s));
            // The chooser carries the title the program gave it.
            const std::string err = s.p->err();
            const size_t from = err.find("TEST-FILE: ") + 11;
            std::string pattern = "^";
            for (char c : err.substr(from, err.find(" | ", from) - from)) {
                if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
                pattern += c;
            }
            const unsigned long chooser = s.d.waitWindow(pattern + "$", 120s);
            ASSERT_NE(chooser, 0u) << pattern;
            // Offered until the chooser, mapped before it reads keys on a busy
            // machine, takes it.
            ASSERT_TRUE(waitFor(
                [&] {
                    s.d.key(chooser, "Escape");
                    return s.d.waitGone(pattern + "$", 2s);
                },
                120s));
        }
        // Offered until the toolkit takes it up; twice, the program still answering.
        for (size_t errors = 1; errors <= 2; ++errors) {
            EXPECT_TRUE(waitFor(
                [&] {
                    if (count(s.p->log(), "ERROR: X: BadWindow") >= errors || !s.p->proc.running()) return true;
                    offerFromAGoneWindow(s.d.display(), s.main);
                    return waitFor([&] { return count(s.p->log(), "ERROR: X: BadWindow") >= errors; }, 2s);
                },
                120s))
                << s.p->log() << s.p->err();
            EXPECT_TRUE(s.p->proc.running());
        }
        s.closeAndReadConfig();
        EXPECT_TRUE(s.p->logHas("INFO: Shutdown complete\n")) << s.p->log();
        EXPECT_EQ(s.p->err().find("terminate called"), std::string::npos) << s.p->err();
    }
}

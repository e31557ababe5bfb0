#include "WidgetProbe.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace widgetprobe {
namespace {

constexpr double kEvery = 0.03;

// The deepest shown widget of g at (x, y), in the coordinates g's window
// uses; (ox, oy) gathers the offsets of the subwindows passed on the way.
Fl_Widget* deepest(Fl_Group* g, int x, int y, int& ox, int& oy) {
    for (int i = g->children() - 1; i >= 0; --i) {
        Fl_Widget* c = g->child(i);
        if (!c->visible() || x < c->x() || y < c->y() || x >= c->x() + c->w() || y >= c->y() + c->h()) continue;
        Fl_Group* inner = c->as_group();
        if (!inner) return c;
        int ix = x, iy = y;
        if (c->as_window()) {
            ox += c->x();
            oy += c->y();
            ix -= c->x();
            iy -= c->y();
        }
        Fl_Widget* d = deepest(inner, ix, iy, ox, oy);
        return d ? d : c;
    }
    return nullptr;
}

// "ready x y w h" of the widget at (x, y) of win.
std::string answer(Fl_Window* win, int x, int y) {
    int ox = 0, oy = 0;
    Fl_Widget* w = deepest(win, x, y, ox, oy);
    if (!w) w = win;
    const bool isWin = w == win;
    const bool ready = win->shown() && win->visible() && !win->damage() && w->visible_r() && w->active_r();
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %d", ready ? 1 : 0, isWin ? 0 : w->x() + ox,
                  isWin ? 0 : w->y() + oy, w->w(), w->h());
    // An input's text after a bar, so the test can check what it typed.
    if (const auto* input = dynamic_cast<const Fl_Input_*>(w)) return std::string(text) + "|" + input->value();
    return text;
}

long lastServed = 0;

void serve(void*) {
    Fl::repeat_timeout(kEvery, serve);
    if (!fl_display) return;
    const Window root = RootWindow(fl_display, fl_screen);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, root, XInternAtom(fl_display, "VORKA_TEST_PROBE", False), 0, 64, False,
                           XA_STRING, &type, &format, &n, &after, &data) != Success ||
        !data)
        return;
    long serial = 0, pid = 0;
    unsigned long xid = 0;
    int x = 0, y = 0;
    const bool asked =
        std::sscanf(reinterpret_cast<char*>(data), "%ld %ld %lu %d %d", &serial, &pid, &xid, &x, &y) == 5;
    XFree(data);
    if (!asked || pid != static_cast<long>(getpid()) || serial == lastServed) return;
    lastServed = serial;
    // "serial 0" for a window of this process that is not the toolkit's.
    std::string text = std::to_string(serial) + " 0 0 0 0 0 0";
    for (Fl_Window* win = Fl::first_window(); win; win = Fl::next_window(win))
        if (!win->parent() && fl_xid(win) == xid) text = std::to_string(serial) + " 1 " + answer(win, x, y);
    XChangeProperty(fl_display, root, XInternAtom(fl_display, "VORKA_TEST_PROBED", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.c_str()),
                    static_cast<int>(text.size()));
    XFlush(fl_display);
}

}  // namespace

void start() { Fl::add_timeout(kEvery, serve); }

}  // namespace widgetprobe

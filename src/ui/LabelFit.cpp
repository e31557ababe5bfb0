// Sizes windows to the measured text of the current language. The windows
// are built with fixed positions for the English texts; where a text needs
// more room, a strip is inserted at the widget's edge through its tab page
// (or window): everything beyond the strip moves, everything across it
// grows, and the page, its tabs and the window grow as far as needed.
#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/X11WindowStyle.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

namespace {

// Room FLTK gives a tab around its text, and between tabs.
constexpr int kTabPadding = 12;
// Room a choice leaves for its arrow and frame.
constexpr int kChoiceArrow = 20;
constexpr int kShortList = 12;
constexpr int kGap = 2;
// Room kept between a group's edge and its children when it grows.
constexpr int kMargin = 5;

// Set when a fitting moved or sized anything.
bool moved = false;

// Groups whose children are laid out by the program (not by the widget).
bool isContainer(Fl_Widget* w) {
    Fl_Group* g = w->as_group();
    if (!g) return false;
    return !dynamic_cast<Fl_Browser_*>(w) && !dynamic_cast<Fl_Spinner*>(w) && !dynamic_cast<Fl_Tree*>(w) &&
           !dynamic_cast<Fl_Text_Display*>(w) && !dynamic_cast<Fl_Input_Choice*>(w);
}

void setSize(Fl_Widget* w, int W, int H) {
    moved = true;
    // A scroll area places its scrollbars itself; other groups keep their
    // children where the strips put them.
    if (isContainer(w) && !dynamic_cast<Fl_Scroll*>(w))
        w->Fl_Widget::resize(w->x(), w->y(), W, H);
    else
        w->resize(w->x(), w->y(), W, H);
}

bool ownScrollbar(Fl_Group* g, Fl_Widget* c) { return dynamic_cast<Fl_Scroll*>(g) && dynamic_cast<Fl_Scrollbar*>(c); }

// Inserts a strip of `d` pixels at window x `X` (vertical) or y `X`
// (horizontal) into the children of `g`. `grown`, a child that took its
// strip already, is only sized.
void insertStrip(Fl_Group* g, int X, int d, bool vertical, Fl_Widget* grown = nullptr) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (ownScrollbar(g, c)) continue;
        if (c == grown) {
            setSize(c, c->w() + (vertical ? d : 0), c->h() + (vertical ? 0 : d));
            continue;
        }
        const int start = vertical ? c->x() : c->y();
        const int size = vertical ? c->w() : c->h();
        if (start >= X) {
            moved = true;
            if (vertical)
                c->position(c->x() + d, c->y());
            else
                c->position(c->x(), c->y() + d);
        } else if (start + size > X || (start + size == X && isContainer(c))) {
            // Groups that end where the strip starts grow with it.
            if (isContainer(c) && !c->as_window()) insertStrip(c->as_group(), X, d, vertical);
            setSize(c, c->w() + (vertical ? d : 0), c->h() + (vertical ? 0 : d));
        }
    }
}

// Right (bottom) edge of the group in its children's coordinates.
int edge(Fl_Group* g, bool vertical) {
    if (g->as_window()) return vertical ? g->w() : g->h();
    return vertical ? g->x() + g->w() : g->y() + g->h();
}

// How far the children reach. A scroll area, which spans the room it is
// given, reaches as far as what it holds and its scroll bar.
int extent(Fl_Group* g, bool vertical) {
    int far = 0;
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (ownScrollbar(g, c) || c->as_window()) continue;
        if (auto* scroll = dynamic_cast<Fl_Scroll*>(c)) {
            const int bar = scroll->scrollbar_size() > 0 ? scroll->scrollbar_size() : Fl::scrollbar_size();
            far = std::max(far, extent(scroll, vertical) + bar);
            continue;
        }
        far = std::max(far, vertical ? c->x() + c->w() : c->y() + c->h());
    }
    return far;
}

// Inserts the strip into `g`; where its children then reach beyond it
// (less a small margin), `g` grows in its parent the same way. Children
// that reached beyond it before add only what they gained. `grown` is the
// child that grew into this strip: its own children have it already.
void growWithin(Fl_Group* g, int X, int d, bool vertical, Fl_Widget* widened = nullptr, Fl_Widget* grown = nullptr) {
    const int before = extent(g, vertical);
    const int margin = std::clamp(edge(g, vertical) - before, 0, kMargin);
    insertStrip(g, X, d, vertical, grown);
    if (widened) setSize(widened, widened->w() + (vertical ? d : 0), widened->h() + (vertical ? 0 : d));
    const int after = extent(g, vertical);
    const int need = std::min(after - before, after + margin - edge(g, vertical));
    if (need <= 0) return;
    if (Fl_Window* win = g->as_window()) {
        Fl_Widget* keep = win->resizable();
        win->resizable(nullptr);
        win->size(win->w() + (vertical ? need : 0), win->h() + (vertical ? 0 : need));
        moved = true;
        win->resizable(keep);
        // Sized without a resizable widget, the window was fixed at its new
        // size: one built resizable stays so, no smaller than it is now.
        if (keep) win->size_range(win->w(), win->h());
        return;
    }
    // The group ends where the strip goes in, so it grows with it.
    growWithin(g->parent(), edge(g, vertical), need, vertical, nullptr, g);
}

// The strip runs through the whole tab page (or window) of `w`, so the
// columns of its rows stay aligned; other pages only follow its growth.
Fl_Group* page(Fl_Widget* w) {
    Fl_Group* g = w->parent();
    while (g && !g->as_window() && !dynamic_cast<Fl_Tabs*>(g->parent())) g = g->parent();
    return g;
}

void measure(Fl_Widget* w, const char* text, int& tw, int& th, int wrapWidth = 0) {
    Fl_Label l{};
    l.value = text;
    l.type = w->labeltype();
    l.font = w->labelfont();
    l.size = w->labelsize();
    tw = wrapWidth;
    th = 0;
    l.measure(tw, th);
}

bool hasText(Fl_Widget* w) {
    const char* t = w->label();
    return t && *t && w->labeltype() != FL_NO_LABEL;
}

bool outside(Fl_Widget* w) {
    const Fl_Align a = w->align();
    return (a & 15) && !(a & FL_ALIGN_INSIDE);
}

bool faceless(Fl_Widget* w);

// Free room right of `w` in its own rows, up to the nearest sibling there
// (and its left label) or its group's edge less the margin. Only plain
// groups: a scroll area or tab strip places its children itself.
int freeRoomRight(Fl_Widget* w) {
    Fl_Group* p = w->parent();
    if (!p || p->as_window() || !isContainer(p) || dynamic_cast<Fl_Scroll*>(p) || dynamic_cast<Fl_Tabs*>(p))
        return 0;
    const int right = w->x() + w->w();
    int limit = edge(p, true) - kMargin;
    for (int i = 0; i < p->children(); ++i) {
        Fl_Widget* s = p->child(i);
        if (s == w || s->x() + s->w() <= w->x() || faceless(s)) continue;
        int top = s->y(), bottom = s->y() + s->h();
        int left = s->x();
        if (hasText(s) && outside(s)) {
            int tw = 0, th = 0;
            measure(s, s->label(), tw, th);
            const Fl_Align a = s->align();
            if (a & FL_ALIGN_TOP) top -= th;
            if (a & FL_ALIGN_BOTTOM) bottom += th;
            if (!(a & (FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) && (a & FL_ALIGN_LEFT)) left -= tw + 3;
        }
        if (top >= w->y() + w->h() || bottom <= w->y()) continue;
        if (left < right) return 0;  // something shares the row there already
        limit = std::min(limit, left - kGap);
    }
    return std::max(0, limit - right);
}

// Grows `w` by d at its right (vertical strip) or bottom edge. A plain
// widget first takes the free room in its own rows; only the rest becomes
// a strip through the page, which widens every row it crosses.
void grow(Fl_Widget* w, int d, bool vertical) {
    Fl_Group* g = page(w);
    if (d <= 0 || !g) return;
    if (vertical && !isContainer(w)) {
        const int take = std::min(d, freeRoomRight(w));
        if (take > 0) {
            setSize(w, w->w() + take, w->h());
            d -= take;
            if (d <= 0) return;
        }
    }
    const int X = vertical ? w->x() + w->w() : w->y() + w->h();
    // A group ending at the strip grows with it; a plain widget is widened.
    growWithin(g, X, d, vertical, isContainer(w) ? nullptr : w);
}

// Width inside the widget that FLTK gives its label.
int insideWidth(Fl_Widget* w) {
    const int bx = Fl::box_dx(w->box());
    if (dynamic_cast<Fl_Light_Button*>(w)) return w->w() - (bx + 2 + w->labelsize() + 2) - bx;
    int W = w->w() - Fl::box_dw(w->box());
    if (W > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) W -= 6;
    return W;
}

// Right edge of the nearest sibling left of x that shares rows y..y+h.
int leftLimit(Fl_Widget* w, int y, int h) {
    Fl_Group* p = w->parent();
    int limit = p->as_window() ? 0 : p->x();
    for (int i = 0; i < p->children(); ++i) {
        Fl_Widget* s = p->child(i);
        if (s == w || s->x() + s->w() > w->x()) continue;
        if (s->y() >= y + h || s->y() + s->h() <= y) continue;
        limit = std::max(limit, s->x() + s->w());
    }
    return limit;
}

void fitChoice(Fl_Choice* c) {
    const Fl_Menu_Item* m = c->menu();
    if (!m) return;
    // A short list of options fits its widest one; a long list (indicators,
    // colours, sounds) the one it shows.
    const int count = c->size() - 1;
    const bool shortList = count <= kShortList;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        if (!shortList && i != c->value()) continue;
        const Fl_Menu_Item& item = m[i];
        if (!item.label()) continue;
        Fl_Label l{};
        l.value = item.label();
        l.type = item.labeltype();
        l.font = item.labelsize() || item.labelfont() ? item.labelfont() : c->textfont();
        l.size = item.labelsize() ? item.labelsize() : c->textsize();
        int tw = 0, th = 0;
        l.measure(tw, th);
        widest = std::max(widest, tw);
    }
    const int room = c->w() - kChoiceArrow - Fl::box_dw(FL_DOWN_BOX) - 6;
    if (widest > room) grow(c, widest - room, true);
}

void fitTabs(Fl_Tabs* tabs) {
    int need = 0;
    for (int i = 0; i < tabs->children(); ++i) {
        Fl_Widget* c = tabs->child(i);
        int tw = 0, th = 0;
        if (hasText(c)) measure(c, c->label(), tw, th);
        need += tw + kTabPadding;
    }
    Fl_Window* win = tabs->window();
    const int right = std::min(tabs->x() + tabs->w(), win ? win->w() : tabs->x() + tabs->w());
    if (need > right - tabs->x()) grow(tabs, need - (right - tabs->x()), true);
}

// Shortcut buttons placed off the window and popup anchors show no face.
bool faceless(Fl_Widget* w) {
    const Fl_Window* win = w->window();
    if (w->w() <= 2 || w->h() <= 2) return true;
    if (const Fl_Menu_Button* m = dynamic_cast<const Fl_Menu_Button*>(w); m && m->type()) return true;
    return win && (w->x() + w->w() <= 0 || w->y() + w->h() <= 0 || w->x() >= win->w() || w->y() >= win->h());
}

void fitWidget(Fl_Widget* w, bool tabPage) {
    if (faceless(w) || dynamic_cast<OwnerPlacedBox*>(w)) return;
    if (Fl_Choice* c = dynamic_cast<Fl_Choice*>(w)) fitChoice(c);
    if (!hasText(w) || tabPage || w->as_window()) return;
    if (w->image() && !(w->align() & FL_ALIGN_IMAGE_BACKDROP)) return;
    const Fl_Align a = w->align();
    if (!outside(w)) {
        const int room = insideWidth(w);
        const int roomH = w->h() - Fl::box_dh(w->box());
        int tw = 0, th = 0;
        if (a & FL_ALIGN_WRAP) {
            measure(w, w->label(), tw, th, room);
            if (th > roomH) grow(w, th - roomH, false);
            return;
        }
        measure(w, w->label(), tw, th);
        if (tw > room) grow(w, tw - room, true);
        if (th > roomH + kGap) grow(w, th - roomH, false);
        return;
    }
    int tw = 0, th = 0;
    measure(w, w->label(), tw, th);
    const bool top = a & FL_ALIGN_TOP, bottom = a & FL_ALIGN_BOTTOM;
    if (top != bottom) {
        // Above or below: as wide as its text, so it stays clear of the
        // neighbours' texts.
        if (tw > w->w()) grow(w, tw - w->w(), true);
        return;
    }
    if ((a & 15) == FL_ALIGN_LEFT || (a & 15) == FL_ALIGN_LEFT_TOP || (a & 15) == FL_ALIGN_LEFT_BOTTOM) {
        const int ly = w->y() + (w->h() - th) / 2;
        const int room = w->x() - 3 - leftLimit(w, ly, th) - kGap;
        if (tw > room) {
            // The strip goes in just left of the widget: it moves, its label gains room.
            if (Fl_Group* g = page(w)) growWithin(g, w->x(), tw - room, true);
        }
    }
}

void fitTree(Fl_Group* g, bool tabPages) {
    if (Fl_Tabs* tabs = dynamic_cast<Fl_Tabs*>(g)) fitTabs(tabs);
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        fitWidget(c, tabPages);
        if (isContainer(c) && !c->as_window()) fitTree(c->as_group(), dynamic_cast<Fl_Tabs*>(c) != nullptr);
    }
}

void forgetSizes(Fl_Group* g) {
    g->init_sizes();
    for (int i = 0; i < g->children(); ++i)
        if (Fl_Group* c = g->child(i)->as_group()) forgetSizes(c);
}

// The layout a fixed-size window was built with, so that a language change
// starts its fitting from there again and a window widened for one
// language does not stay wide in the next.
struct BuiltLayout {
    std::array<int, 2> size{};
    std::array<int, 2> fitted{-1, -1};  // the size the last fitting left
    std::array<int, 2> player{-1, -1};  // the size the player gave it; -1 none
    // By widget: a scroll area moves its scroll bars behind its other
    // children once drawn, so the order of the children is no guide.
    std::unordered_map<Fl_Widget*, std::array<int, 4>> boxes;
    int generation = 0;
};
std::map<Fl_Window*, BuiltLayout> builtLayouts;
std::map<Fl_Window*, std::vector<Fl_Widget*>> centredRows;

void centreRow(Fl_Window* window) {
    const auto it = centredRows.find(window);
    if (it == centredRows.end() || it->second.empty()) return;
    int left = window->w(), right = 0;
    for (Fl_Widget* w : it->second) {
        left = std::min(left, w->x());
        right = std::max(right, w->x() + w->w());
    }
    const int shift = (window->w() - (right - left)) / 2 - left;
    if (shift == 0) return;
    for (Fl_Widget* w : it->second) w->position(w->x() + shift, w->y());
    moved = true;
}
int languageGeneration = 0;

void collect(Fl_Group* g, std::vector<Fl_Widget*>& out) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (c->as_window() || dynamic_cast<OwnerPlacedBox*>(c)) continue;
        out.push_back(c);
        if (Fl_Group* cg = c->as_group()) collect(cg, out);
    }
}

// Before a window is fitted: the first time its built layout is kept; after
// a language change it is put back, unless its widgets changed meanwhile
// (then the layout met now is kept instead). A resizable window then takes
// the size the player gave it, in every language after; a fixed one the
// player sized keeps what it has.
void startFromBuiltLayout(Fl_Window* window) {
    std::vector<Fl_Widget*> now;
    collect(window, now);
    auto [it, fresh] = builtLayouts.try_emplace(window);
    BuiltLayout& b = it->second;
    bool same = now.size() == b.boxes.size();
    for (size_t i = 0; same && i < now.size(); ++i) same = b.boxes.count(now[i]) != 0;
    const bool sizedByPlayer = b.fitted[0] != window->w() || b.fitted[1] != window->h();
    const bool resizable = window->resizable() != nullptr;
    if (!fresh && sizedByPlayer && resizable) b.player = {window->w(), window->h()};
    if (!fresh && b.generation != languageGeneration && same && (!sizedByPlayer || resizable)) {
        window->size(b.size[0], b.size[1]);
        // Parents before their children: a scroll area moves what it holds.
        for (Fl_Widget* w : now) {
            const auto& r = b.boxes[w];
            if (isContainer(w) && !dynamic_cast<Fl_Scroll*>(w))
                w->Fl_Widget::resize(r[0], r[1], r[2], r[3]);
            else
                w->resize(r[0], r[1], r[2], r[3]);
        }
        if (resizable && b.player[0] > 0) {
            // From the built layout to the player's size as a resize by hand
            // would; the fitting then grows it only where a text needs room.
            forgetSizes(window);
            window->size(b.player[0], b.player[1]);
        }
        moved = true;
    } else if (fresh || !same) {
        b.size = {window->w(), window->h()};
        b.boxes.clear();
        for (Fl_Widget* w : now) b.boxes[w] = {w->x(), w->y(), w->w(), w->h()};
    }
    b.generation = languageGeneration;
}

}  // namespace

void fitLabels(Fl_Window* window) {
    if (!window) return;
    moved = false;
    startFromBuiltLayout(window);
    // Each pass settles the widgets it meets; a later growth can only add
    // room, so a few passes reach a layout where every text fits.
    for (int pass = 0; pass < 3; ++pass) fitTree(window, false);
    centreRow(window);
    // Later resizes by the user start from the fitted layout.
    if (moved) forgetSizes(window);
    builtLayouts[window].fitted = {window->w(), window->h()};
    applyWindowFunctions(window);
}

void keepRowCentred(Fl_Window* window, std::initializer_list<Fl_Widget*> row) {
    if (window) centredRows[window] = row;
}

void fitShownWindows() {
    ++languageGeneration;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        fitLabels(w);
        w->redraw();
    }
}

void applyWindowFunctions(Fl_Window* window) {
    auto* w = dynamic_cast<CustomEventWindow*>(window);
    if (w && w->withoutMaximize && w->shown()) x11SetNoMaximize(fl_display, fl_xid(window));
}

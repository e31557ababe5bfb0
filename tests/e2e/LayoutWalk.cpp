// Inside the program under test: opens every window, then walks each
// widget tree in both languages and every theme and writes what a player
// would see wrong: a label that leaves its room, runs into a neighbour, or
// is hard to read on what it is drawn on.
#include "LayoutWalk.h"
#include "IndicatorRuntimes.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <FL/Fl_Browser.H>

#include <algorithm>
#include <map>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "locale/Locale.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/ProgressWindow.h"
#include "ui/dialogs/AddIndicatorWindow.h"
#include "ui/dialogs/AlertWindow.h"
#include "ui/dialogs/BattleLogWindow.h"
#include "ui/dialogs/GameChatWindow.h"
#include "ui/dialogs/IndicatorSettingsWindow.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"
#include "ui/Themes.h"
#include "ui/dialogs/VRSettingsWindow.h"
#include "ui/dialogs/VehInfoWindow.h"

namespace layoutwalk {
namespace {

std::string reportPath;
// Collected through the whole run and written only by finish(). Entries made by report() carry the
// language, theme and window title. The few pushed directly, such as a missing tree row, carry
// none of these.
std::vector<std::string> findings;
std::string where;  // language and theme of the current walk
// Reset at the start of every walkShownWindows() call, so the count and the titles that finish()
// writes belong to the last theme walked, not to a sum over all walks.
int windowsWalked = 0;
// Every text on screen (titles, labels, choice items, list lines) per language.
std::map<std::string, std::set<std::string>> shownTexts;
// Key into shownTexts for the current walk. walkEveryTheme() must set it before walkShownWindows()
// runs, or the texts are filed under the wrong language.
std::string language;
std::string windowTitles;

// Edges are half-open: a box at x 0 with width 10 and one at x 10 touch but do not meet. inside()
// accepts shared edges, so a text that fills its room exactly still fits.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool meets(const Rect& o) const {
        return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    bool inside(const Rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};

Rect box(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

std::string name(Fl_Widget* w) {
    std::string text = w->label() ? w->label() : "";
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    // The report is read line by line, so a label with a line break would otherwise split one
    // finding in two.
    for (char& c : text)
        if (c == '\n') c = ' ';
    // Dereferencing gives the run-time class of the widget, not Fl_Widget.
    return std::string(typeid(*w).name()) + " \"" + text + "\"";
}

void report(Fl_Window* win, Fl_Widget* w, const std::string& what) {
    const char* title = win->label() ? win->label() : "";
    findings.push_back(where + " | " + title + " | " + name(w) + " | " + what);
}

// These are groups to FLTK, but their children are working parts such as scroll bars and inner
// inputs. checkLabels() and checkColors() treat them as one widget and do not descend;
// collectTexts() and findByLabel() still do.
bool compound(Fl_Widget* w) {
    return dynamic_cast<Fl_Browser_*>(w) || dynamic_cast<Fl_Spinner*>(w) || dynamic_cast<Fl_Tree*>(w) ||
           dynamic_cast<Fl_Text_Display*>(w) || dynamic_cast<Fl_Input_Choice*>(w);
}

bool hasText(Fl_Widget* w) { return w->label() && *w->label() && w->labeltype() != FL_NO_LABEL; }

// The low four bits hold top, bottom, left and right. With none of them set the label is centred
// in the widget, so it counts as inside even without the FL_ALIGN_INSIDE flag.
bool outside(Fl_Widget* w) { return (w->align() & 15) && !(w->align() & FL_ALIGN_INSIDE); }

// Measures the text alone, as the image of the label is not copied. FLTK reads tw on entry as the
// width to wrap at, and 0 means lines break only at their own line breaks; on return tw and th
// hold the size.
void measure(Fl_Widget* w, int& tw, int& th, int wrap = 0) {
    Fl_Label l{};
    l.value = w->label();
    l.type = w->labeltype();
    l.font = w->labelfont();
    l.size = w->labelsize();
    tw = wrap;
    th = 0;
    l.measure(tw, th);
}

// Where FLTK puts the label's text, and the room it has there.
struct LabelPlace {
    Rect text, room;
};

LabelPlace place(Fl_Widget* w) {
    LabelPlace p;
    const Fl_Align a = w->align();
    int tw = 0, th = 0;
    if (!outside(w)) {
        const int bx = Fl::box_dx(w->box()), by = Fl::box_dy(w->box());
        Rect room{w->x() + bx, w->y() + by, w->w() - Fl::box_dw(w->box()), w->h() - Fl::box_dh(w->box())};
        if (dynamic_cast<Fl_Light_Button*>(w)) {
            // The tick or lamp sits left of the text and is as wide as the label size. With a box
            // offset of 2 and a 14 px label the text starts 2 + 2 + 14 + 2 = 20 px into the
            // button.
            const int lx = bx + 2 + w->labelsize() + 2;
            room = {w->x() + lx, w->y(), w->w() - lx - bx, w->h()};
        } else if (room.w > 11 && (a & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
            // FLTK itself insets text aligned left or right by 3 px on each side once the inside
            // is wider than 11 px; the estimate has to follow it to match the drawn position.
            room.x += 3;
            room.w -= 6;
        }
        measure(w, tw, th, (a & FL_ALIGN_WRAP) ? room.w : 0);
        // Starts from the centre and lets each alignment flag override its own axis. In a room at
        // x 10, 100 wide, a 40 px text lands at 40 when centred, at 10 when left and at 70 when
        // right.
        int x = room.x + (room.w - tw) / 2, y = room.y + (room.h - th) / 2;
        if (a & FL_ALIGN_LEFT) x = room.x;
        if (a & FL_ALIGN_RIGHT) x = room.x + room.w - tw;
        if (a & FL_ALIGN_TOP) y = room.y;
        if (a & FL_ALIGN_BOTTOM) y = room.y + room.h - th;
        p.text = {x, y, tw, th};
        p.room = room;
        // A line of text may reach into the frame by a pixel or two.
        p.room.y -= 2;
        p.room.h += 4;
        return p;
    }
    measure(w, tw, th);
    Fl_Group* parent = w->parent();
    // Widget coordinates count from the enclosing window, not from the group. A parent that is a
    // window therefore starts at 0,0, while its own x() and y() would be its place on the screen.
    // The widget must have a parent, which holds because only children of a group are placed.
    const int px = parent->as_window() ? 0 : parent->x(), py = parent->as_window() ? 0 : parent->y();
    const int cy = w->y() + (w->h() - th) / 2;
    const int side = a & 15;
    // FLTK's codes for left-top and left-bottom also contain the top bit, so they are compared
    // whole and before the bit test for top, which would otherwise catch them.
    if (side == FL_ALIGN_LEFT || side == FL_ALIGN_LEFT_TOP || side == FL_ALIGN_LEFT_BOTTOM) {
        // The text ends 3 px before the widget. For a widget at x 120 in a window the room is 117
        // px wide; an 80 px label starts at 37, and one of 130 px starts at -13 and is reported.
        p.room = {px, w->y(), w->x() - 3 - px, w->h()};
        p.text = {w->x() - 3 - tw, cy, tw, th};
    } else if (side & FL_ALIGN_TOP) {
        p.room = {px, py, parent->w(), w->y() - py};
        p.text = {(a & FL_ALIGN_LEFT) ? w->x() : w->x() + (w->w() - tw) / 2, w->y() - th, tw, th};
    } else if (side & FL_ALIGN_BOTTOM) {
        p.room = {px, w->y() + w->h(), parent->w(), py + parent->h() - w->y() - w->h()};
        p.text = {(a & FL_ALIGN_LEFT) ? w->x() : w->x() + (w->w() - tw) / 2, w->y() + w->h(), tw, th};
    } else {
        p.room = {w->x() + w->w() + 3, w->y(), px + parent->w() - w->x() - w->w() - 3, w->h()};
        p.text = {w->x() + w->w() + 3, cy, tw, th};
    }
    return p;
}

// What a sibling puts on the screen: its text alone when it has no box of
// its own, else its whole box.
std::vector<Rect> ink(Fl_Widget* s) {
    std::vector<Rect> out;
    // Inputs, menus and groups take up their whole area even when their box type is none, so they
    // never count as boxless.
    const bool boxless = s->box() == FL_NO_BOX && !s->as_group() && !dynamic_cast<Fl_Input_*>(s) &&
                         !dynamic_cast<Fl_Menu_*>(s);
    if (!boxless)
        out.push_back(box(s));
    else if (Fl_Light_Button* b = dynamic_cast<Fl_Light_Button*>(s))
        out.push_back({b->x() + 2, b->y() + (b->h() - b->labelsize()) / 2, b->labelsize(), b->labelsize()});
    // Added for boxed siblings too, because a label placed outside the box covers space that the
    // box does not.
    if (hasText(s) && !(s->image() && !*s->label())) out.push_back(place(s).text);
    return out;
}

void checkChoiceText(Fl_Window* win, Fl_Choice* c) {
    const Fl_Menu_Item* m = c->mvalue();
    if (!m || !m->label()) return;
    Fl_Label l{};
    l.value = m->label();
    l.type = m->labeltype();
    // An item's own font counts only if the item sets a size or a font; otherwise the choice's
    // text font applies. Font number 0 is a valid font, which is why the size is looked at as
    // well.
    l.font = m->labelsize() || m->labelfont() ? m->labelfont() : c->textfont();
    l.size = m->labelsize() ? m->labelsize() : c->textsize();
    int tw = 0, th = 0;
    l.measure(tw, th);
    const int dx = Fl::box_dx(FL_DOWN_BOX);
    const int arrow = std::min(20, c->h() - 2 * Fl::box_dy(FL_DOWN_BOX));
    // Width left of the arrow. A choice 120 wide and 24 high, with box offsets of 2, has a 20 px
    // arrow and 120 - 20 - 2 - 6 = 92 px for the item.
    const int room = c->w() - arrow - dx - 6;
    if (tw > room)
        report(win, c, "shown item \"" + std::string(m->label()) + "\" needs " + std::to_string(tw) + " px, has " +
                           std::to_string(room));
}

void checkTabs(Fl_Window* win, Fl_Tabs* tabs) {
    int need = 0;
    for (int i = 0; i < tabs->children(); ++i) {
        int tw = 0, th = 0;
        if (hasText(tabs->child(i))) measure(tabs->child(i), tw, th);
        // Each tab needs its caption plus 12 px, and a page without a caption still takes the 12.
        // Three captions of 50 px need 186 px.
        need += tw + 12;
    }
    const int room = std::min(tabs->w(), win->w() - tabs->x());
    if (need > room) report(win, tabs, "tab strip needs " + std::to_string(need) + " px, has " + std::to_string(room));
}

void checkLabels(Fl_Window* win, Fl_Group* g) {
    if (Fl_Tabs* tabs = dynamic_cast<Fl_Tabs*>(g)) checkTabs(win, tabs);
    const bool tabPages = dynamic_cast<Fl_Tabs*>(g) != nullptr;
    const Rect window{0, 0, win->w(), win->h()};
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        // Pages of a tab group are entered even when hidden, since only one shows at a time.
        // visible() reads a widget's own flag and not its parents', so the widgets on a hidden
        // page are still checked below.
        if (c->as_group() && !compound(c) && !c->as_window() && (c->visible() || tabPages))
            checkLabels(win, c->as_group());
        // Comes after the descent on purpose: a page's own label is its tab caption, which
        // checkTabs() has already measured for the whole strip.
        if (!c->visible() || tabPages) continue;
        if (Fl_Choice* ch = dynamic_cast<Fl_Choice*>(c)) checkChoiceText(win, ch);
        // Off the window on purpose (keyboard shortcuts without a face).
        if (!hasText(c) || !box(c).meets(window)) continue;
        const LabelPlace p = place(c);
        if (!p.text.inside(p.room) || !p.text.inside(window)) {
            report(win, c,
                   "text " + std::to_string(p.text.w) + "x" + std::to_string(p.text.h) + " at " +
                       std::to_string(p.text.x) + "," + std::to_string(p.text.y) + " leaves its room " +
                       std::to_string(p.room.w) + "x" + std::to_string(p.room.h) + " at " + std::to_string(p.room.x) +
                       "," + std::to_string(p.room.y));
            // One finding per label is enough; a text that has left its room would mostly hit
            // neighbours as well.
            continue;
        }
        for (int j = 0; j < g->children(); ++j) {
            Fl_Widget* s = g->child(j);
            // A sibling that wholly contains this widget is a frame or background behind it, so
            // overlapping it is expected.
            if (s == c || !s->visible() || box(c).inside(box(s))) continue;
            for (const Rect& r : ink(s))
                if (p.text.meets(r)) {
                    report(win, c, "text runs into " + name(s));
                    break;
                }
        }
    }
}

// Contrast after WCAG: relative luminance of sRGB colours.
double luminance(Fl_Color c) {
    uchar r, g, b;
    // Looks the colour up in FLTK's current colour map, so the same index gives another result
    // after applyTheme().
    Fl::get_color(c, r, g, b);
    auto lin = [](uchar v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(Fl_Color a, Fl_Color b) {
    const double la = luminance(a), lb = luminance(b);
    // The order of the two colours does not matter. Equal colours give 1, and black on white gives
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool frameOnly(Fl_Boxtype b) {
    static const Fl_Boxtype frames[] = {
        FL_NO_BOX,           FL_UP_FRAME,         FL_DOWN_FRAME,         FL_THIN_UP_FRAME,
        FL_THIN_DOWN_FRAME,  FL_ENGRAVED_FRAME,   FL_EMBOSSED_FRAME,     FL_BORDER_FRAME,
        FL_SHADOW_FRAME,     FL_ROUNDED_FRAME,    FL_OVAL_FRAME,         FL_PLASTIC_UP_FRAME,
        FL_PLASTIC_DOWN_FRAME, FL_GTK_UP_FRAME,   FL_GTK_DOWN_FRAME,     FL_GTK_THIN_UP_FRAME,
        FL_GTK_THIN_DOWN_FRAME,
    };
    return std::find(std::begin(frames), std::end(frames), b) != std::end(frames);
}

// The colour a widget's inside is filled with (its own, or what shows
// through from the nearest filled parent).
Fl_Color fill(Fl_Widget* w) {
    // A window ends the search whatever its box type, because nothing of its parents shows through
    // it.
    for (; w; w = w->parent())
        if (!frameOnly(w->box()) || w->as_window()) return w->color();
    return FL_BACKGROUND_COLOR;
}

// True when it reported.
bool checkPair(Fl_Window* win, Fl_Widget* w, const char* what, Fl_Color fg, Fl_Color bg, double least = 4.5) {
    const double ratio = contrast(fg, bg);
    if (ratio >= least) return false;
    // A long tree item label in `what` is cut to fit by snprintf, so the end of the message may be
    // lost, but the buffer is not overrun.
    char text[160];
    uchar r1, g1, b1, r2, g2, b2;
    Fl::get_color(fg, r1, g1, b1);
    Fl::get_color(bg, r2, g2, b2);
    std::snprintf(text, sizeof text, "%s contrast %.2f:1 (%d,%d,%d on %d,%d,%d)", what, ratio, r1, g1, b1, r2, g2,
                  b2);
    report(win, w, text);
    return true;
}

void checkColors(Fl_Window* win, Fl_Group* g) {
    const bool tabPages = dynamic_cast<Fl_Tabs*>(g) != nullptr;
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (c->as_group() && !compound(c) && !c->as_window() && (c->visible() || tabPages))
            checkColors(win, c->as_group());
        // active_r() also looks at the parents, so everything in a disabled group is left out;
        // disabled widgets are drawn in dimmed colours that these pairs do not describe.
        if (!c->visible() || !c->active_r() || tabPages) continue;
        Fl_Button* button = dynamic_cast<Fl_Button*>(c);
        // A button that is down is filled with its selection colour, so comparing the label with
        // color() would judge a pair that is not on screen. Light buttons keep their fill and show
        // their state in the mark.
        const bool pressed = button && button->value() && !dynamic_cast<Fl_Light_Button*>(c);
        if (hasText(c) && !pressed && !(c->image() && !*c->label()))
            checkPair(win, c, "label", c->labelcolor(), outside(c) ? fill(c->parent()) : fill(c));
        if (Fl_Input_* in = dynamic_cast<Fl_Input_*>(c)) checkPair(win, c, "text", in->textcolor(), in->color());
        if (Fl_Browser_* b = dynamic_cast<Fl_Browser_*>(c)) checkPair(win, c, "text", b->textcolor(), b->color());
        if (Fl_Choice* ch = dynamic_cast<Fl_Choice*>(c)) checkPair(win, c, "text", ch->textcolor(), ch->color());
        if (Fl_Light_Button* lb = dynamic_cast<Fl_Light_Button*>(c)) {
            // Ticks and dots are drawn on the second background; the gtk+
            // look draws them in the selection colour.
            const Fl_Boxtype down = lb->down_box();
            const bool tick = down == FL_DOWN_BOX || down == FL_UP_BOX || down == FL_PLASTIC_DOWN_BOX ||
                              down == FL_PLASTIC_UP_BOX;
            const bool dot = down == FL_ROUND_DOWN_BOX || down == FL_ROUND_UP_BOX;
            const Fl_Color mark = Fl::is_scheme("gtk+") ? FL_SELECTION_COLOR : lb->selection_color();
            // Marks are shapes and not text, so they need only 3:1, as does the menu highlight bar
            // below.
            if (tick || dot) checkPair(win, c, tick ? "tick" : "radio dot", mark, FL_BACKGROUND2_COLOR, 3.0);
        }
        // Highlighted items, coloured the way the toolkit picks them: a
        // line of a list, a tree item, an item of a drop-down or menu.
        if (Fl_Browser_* b = dynamic_cast<Fl_Browser_*>(c)) {
            const Fl_Color sel = b->selection_color();
            // fl_contrast() keeps the text colour if it stands out enough and otherwise returns
            // black or white, so this measures the colour that is drawn, not the one configured.
            checkPair(win, c, "highlighted line", fl_contrast(b->textcolor(), sel), sel);
        }
        if (Fl_Tree* tree = dynamic_cast<Fl_Tree*>(c)) {
            const Fl_Color sel = tree->selection_color();
            checkPair(win, c, "highlighted item", fl_contrast(tree->item_labelfgcolor(), sel), sel);
        }
        if (Fl_Menu_* m = dynamic_cast<Fl_Menu_*>(c)) {
            // Under the plain scheme a choice uses the second background, but only when its text
            // colour reads there without being replaced; otherwise the widget's own colour stands.
            Fl_Color menu = m->color();
            if (dynamic_cast<Fl_Choice*>(c) && !Fl::scheme() &&
                fl_contrast(m->textcolor(), FL_BACKGROUND2_COLOR) == m->textcolor())
                menu = FL_BACKGROUND2_COLOR;
            Fl_Color bar = m->selection_color();
            // When the selection colour is too close to the menu's background, the bar falls back
            // to the lightest entry of the grey ramp.
            if (fl_contrast(bar, menu) != bar) bar = FL_COLOR_CUBE - 1;
            checkPair(win, c, "highlighted menu item", fl_contrast(FL_FOREGROUND_COLOR, bar), bar);
            checkPair(win, c, "menu highlight", bar, menu, 3.0);
        }
        if (Fl_Tree* tree = dynamic_cast<Fl_Tree*>(c)) {
            for (Fl_Tree_Item* item = tree->first(); item; item = tree->next(item)) {
                if (!item->label() || !*item->label() || item == tree->root()) continue;
                // An item background of 0xffffffff is FLTK's marker for "not set", and the tree's
                // own colour shows instead.
                const Fl_Color bg = item->labelbgcolor() == 0xffffffff ? tree->color() : item->labelbgcolor();
                // One finding per tree is enough.
                if (checkPair(win, c, (std::string("item \"") + item->label() + "\"").c_str(),
                              item->labelfgcolor(), bg))
                    break;
            }
        }
    }
}

void collectTexts(Fl_Group* g, std::set<std::string>& out) {
    auto add = [&](const char* t) {
        if (!t || !*t) return;
        std::string s = t;
        for (char& c : s)
            if (c == '\n') c = ' ';
        out.insert(s);
    };
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        add(c->label());
        // size() of an FLTK menu counts the closing empty item, hence one less. Browser lines
        // below are numbered from 1.
        if (Fl_Choice* ch = dynamic_cast<Fl_Choice*>(c))
            for (int k = 0; k < ch->size() - 1; ++k) add(ch->text(k));
        if (Fl_Browser* b = dynamic_cast<Fl_Browser*>(c))
            for (int k = 1; k <= b->size(); ++k) add(b->text(k));
        if (c->as_group() && !c->as_window()) collectTexts(c->as_group(), out);
    }
}

void walkShownWindows(bool layout) {
    windowsWalked = 0;
    windowTitles.clear();
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (!w->shown() || !w->visible()) continue;
        ++windowsWalked;
        windowTitles += std::string(" [") + (w->label() ? w->label() : "") + "]";
        // Layout checks and text collection run only when asked for; the colour check runs on
        // every walk, as each theme changes the colours.
        if (layout) checkLabels(w, w);
        int sx, sy, sw, sh;
        Fl::screen_work_area(sx, sy, sw, sh);
        if (layout && (w->w() > sw || w->h() > sh))
            report(w, w, "window " + std::to_string(w->w()) + "x" + std::to_string(w->h()) + " exceeds the screen");
        if (layout) {
            shownTexts[language].insert(w->label() ? w->label() : "");
            collectTexts(w, shownTexts[language]);
        }
        checkColors(w, w);
    }
}

// The first widget below g, in tree order, whose label is `text`.
Fl_Widget* findByLabel(Fl_Group* g, const std::string& text, int skip = 0) {
    // Searches level by level with a queue, so a shallow match comes before a deeper one. Windows
    // nested in the group are not entered.
    std::vector<Fl_Group*> todo{g};
    while (!todo.empty()) {
        Fl_Group* at = todo.front();
        todo.erase(todo.begin());
        for (int i = 0; i < at->children(); ++i) {
            Fl_Widget* c = at->child(i);
            // skip drops only when a label matches, because && stops earlier. With skip 1 the
            // first match brings it to 0 and the second is returned.
            if (c->label() && text == c->label() && skip-- == 0) return c;
            if (c->as_group() && !c->as_window()) todo.push_back(c->as_group());
        }
    }
    return nullptr;
}

const std::string& sectionText(Locale::SectionId s, uint32_t id) { return Locale::text(s).at(id); }

void openEveryWindow() {
    showStateWindow();
    showAboutWindow();
    // Static, so the characters handed over as a plain pointer stay valid after this function
    // returns.
    static std::string progressText;
    progressText = sectionText(Locale::SecMainWindow, 43);
    ProgressWindow::openTask("Progress", 0, 3, 1, progressText.c_str());
    SettingsWindow::show();
    SettingsTabs::showFont();
    SettingsTabs::showStatusBar();
    SettingsTabs::showDefaultProfiles();
    AddIndicatorWindow::show();
    AddIndicatorWindow::openEditor();
    // Ends as the last indicator that has an alert range. The configuration needs at least one,
    // since the alert window opened below takes its first range.
    uint32_t withAlerts = 0;
    for (const auto& [id, k] : readIndicatorSet().liveIndicators)
        if (!k.alert_ranges.empty()) withAlerts = id;
    IndicatorSettingsWindow::show(withAlerts);
    if (Fl_Window* iw = IndicatorSettingsWindow::window()) {
        // The second "Add" is the hide-if list's.
        if (Fl_Widget* add = findByLabel(iw, sectionText(Locale::SecIndicatorSettingsWindow, 33), 1))
            add->do_callback();
    }
    IndicatorSettingsWindow::openAlert(0);
    // Only windows already shown are in this list, so the alert window has to be open first. The
    // loop stops after the callback, which can open a window and change the list being walked.
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (Fl_Widget* add = findByLabel(w, sectionText(Locale::SecIndicatorAlertSettingsWindow, 15))) {
            add->do_callback();
            break;
        }
    VehInfoWindow::show();
    VehInfoWindow::instance().openSettings();
    VRSettingsWindow::show();
    BattleLogWindow::show();
    BattleLogWindow::instance().openSettings();
    BattleLogWindow::instance().addButton->do_callback();
    GameChatWindow::show();
    GameChatWindow::instance().openSettings();
}

// Value rows under every indicator of the main tree, as a running game
// gives them.
void showTreeValues() {
    {
        for (auto& [id, def] : indicatorSet().liveIndicators) {
            IndicatorRuntime& k = testrt::of(id);
            // Room is made only where an indicator has no text yet. All of this must be in place
            // before updateTreeValues() builds the rows.
            if (k.texts.count() == 0) k.texts.resize(1, 32);
            k.value_count = 1;
            k.available = 0;
        }
    }
    MainWindow::updateTreeValues();
    Fl_Tree* tree = nullptr;
    std::function<void(Fl_Group*)> look = [&](Fl_Group* g) {
        for (int i = 0; i < g->children() && !tree; ++i) {
            tree = dynamic_cast<Fl_Tree*>(g->child(i));
            if (!tree && g->child(i)->as_group() && !g->child(i)->as_window()) look(g->child(i)->as_group());
        }
    };
    for (Fl_Window* w = Fl::first_window(); w && !tree; w = Fl::next_window(w))
        if (w->label() && std::strncmp(w->label(), "VORKA | ", 8) == 0) look(w);
    bool rows = false;
    for (Fl_Tree_Item* item = tree ? tree->first() : nullptr; item && !rows; item = tree->next(item))
        rows = item->depth() == 3;
    if (!rows) findings.push_back("no value rows in the main tree");
}

void walkEveryTheme(const char* lang) {
    language = lang;
    for (int theme : {0, 1, 2, 3, 4}) {
        applyTheme(theme);
        where = std::string(lang) + " theme " + std::to_string(theme);
        // The layout differs only between the plain and the gtk+ look.
        walkShownWindows(theme == 0 || theme == 3);
    }
    // Back to the first theme, so the language change and the next walk start from the same look.
    applyTheme(0);
}

void finish() {
    if (FILE* f = std::fopen(reportPath.c_str(), "w")) {
        for (const std::string& line : findings) std::fprintf(f, "%s\n", line.c_str());
        for (const auto& [lang, texts] : shownTexts)
            for (const std::string& t : texts) std::fprintf(f, "TEXT %s %s\n", lang.c_str(), t.c_str());
        // DONE comes last, so a reader can tell a complete report from one cut short.
        std::fprintf(f, "WINDOWS %d%s\nDONE\n", windowsWalked, windowTitles.c_str());
        std::fclose(f);
    }
    // Runs even if the report could not be opened, so the program does not stay open waiting for a
    // player.
    MainWindow::close();
}

void run(void*) {
    // The timer may fire before start-up has shown the main window; it then tries again every 0.1
    // s and opens nothing until that window is there.
    if (!MainWindow::isShown()) {
        Fl::repeat_timeout(0.1, run);
        return;
    }
    openEveryWindow();
    showTreeValues();
    // Tells the starting language from a single text: if it reads "OK" the program runs in
    // English, anything else is taken as Russian.
    const bool russianFirst = Locale::text(Locale::SecMainWindow).at(65) != "OK";
    walkEveryTheme(russianFirst ? "ru" : "en");
    // The language changes the way a player changes it: settings, Apply.
    SettingsWindow::show();
    // Hides the namespace's `language` string inside this function; walkEveryTheme() still sets
    // the string.
    Fl_Choice* language = nullptr;
    for (Fl_Window* w = Fl::first_window(); w && !language; w = Fl::next_window(w))
        language = dynamic_cast<Fl_Choice*>(findByLabel(w, sectionText(Locale::SecSettingsWindow, 80)));
    if (!language) {
        findings.push_back("no language choice in the settings window");
        finish();
        return;
    }
    // Setting the value from code does not fire the callback, so it is called by hand. Entry 0 is
    // English and 1 Russian, and the other language is picked.
    language->value(russianFirst ? 0 : 1);
    language->do_callback();
    SettingsWindow::apply();
    static std::string progressText;
    progressText = sectionText(Locale::SecMainWindow, 43);
    // The progress window was given its text in the first language, so the new wording has to be
    // set before the second walk.
    ProgressWindow::setText(progressText);
    walkEveryTheme(russianFirst ? "en" : "ru");
    finish();
}

}  // namespace

void schedule(const char* path) {
    // Copied into a string, because the report is written long after this call has returned.
    reportPath = path;
    Fl::add_timeout(0.2, run);
}

}  // namespace layoutwalk

#include "ui/Widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include <string>

#include "input/Hotkeys.h"
#include "ui/UiHelpers.h"

namespace {
// One flag for every program window: the focus has been counted.
bool focusCounted = false;

// True when `item` is `top` (with `self`) or lies below it.
bool isBelow(const Fl_Tree_Item* item, const Fl_Tree_Item* top, bool self) {
    if (!item || !top) return false;
    if (item == top) return self;
    for (const Fl_Tree_Item* p = item->parent(); p; p = p->parent())
        if (p == top) return true;
    return false;
}
}  // namespace

CustomEventWindow::CustomEventWindow(int w, int h, const char* label) : Fl_Double_Window(w, h, label) {}
CustomEventWindow::CustomEventWindow(int x, int y, int w, int h, const char* label)
    : Fl_Double_Window(x, y, w, h, label) {}
CustomEventWindow::~CustomEventWindow() = default;

void CustomEventWindow::show() {
    Fl_Double_Window::show();
    applyWindowFunctions(this);
}

int CustomEventWindow::handle(int event) {
    // A shortcut such as Ctrl+S (Apply) acts on what was typed so far: the
    // commit marks the control changed, which enables Apply first.
    if (event == FL_SHORTCUT && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) commitTypedInput();
    const int result = Fl_Double_Window::handle(event);
    if (event == FL_FOCUS) {
        if (!focusCounted) {
            focusCounted = true;
            inputUsers.fetch_add(1);
        }
    } else if (event == FL_UNFOCUS) {
        Fl_Widget* focus = Fl::focus();
        if (focusCounted && focus && contains(focus)) return result;
        focusCounted = false;
        int32_t users = inputUsers.load();
        while (users > 0 && !inputUsers.compare_exchange_weak(users, users - 1)) {
        }
    }
    return result;
}

IndcDragTree::IndcDragTree(int x, int y, int w, int h, const char* label) : Fl_Tree(x, y, w, h, label) {}
IndcDragTree::~IndcDragTree() = default;

void IndcDragTree::forgetItems(const Fl_Tree_Item* top, bool self) {
    if (isBelow(callback_item(), top, self)) callback_item(nullptr);
    if (isBelow(get_item_focus(), top, self)) set_item_focus(nullptr);
    if (isBelow(dragSource_, top, self)) dragSource_ = nullptr;
    if (isBelow(lastPressed_, top, self)) lastPressed_ = nullptr;
}

int IndcDragTree::handle(int event) {
    Fl_Tree_Item* item = callback_item();
    switch (event) {
    case FL_PUSH:
        if (Fl::event_button() == FL_RIGHT_MOUSE && !rightPressActive_) {
            do_callback(this, user_data());
            if (item) deselect(item, 1);
            rightPressActive_ = true;
            return 1;
        }
        if (Fl::event_button() == FL_LEFT_MOUSE) {
            Fl_Tree_Item* clicked = find_clicked();
            const bool again = Fl::event_clicks() > 0 && clicked && clicked == lastPressed_;
            lastPressed_ = clicked;
            // The toolkit takes an item to drag only from a press on its label.
            dragSource_ = clicked && !clicked->event_on_collapse_icon(prefs()) && clicked->event_on_label(prefs())
                              ? clicked
                              : nullptr;
            const int result = Fl_Tree::handle(event);
            if (again && clicked->is_selected()) {
                callback_item(clicked);
                doubleClicked_ = true;
                do_callback(this, user_data());
                doubleClicked_ = false;
            }
            return result;
        }
        break;
    case FL_RELEASE: {
        if (rightPressActive_) {
            rightPressActive_ = false;
            return 1;
        }
        // The toolkit drops the item of its last label press, which may be
        // freed since or belong to an earlier gesture: only a press of this
        // gesture on an item that is still there may drop.
        const bool pressedHere = dragSource_ != nullptr;
        dragSource_ = nullptr;
        if (item && !item->user_data()) return 1;
        if (Fl::event_button() == FL_LEFT_MOUSE && !pressedHere) return 1;
        break;
    }
    case FL_DRAG:
        if (item && !item->user_data()) return 1;
        break;
    default: break;
    }
    return Fl_Tree::handle(event);
}

Fl_Group* framedGroup(int x, int y, int w, int h, const char* label) {
    auto* g = new Fl_Group(x, y, w, h, label);
    g->box(FL_BORDER_FRAME);
    g->color(40);
    g->align(FL_ALIGN_TOP_LEFT);
    return g;
}

Fl_Box* labelBox(int x, int y, int w, int h, const char* label) {
    auto* b = new Fl_Box(x, y, w, h, label);
    b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return b;
}

DoubleClickBrowser::DoubleClickBrowser(int x, int y, int w, int h, const char* label)
    : Fl_Hold_Browser(x, y, w, h, label) {
    when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
}

namespace {

// Shows `text` as the tooltip of the row (y, h) of `list` when it is wider
// than `room`; otherwise the list's own tooltip.
void tipForCutText(Fl_Widget* list, const char* text, Fl_Font font, int size, int room, int y, int h) {
    static std::string shown;
    fl_font(font, size);
    if (text && *text && fl_width(text) > room) {
        shown = text;
        Fl_Tooltip::enter_area(list, 0, y - list->y(), list->w(), h, shown.c_str());
    } else {
        Fl_Tooltip::enter_area(list, 0, 0, list->w(), list->h(), list->tooltip());
    }
}

}  // namespace

int DoubleClickBrowser::handle(int event) {
    if (event == FL_MOVE) {
        int X, Y, W, H;
        bbox(X, Y, W, H);
        void* item = find_item(Fl::event_y());
        // The row's top: walk from the first shown line.
        int top = Y - position();
        for (void* i = item_first(); i && i != item; i = item_next(i)) top += item_height(i);
        tipForCutText(this, item ? item_text(item) : nullptr, textfont(), textsize(), W - 6, top,
                      item ? item_height(item) : 0);
    }
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
        if (void* item = find_item(Fl::event_y())) select(lineno(item));
        do_callback();
        return 1;
    }
    const int handled = Fl_Hold_Browser::handle(event);
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0 && value() > 0) {
        doubleClicked_ = true;
        do_callback();
        doubleClicked_ = false;
    }
    return handled;
}

int NameTree::handle(int event) {
    if (event == FL_MOVE) {
        const Fl_Tree_Item* item = find_clicked();
        if (item && item->label()) {
            int right = x() + w() - Fl::box_dx(box());
            if (_vscroll && _vscroll->visible()) right -= _vscroll->w();
            tipForCutText(this, item->label(), item->labelfont(), item->labelsize(), right - item->label_x() - 3,
                          item->y(), item->h());
        } else {
            tipForCutText(this, nullptr, labelfont(), labelsize(), 0, 0, 0);
        }
    }
    return Fl_Tree::handle(event);
}

void NameTree::showTop(const char* label) {
    pendingLabel_ = label ? label : "";
    pendingMiddle_ = false;
    vposition(0);
    redraw();
}

void NameTree::showMiddle(const char* label) {
    showTop(label);
    pendingMiddle_ = true;
}

void NameTree::draw() {
    Fl_Tree::draw();
    if (pendingLabel_.empty()) return;
    const std::string wanted = std::move(pendingLabel_);
    pendingLabel_.clear();
    for (Fl_Tree_Item* i = first(); i; i = next(i))
        if (i != root() && i->label() && wanted == i->label()) {
            if (pendingMiddle_)
                show_item_middle(i);
            else
                show_item_top(i);
            // A redraw asked for while drawing is dropped: draw the scrolled
            // tree now.
            Fl_Tree::draw();
            break;
        }
}

int DropDownChoice::handle(int event) {
    if (event != FL_PUSH || !menu() || !menu()->text) return Fl_Choice::handle(event);
    if (Fl::visible_focus()) Fl::focus(this);
    // The toolkit puts the chosen item over the field: the list is moved down
    // by as much, measured as the toolkit measures its items and frame.
    const Fl_Menu_Item* current = mvalue();
    int above = 0;
    if (current)
        for (const Fl_Menu_Item* m = menu()->first(); m && m->text && m != current; m = m->next()) ++above;
    fl_font(textfont(), textsize());
    const int itemHeight = fl_height() + 4;
    Fl_Boxtype frame = box();
    if (frame == FL_NO_BOX || frame == FL_FLAT_BOX) frame = FL_UP_BOX;
    const int top = current ? y() + h() - (h() - itemHeight) / 2 + above * itemHeight + Fl::box_dx(frame) : y();
    const Fl_Menu_Item* v = menu()->pulldown(x(), top, w(), h(), current, this);
    if (!v || v->submenu()) return 1;
    if (v != mvalue()) redraw();
    picked(v);
    return 1;
}

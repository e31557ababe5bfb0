/*
 * Adds focus counting, right-click and double-click handling to stock FLTK widgets, and builds two
 * small decorated ones. Each handle() override works around the base class call: what must be seen
 * or blocked first comes before it, what depends on its outcome comes after. The state between
 * events sits in file-level flags, so it is shared by all instances. The double-click flags are
 * raised just around do_callback(), so doubleClicked() has a meaning only when asked from inside
 * the callback.
 */
#include "ui/dialogs/Widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "input/Hotkeys.h"
#include "ui/UiHelpers.h"

namespace {
// One flag for every program window: the focus has been counted.
bool focusCounted = false;
// A right press is being handled by the tree.
bool rightPressActive = false;
// The item of the last left press and whether a double click is reported.
Fl_Tree_Item* lastPressedItem = nullptr;
bool doubleClickReported = false;
}  // namespace

CustomEventWindow::CustomEventWindow(int w, int h, const char* label) : Fl_Double_Window(w, h, label) {}
CustomEventWindow::CustomEventWindow(int x, int y, int w, int h, const char* label)
    : Fl_Double_Window(x, y, w, h, label) {}
CustomEventWindow::~CustomEventWindow() = default;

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
        // Focus may only have moved to another widget in this window; the count is kept then, so
        // that moving between fields does not end and restart the input use.
        Fl_Widget* focus = Fl::focus();
        if (focusCounted && focus && contains(focus)) return result;
        focusCounted = false;
        int32_t users = inputUsers.load();
        // Lowers the count but not below zero. A failed exchange reloads users, so the zero test
        // is repeated on the fresh value when another thread changed it.
        while (users > 0 && !inputUsers.compare_exchange_weak(users, users - 1)) {
        }
    }
    return result;
}

IndcDragTree::IndcDragTree(int x, int y, int w, int h, const char* label) : Fl_Tree(x, y, w, h, label) {}
IndcDragTree::~IndcDragTree() = default;

bool IndcDragTree::doubleClicked() { return doubleClickReported; }

int IndcDragTree::handle(int event) {
    Fl_Tree_Item* item = callback_item();
    switch (event) {
    case FL_PUSH:
        if (Fl::event_button() == FL_RIGHT_MOUSE && !rightPressActive) {
            do_callback(this, user_data());
            if (item) deselect(item, 1);
            // Returning 1 claims the press, so the matching release comes back here; the flag lets
            // that release be swallowed before Fl_Tree sees it.
            rightPressActive = true;
            return 1;
        }
        if (Fl::event_button() == FL_LEFT_MOUSE) {
            Fl_Tree_Item* clicked = find_clicked();
            // Two quick clicks on different rows are not a double click, so the item must match as
            // well as the click count.
            const bool again = Fl::event_clicks() > 0 && clicked && clicked == lastPressedItem;
            lastPressedItem = clicked;
            // Runs before the callback so that the selection is already up to date; a click that
            // leaves the item unselected is not reported.
            const int result = Fl_Tree::handle(event);
            if (again && clicked->is_selected()) {
                callback_item(clicked);
                doubleClickReported = true;
                do_callback(this, user_data());
                doubleClickReported = false;
            }
            return result;
        }
        break;
    case FL_RELEASE:
        if (rightPressActive) {
            rightPressActive = false;
            return 1;
        }
        if (item && !item->user_data()) return 1;
        break;
    case FL_DRAG:
        if (item && !item->user_data()) return 1;
        break;
    default: break;
    }
    return Fl_Tree::handle(event);
}

Fl_Group* framedGroup(int x, int y, int w, int h, const char* label) {
    // The Fl_Group constructor makes the group current, so widgets created next become its
    // children until end() is called on it.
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

namespace {
bool browserDoubleClick = false;
}  // namespace

DoubleClickBrowser::DoubleClickBrowser(int x, int y, int w, int h, const char* label)
    : Fl_Hold_Browser(x, y, w, h, label) {
    // Also runs the callback for a click on the line that is already selected.
    when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
}

int DoubleClickBrowser::handle(int event) {
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
        // A press where no line is found keeps the selection, yet the callback still runs.
        if (void* item = find_item(Fl::event_y())) select(lineno(item));
        do_callback();
        return 1;
    }
    const int handled = Fl_Hold_Browser::handle(event);
    // Lines count from 1, so value() 0 means that nothing is selected.
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0 && value() > 0) {
        browserDoubleClick = true;
        do_callback();
        browserDoubleClick = false;
    }
    return handled;
}

bool DoubleClickBrowser::doubleClicked() { return browserDoubleClick; }

#pragma once
// The program's window and tree widget classes.
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Tree.H>

#include <string>

class Fl_Box;
class Fl_Group;

// A program window that counts as an input user while it holds the focus,
// so hotkeys and input polling run while the user works in it.
// A note its owner places and sizes to its text: label fitting leaves it be.
class OwnerPlacedBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
};

class CustomEventWindow : public Fl_Double_Window {
public:
    CustomEventWindow(int w, int h, const char* label = nullptr);
    CustomEventWindow(int x, int y, int w, int h, const char* label = nullptr);
    ~CustomEventWindow() override;
    int handle(int event) override;
    void show() override;
    // Offered no maximising by the window manager (resizing stays).
    bool withoutMaximize = false;
};

// The indicator tree: a right press runs the callback (which opens the
// "Values" menu) without selecting, and group and value rows cannot be
// dragged. A double click runs the callback with doubleClicked() set.
class IndcDragTree : public Fl_Tree {
public:
    IndcDragTree(int x, int y, int w, int h, const char* label = nullptr);
    ~IndcDragTree() override;
    int handle(int event) override;
    // True while the callback runs for a double click on an item (the
    // toolkit reports none itself).
    bool doubleClicked() const { return doubleClicked_; }
    // Drops every pointer the tree keeps to the items below `top` (and to
    // `top` itself with `self`): call before they are freed.
    void forgetItems(const Fl_Tree_Item* top, bool self);

private:
    // The item whose label the left press of this gesture hit, which the
    // toolkit drops where the button is released; null when there is none.
    Fl_Tree_Item* dragSource_ = nullptr;
    // The item of the last left press, for double clicks.
    Fl_Tree_Item* lastPressed_ = nullptr;
    // A right press is being handled.
    bool rightPressActive_ = false;
    bool doubleClicked_ = false;
};

// A group drawn as a border frame in colour 40 with its label above its
// top-left corner; the caller ends it.
Fl_Group* framedGroup(int x, int y, int w, int h, const char* label = nullptr);
// A box whose text stands left-aligned inside it.
Fl_Box* labelBox(int x, int y, int w, int h, const char* label);

// A choice whose list opens below the field, with the chosen item marked:
// every item keeps its place between openings.
class DropDownChoice : public Fl_Choice {
public:
    using Fl_Choice::Fl_Choice;
    int handle(int event) override;
};

// A single-selection list: a right press selects the line under the pointer
// and runs the callback; a double click on a line runs the callback once
// more with doubleClicked() set.
class DoubleClickBrowser : public Fl_Hold_Browser {
public:
    DoubleClickBrowser(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;
    bool doubleClicked() const { return doubleClicked_; }

private:
    bool doubleClicked_ = false;
};

// A list of names: a name cut by the list's width shows whole in a tooltip
// while the pointer is over it.
class NameTree : public Fl_Tree {
public:
    NameTree(int x, int y, int w, int h, const char* label = nullptr) : Fl_Tree(x, y, w, h, label) {}
    int handle(int event) override;
    void draw() override;
    // Scrolls the item with this label to the top, or to the middle, once
    // the items have their places (they get them when drawn).
    void showTop(const char* label);
    void showMiddle(const char* label);

private:
    std::string pendingLabel_;
    bool pendingMiddle_ = false;
};

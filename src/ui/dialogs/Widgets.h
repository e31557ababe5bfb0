#pragma once
// The program's window and tree widget classes.
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tree.H>

// A program window that counts as an input user while it holds the focus,
// so hotkeys and input polling run while the user works in it.
class CustomEventWindow : public Fl_Double_Window {
public:
    CustomEventWindow(int w, int h, const char* label = nullptr);
    CustomEventWindow(int x, int y, int w, int h, const char* label = nullptr);
    ~CustomEventWindow() override;
    int handle(int event) override;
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
    static bool doubleClicked();
};

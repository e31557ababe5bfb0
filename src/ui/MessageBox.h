#pragma once
class Fl_Window;
// Our own message boxes, centred where centerMessageBox says. Main thread
// only.

// The next box is centred on the window the player works in (the dialog it
// belongs to, else the main window), or on the screen when there is none.
// The position serves one box, which opens above that window.
void centerMessageBox();
// The same over a window named (a window just shown, which may not hold
// the focus yet), which the box then belongs to.
void centerMessageBoxOver(Fl_Window* window);
// Title of the next box; it serves one box.
void setMessageTitle(const char* title);

// Buttons left to right; returns the index pressed, -1 when the box was
// closed without one.
int askChoice(const char* text, const char* b0, const char* b1, const char* b2 = nullptr);
// Shows text with an OK button.
void showAlert(const char* text);
// Shows text in a window of its own with a Close button and returns at
// once: nothing waits for it to be closed. A later notice replaces it.
void showNotice(const char* title, const char* text);
// Shows text with a Close button; 0 when it was pressed, -1 when the box was
// closed without it.
int showMessage(const char* text);

enum class MessageBoxKind { Alert, Message, Choice };
// The answer path every box goes through (the test build answers from a
// script instead). Returns as askChoice does.
int runMessageBox(MessageBoxKind kind, const char* title, const char* text, const char* const buttons[3]);
// The box window itself.
int showMessageWindow(MessageBoxKind kind, const char* title, const char* text, const char* const buttons[3]);

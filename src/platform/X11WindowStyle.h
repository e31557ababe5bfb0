#pragma once
// Window-manager hints of our own windows through EWMH properties. The
// display is an X11 Display*; all calls are made on the GUI thread.

// Opacity 0..255 (_NET_WM_WINDOW_OPACITY); 255 removes the property.
void x11SetWindowOpacity(void* display, unsigned long window, int alpha);
// Adds or removes _NET_WM_STATE_ABOVE.
void x11SetKeepAbove(void* display, unsigned long window, bool above);
// Adds or removes _NET_WM_STATE_SKIP_TASKBAR.
void x11SetSkipTaskbar(void* display, unsigned long window, bool skip);
// Offers the window manager's functions but maximising (_MOTIF_WM_HINTS),
// with the full decoration.
void x11SetNoMaximize(void* display, unsigned long window);
// Marks the window as a dialog (_NET_WM_WINDOW_TYPE_DIALOG).
void x11SetDialogType(void* display, unsigned long window);
// Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW).
void x11ActivateWindow(void* display, unsigned long window);
// Takes a window off the screen and the taskbar; mapping it brings it back.
void x11WithdrawWindow(void* display, unsigned long window);
// Asks that the window, when next mapped from withdrawn, comes up normal and
// not in the state it was first made in (an iconic start).
void x11MapNormal(void* display, unsigned long window);
// True when WM_STATE says the window is iconic.
bool x11IsIconic(void* display, unsigned long window);
// Adds PropertyChangeMask to the events the window reports.
void x11WatchProperties(void* display, unsigned long window);
// The current desktop's work area (_NET_WORKAREA: the screen less the
// panels); false when the window manager publishes none.
bool x11WorkArea(void* display, int& x, int& y, int& w, int& h);

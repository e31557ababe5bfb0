#pragma once
// Stacking and pointer input of our own top-level windows under a
// reparenting window manager. The display is an X11 Display*; GUI thread only.

// Puts the window (its frame, under a reparenting manager) at the bottom of
// the stack once.
void x11LowerToBottom(void* display, unsigned long window);
// With `passThrough` the window and its frame get an empty input shape, so
// the pointer reaches what lies below; without, the default shape returns.
void x11SetInputPassThrough(void* display, unsigned long window, bool passThrough);
// True when the window's input shape holds no rectangle.
bool x11InputPassesThrough(void* display, unsigned long window);

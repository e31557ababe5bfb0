#pragma once
// The game's window on the X display: found by its class among the client
// windows, its position, and the active (foreground) window. Calls share
// one display connection of their own; all run on the main thread.
#include <cstdint>
#include <string>

namespace X11Game {

// -1 not a game window, 0 War Thunder, 1 DCS World; both WM_CLASS texts are
// looked at (Wine names its windows after the executable).
int32_t classifyClass(const std::string& resName, const std::string& resClass);

// The game's window with its kind (-1 without one): the active window when
// it is a game's; else War Thunder before DCS World, and of one kind the
// window returned last while it is still listed, else the newest. Cheap
// when called often: the classes are read again only when the list of
// client windows or the active window changed.
unsigned long gameWindow(int32_t& kind);
// The window in front: _NET_ACTIVE_WINDOW while a window manager runs (the
// check window it names exists and names itself); without one, the
// top-level window holding the input focus, or with the focus on the
// pointer root, the root or nowhere the topmost one under the pointer. 0
// when none.
unsigned long activeWindow();
// Top-left corner in root coordinates; false when the window is gone.
// minimised is set while the window is not viewable.
bool windowPosition(unsigned long window, int32_t& x, int32_t& y, bool& minimised);

}  // namespace X11Game

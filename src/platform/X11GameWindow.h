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

// The first client window of a game, War Thunder before DCS World, with its
// kind (-1 without one). Cheap when called often: the classes are read
// again only when the list of client windows changed.
unsigned long gameWindow(int32_t& kind);
// The active window (_NET_ACTIVE_WINDOW); 0 when unknown.
unsigned long activeWindow();
// Kind of a window by its class; -1 when it is none or cannot be read.
int32_t windowKind(unsigned long window);
// Top-left corner in root coordinates; false when the window is gone.
// minimised is set while the window is not viewable.
bool windowPosition(unsigned long window, int32_t& x, int32_t& y, bool& minimised);

}  // namespace X11Game

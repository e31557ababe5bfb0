#pragma once
#include <cstdint>

// Position and size of a tool window; -1 for left or top lets the window
// place itself.
struct WindowPlacement {
    int32_t left = -1;
    int32_t top = -1;
    int32_t width = 400;
    int32_t height = 480;
    int32_t onTop = 0;
    int32_t maximized = 0;
    int32_t opacity = 100;  // percent, 25..100
};

// The main window's geometry ([Settings] "win_x" .. "win_h"); -1 = automatic.
struct MainWindowGeometry {
    int32_t x = -1;
    int32_t y = -1;
    int32_t w = -1;
    int32_t h = -1;
};

// The placements the configuration stores; the windows read and update them.
extern MainWindowGeometry mainWindowGeometry;
extern WindowPlacement stateWindowPlacement;   // [State Window]
extern WindowPlacement gameChatPlacement;      // [Game Chat]
extern WindowPlacement battleLogPlacement;     // [Battle Log]

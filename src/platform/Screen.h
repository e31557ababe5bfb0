#pragma once
#include <cstdint>

struct ScreenInfo {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float scale = 1.0f;
};

// Primary monitor of the X display (RandR, else the whole screen); false
// when no display can be opened.
bool queryPrimaryScreen(ScreenInfo& out);

#pragma once
// Screen pictures saved as 24-bit bottom-up BMP files, and display facts.
#include <cstdint>
#include <string>
#include <vector>

namespace Win32 {

// A picture of the window (0: the whole screen) as a BMP file; false after
// logging when there is no display, the size is unusable or the file
// cannot be written.
bool saveScreenshot(unsigned long window, const std::string& path);
bool saveDesktopScreenshot(const std::string& path);

// BMP bytes of a width x height picture; pixel(x, y) gives 0x00RRGGBB with
// y counted from the top.
template <class Pixel>
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, Pixel pixel);

// Horizontal dots per inch of the screen (the window is not needed here);
// 96 when unknown.
int getDpi(unsigned long window);

// Text of the calling thread's last system error (errno).
std::string lastErrorText();

}  // namespace Win32

#include "platform/ScreenshotBmp.inl"

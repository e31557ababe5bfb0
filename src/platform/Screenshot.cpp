/*
 * Captures a window or the whole screen through Xlib and writes it as a BMP, and reports the
 * screen's dots per inch and the text of errno. A capture goes from size check to pixel fetch,
 * encoding and file write. Capture and DPI query each open a display connection of their own and
 * close it before returning.
 */
#include "platform/Screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/Util.h"
#include "platform/X11Errors.h"

namespace Win32 {

namespace {

// Channel of a pixel value by its mask, scaled to 8 bits.
uint32_t channel(unsigned long value, unsigned long mask) {
    // An empty mask has no set bit, so the shift loop below would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long v = (value >> shift) & mask;
    // With mask 0xF800 and value 0x8000 the shift is 11, the mask becomes 31 and v 16, giving 16 *
    // 255 / 31 = 131; a full channel gives exactly 255.
    return static_cast<uint32_t>(v * 255ul / mask);
}

}  // namespace

bool saveScreenshot(unsigned long window, const std::string& path) {
    Display* dpy = X11Errors::openDisplay();
    if (!dpy) {
        logPrintf("ERROR: Screenshot: no display\n");
        return false;
    }
    const Window target = window ? window : DefaultRootWindow(dpy);
    XWindowAttributes attributes{};
    int width = 0, height = 0;
    if (XGetWindowAttributes(dpy, target, &attributes)) {
        width = attributes.width;
        height = attributes.height;
    }
    // A failed attribute query leaves both sizes 0 and is caught here too.
    if (width < 1 || width > 65535 || height < 1 || height > 65535) {
        logPrintf("ERROR: Screenshot: bad Window resolution: w:%d  h:%d\n", width, height);
        XCloseDisplay(dpy);
        return false;
    }
    XImage* image = XGetImage(dpy, target, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) {
        logPrintf("ERROR: Screenshot: the screen could not be read\n");
        XCloseDisplay(dpy);
        return false;
    }
    const std::vector<uint8_t> bmp = encodeBmp(width, height, [&](int32_t x, int32_t y) {
        const unsigned long p = XGetPixel(image, x, y);
        return channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
               channel(p, image->blue_mask);
    });
    // The encoder reads its pixels through the image, so this waits until bmp is complete.
    XDestroyImage(image);
    XCloseDisplay(dpy);
    return Util::writeFileAtomic(path, bmp.data(), bmp.size());
}

bool saveDesktopScreenshot(const std::string& path) { return saveScreenshot(0, path); }

int getDpi(unsigned long) {
    Display* dpy = X11Errors::openDisplay();
    if (!dpy) return 96;
    int dpi = 0;
    if (const char* resources = XResourceManagerString(dpy)) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value{};
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = static_cast<int>(std::strtod(value.addr, nullptr) + 0.5);
        if (db) XrmDestroyDatabase(db);
    }
    if (dpi <= 0) {
        const int screen = DefaultScreen(dpy);
        const int mm = DisplayWidthMM(dpy, screen);
        // 2560 pixels over 597 mm give 108.9, rounded to 109; a width of 0 mm would divide by
        // zero.
        if (mm > 0) dpi = static_cast<int>(DisplayWidth(dpy, screen) * 25.4 / mm + 0.5);
    }
    XCloseDisplay(dpy);
    return dpi > 0 ? dpi : 96;
}

std::string lastErrorText() {
    // Copied first, since later library calls may change errno.
    const int code = errno;
    char buffer[256];
    return code ? std::string(strerror_r(code, buffer, sizeof buffer)) : std::string();
}

}  // namespace Win32

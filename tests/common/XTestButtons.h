#pragma once
// Pointer buttons held through XTest on a connection of their own, as a
// player holds a mouse button: a press lasts until its release (or until the
// holder ends, which lets go of what it still holds).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <string>

namespace testsupport {

class XTestButtons {
public:
    explicit XTestButtons(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~XTestButtons() {
        for (int b = 1; b < 32; ++b)
            if (held_ >> b & 1u) release(b);
        if (display_) XCloseDisplay(display_);
    }
    XTestButtons(const XTestButtons&) = delete;
    XTestButtons& operator=(const XTestButtons&) = delete;

    bool ok() const { return display_ != nullptr; }
    // True once the server has taken the event (X button numbers 1 to 31).
    bool press(int button) { return set(button, true); }
    bool release(int button) { return set(button, false); }

private:
    bool set(int button, bool down) {
        if (!display_ || button < 1 || button > 31) return false;
        if (!XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime))
            return false;
        XSync(display_, False);
        held_ = down ? held_ | 1u << button : held_ & ~(1u << button);
        return true;
    }

    Display* display_;
    uint32_t held_ = 0;
};

}  // namespace testsupport

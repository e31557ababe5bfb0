#pragma once
// A notification-area icon through the freedesktop system-tray protocol
// (XEmbed). Without a tray host nothing is shown and add() is false. The
// display is an X11 Display*; GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

class X11TrayIcon {
public:
    enum class Action { Ignored, Activate, Menu, Lost, Enter, Leave };

    // Icon pixels 0xAARRGGBB, row by row, and the tooltip text.
    void setImage(std::vector<uint32_t> argb, int width, int height);
    void setTip(const std::string& tip) { tip_ = tip; }

    // True when a tray host owns the tray selection of the default screen.
    static bool hostAvailable(void* display);
    bool add(void* display);
    void remove();
    bool added() const { return window_ != 0; }

    // Reacts to one X event (an XEvent*). Activate: left click; Menu: right
    // release at rootX, rootY; Lost: the tray host went away with the icon;
    // Enter, Leave: the pointer came onto the icon at rootX, rootY, or left it.
    Action handleEvent(const void* xevent, int& rootX, int& rootY);

private:
    void draw();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 22;
    int height_ = 22;
    std::vector<uint32_t> image_;
    int imageW_ = 0;
    int imageH_ = 0;
    std::string tip_;
};

#pragma once
// The own overlay window behind a small interface, and its X11 form.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "overlay/OSD.h"
#include "platform/X11OverlayWindow.h"

namespace OSD {

// A repaint the window needs; asking for one wakes the output thread.
class RepaintFlag {
public:
    RepaintFlag& operator=(bool on) {
        on_.store(on);
        if (on) askRepaint();
        return *this;
    }
    bool load() const { return on_.load(); }
    bool exchange(bool on) {
        const bool was = on_.exchange(on);
        if (on) askRepaint();
        return was;
    }

private:
    std::atomic<bool> on_{true};
};

// The areas a frame drew on, in window pixels, gathered while it is laid out.
struct DrawnAreas {
    static constexpr int kCapacity = 256;
    ShapeRect rects[kCapacity];
    int count = 0;
    void clear() { count = 0; }
    // Rounded outward and kept in 16-bit coordinates; an empty or wholly
    // negative rectangle is left out. Past the capacity the last rectangle
    // grows to cover the new one.
    void add(float x0, float y0, float x1, float y1);
    bool sameAs(const DrawnAreas& o) const;
};

// Stores the place the last hide of a window-mode window kept into the
// settings, once; the settings' door may not be entered with osdMutex held.
// Main thread, osdMutex not held.
void storeHiddenPlace();

class OSDBase {
public:
    virtual ~OSDBase() = default;
    virtual bool create(int x, int y, int w, int h) = 0;
    virtual bool close() = 0;
    // Overlay mode: the window becomes one pixel narrower and lower than
    // asked, and the caller sees that size. Window mode: nothing changes.
    virtual void setGeometry(int& x, int& y, int& w, int& h) = 0;
    virtual void swapBuffers() = 0;
    virtual bool makeCurrent(bool on) = 0;
    virtual void move(int x, int y) = 0;
    virtual void show() = 0;
    // Window mode: keeps the window's position and size for the settings
    // first (storeHiddenPlace).
    virtual void hide() = 0;
    virtual void setTopmost(bool on) = 0;
    virtual unsigned long getHandle() = 0;
    virtual void tick() {}
    // Before a frame is shown: in overlay mode where no compositing manager
    // blends the window, it is cut to the areas the frame drew on. Drawing
    // thread, osdMutex held.
    virtual void cutToDrawn(const DrawnAreas&) {}

    std::string title;
    int32_t mode = 1;
    int32_t x = 0, y = 0;
    int32_t width = 256, height = 256;
    bool usesOpenGL = true;
    // The position is a real one (given at creation or reported by the
    // window manager), so (0, 0) is kept like any other.
    bool positionValid = false;
    // The shown picture may be gone (mapped, moved, resized, exposed): the
    // next frame is drawn even when its content did not change. Set by the
    // main thread (hide, events), taken by the drawing one.
    RepaintFlag redraw;
};

class OSDX11 : public OSDBase {
public:
    ~OSDX11() override;
    bool create(int x, int y, int w, int h) override;
    bool close() override;
    void setGeometry(int& x, int& y, int& w, int& h) override;
    void swapBuffers() override;
    bool makeCurrent(bool on) override;
    void move(int x, int y) override;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    unsigned long getHandle() override;
    void tick() override;
    void cutToDrawn(const DrawnAreas& areas) override;

private:
    void syncFromNative();
    X11OverlayWindow native_;
    bool open_ = false;
    // The cut in force (shaped_), for comparing with the next frame's.
    bool shaped_ = false;
    DrawnAreas applied_;
};

}  // namespace OSD

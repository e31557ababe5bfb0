#pragma once
// The overlay's own X11 window with an OpenGL 3.3 core context (GLX).
// Overlay mode: a borderless 32-bit ARGB window that stays above other
// windows (override-redirect plus _NET_WM_STATE_ABOVE) and lets every click
// through (empty input shape). Window mode: an ordinary movable window.
// Window operations run on the main thread; makeCurrent and swapBuffers on
// whichever thread draws, one at a time.
#include <atomic>
#include <cstdint>
#include <string>

// One rectangle of a window shape, laid out like XRectangle.
struct ShapeRect {
    int16_t x, y;
    uint16_t width, height;
};

class X11OverlayWindow {
public:
    ~X11OverlayWindow();

    // True when an X display can be opened (DISPLAY set and reachable).
    static bool displayAvailable();
    // False, with a warning logged, when the point lies outside the screen.
    static bool onScreen(int x, int y);

    // Creates the window (not mapped) and, with withGL, its context, left
    // unbound. False with a log line on any failure; nothing is left behind.
    bool create(const std::string& title, bool overlayMode, int x, int y, int width, int height, int swapInterval,
                bool withGL = true);
    void close();
    bool makeCurrent(bool on);
    void swapBuffers();
    void setGeometry(int x, int y, int width, int height);
    void move(int x, int y);
    void show();
    void hide();
    void setTopmost(bool on);
    // Handles pending events: in window mode the position and client size
    // follow the window manager's moves and resizes, and focus changes and
    // wheel notches go to the handlers below; in overlay mode the shown
    // window is raised again when another top-level window comes above it.
    void pollEvents();
    // Overlay mode: whether a compositing manager owns _NET_WM_CM_S<screen>,
    // which blends the window by its alpha. Read at creation and kept up to
    // date by pollEvents, which sets contentLost when it changes. Any thread.
    bool compositorRunning() const { return compositor_.load(); }
    // Cuts the window to the rectangles (none: nothing of it shows), or
    // shows all of it again. Any thread, one at a time with the others that
    // draw into the window.
    void setBoundingShape(const ShapeRect* rects, int count);
    void clearBoundingShape();

    // Screen point to the window's client coordinates; false without a window.
    static bool screenToClient(unsigned long window, int& x, int& y);

    // Window mode: true when the window gains the focus, false when it loses
    // it (also when it closes while focused).
    void (*focusHandler)(bool focused) = nullptr;
    // Wheel notches: dy +1 up, dx -1 to the right.
    void (*wheelHandler)(float dx, float dy) = nullptr;

    unsigned long handle() const { return window_; }
    bool argbVisual() const { return argb_; }
    int x = 0, y = 0, width = 256, height = 256;
    // True once the window manager reported a position (window mode).
    bool positionKnown = false;
    // Set by pollEvents when the window was exposed or resized.
    bool contentLost = false;

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    void* context_ = nullptr;
    void* fbconfig_ = nullptr;
    bool overlay_ = true;
    bool argb_ = false;
    bool mapped_ = false;
    bool focused_ = false;
    std::atomic<bool> compositor_{true};
    unsigned long compositorAtom_ = 0;
    int fixesEventBase_ = -1;
    bool shapeAvailable_ = false;
};

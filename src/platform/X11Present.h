#pragma once
// Puts 0xAARRGGBB premultiplied frames into an X11 window in the channel
// order of the window's visual, through MIT-SHM when the server offers it,
// else XPutImage. Has its own display connection, so the thread that
// presents needs no other X11 lock.
#include <cstdint>
#include <vector>

namespace d3d11 {

class X11Presenter {
public:
    X11Presenter() = default;
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // False (logged) when no display or no such window.
    bool open(unsigned long window);
    // Prepares the image for frames of this size.
    bool resize(uint32_t width, uint32_t height);
    bool put(const uint32_t* pixels, uint32_t width, uint32_t height);
    bool sharedMemory() const { return shm_; }
    // The window's size when it was opened.
    uint32_t windowWidth() const { return windowWidth_; }
    uint32_t windowHeight() const { return windowHeight_; }

private:
    void releaseImage();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* gc_ = nullptr;
    void* visual_ = nullptr;
    int depth_ = 0;
    int shift_[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    bool identity_ = true;           // the visual's order is 0xAARRGGBB
    bool hasAlpha_ = true;
    bool shmAvailable_ = false;
    bool shm_ = false;
    void* image_ = nullptr;
    void* shmInfo_ = nullptr;
    std::vector<uint32_t> buffer_;
    uint32_t width_ = 0, height_ = 0;
    uint32_t windowWidth_ = 0, windowHeight_ = 0;
};

}  // namespace d3d11

#pragma once
// An OpenGL 3.3 core context without a window: EGL on the surfaceless Mesa
// platform, drawing into a framebuffer object with colour and stencil. Used
// to render and read back pixels where no X server is needed.
#include <cstdint>
#include <string>
#include <vector>

class EglOffscreen {
public:
    EglOffscreen() = default;
    ~EglOffscreen();
    EglOffscreen(const EglOffscreen&) = delete;
    EglOffscreen& operator=(const EglOffscreen&) = delete;

    // Creates the context and a width x height target and makes both current
    // on the calling thread, on the software rasteriser where EGL offers it.
    // False (logged) when EGL or GL 3.3 is missing.
    bool create(int width, int height);
    void destroy();
    bool makeCurrent();
    void releaseCurrent();
    // RGBA rows, top row first.
    std::vector<uint8_t> readPixels() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // The GL_RENDERER text of the created context.
    const std::string& renderer() const { return renderer_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    uint32_t fbo_ = 0, color_ = 0, stencil_ = 0;
    int width_ = 0, height_ = 0;
    std::string renderer_;
};

#pragma once
// What one window needs to draw with the Direct3D 11 stand-in: device,
// immediate context, swap chain bound to the window, the back buffer's
// render-target view and an optional depth-stencil texture and view. The
// owner serialises its use.
#include <cstdint>

#include "platform/D3D11.h"

class D3D11Context {
public:
    D3D11Context() = default;
    ~D3D11Context();
    D3D11Context(const D3D11Context&) = delete;
    D3D11Context& operator=(const D3D11Context&) = delete;

    // Device, context and swap chain for an X11 window; starts from scratch
    // when a device exists. No views yet: resize comes next. False (logged)
    // on failure; a failed swap chain leaves the device in place.
    bool create(unsigned long window, bool windowed);
    // The device alone (with its log lines); false when it failed.
    bool createDevice();
    // The swap chain for the window (its size); false (logged) on failure.
    bool createSwapChain(unsigned long window, bool windowed);
    // Views for a new size; false when the buffers or views could not be made.
    bool resize(int width, int height, bool withDepth);
    void releaseViews();
    // Releases views, swap chain, context and device; size 0 x 0.
    void release();
    d3d11::Ref<d3d11::Texture2D> getBackBuffer();
    static void setViewport(d3d11::DeviceContext& context, float x, float y, float width, float height);

    d3d11::Ref<d3d11::Device> device;
    d3d11::Ref<d3d11::DeviceContext> context;
    d3d11::Ref<d3d11::SwapChain> swapChain;
    d3d11::Ref<d3d11::RenderTargetView> renderTargetView;
    d3d11::Ref<d3d11::Texture2D> depthStencilTexture;
    d3d11::Ref<d3d11::DepthStencilView> depthStencilView;
    uint8_t busy = 0;
    int32_t width = 0, height = 0;
    int32_t swapInterval = 0;
};

#pragma once
// A software Direct3D device drawing into a colour and a depth-stencil
// texture of w × h, for tests that read a frame's pixels.
#include <cstdint>
#include <vector>

#include "platform/D3D11.h"

struct SoftwareTarget {
    d3d11::Ref<d3d11::Device> device;
    d3d11::Ref<d3d11::DeviceContext> context;
    d3d11::Ref<d3d11::Texture2D> color, depth;
    d3d11::Ref<d3d11::RenderTargetView> rtv;
    d3d11::Ref<d3d11::DepthStencilView> dsv;
    int w = 0, h = 0;

    // False when the device or a view could not be made.
    bool make(int width, int height) {
        using namespace d3d11;
        w = width;
        h = height;
        if (failed(createDevice(nullptr, 0, &device, nullptr, &context))) return false;
        Texture2DDesc td;
        td.width = width;
        td.height = height;
        td.format = Format::R8G8B8A8_UNORM;
        td.bindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
        device->createTexture2D(td, nullptr, &color);
        device->createRenderTargetView(color, nullptr, &rtv);
        td.format = Format::D32_FLOAT_S8X24_UINT;
        td.bindFlags = BIND_DEPTH_STENCIL;
        device->createTexture2D(td, nullptr, &depth);
        device->createDepthStencilView(depth, nullptr, &dsv);
        return rtv && dsv;
    }

    // Clears both textures and draws into them over the whole size.
    void clearAndBind() {
        using namespace d3d11;
        const float clear[4] = {0, 0, 0, 0};
        context->clearRenderTargetView(rtv, clear);
        context->clearDepthStencilView(dsv, CLEAR_STENCIL, 1.0f, 0);
        context->omSetRenderTargets(1, &rtv, dsv);
        const Viewport vp{0, 0, float(w), float(h), 0, 1};
        context->rsSetViewports(1, &vp);
    }

    const std::vector<uint8_t>& pixels() const { return color->texels; }
};

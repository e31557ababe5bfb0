/*
 * Owns the device, context and swap chain for one window and builds the views a frame is drawn
 * into. Control runs from createDevice to createSwapChain, which create chains, and then to
 * resize, which has to succeed before a render-target view exists. The public Ref members are the
 * state shared by these steps, and releaseViews and release undo them in reverse order. Failures
 * come back as false, with a log line for the device and the swap chain.
 */
#include "platform/D3D11Context.h"

#include "core/Log.h"

using namespace d3d11;

D3D11Context::~D3D11Context() { release(); }

bool D3D11Context::createDevice() {
    // Views and the swap chain belong to the old device, so they must go before a new one takes
    // its place.
    if (device) release();
    const FeatureLevel levels[] = {FEATURE_LEVEL_11_0};
    FeatureLevel obtained{};
    if (failed(d3d11::createDevice(levels, 1, &device, &obtained, &context))) {
        logPrintf("ERROR: D3D11: Failed Create Device\n");
        return false;
    }
    if (obtained != FEATURE_LEVEL_11_0) {
        logPrintf("ERROR: D3D11: Failed Create Device with requested Feature Level\n");
        return false;
    }
    logPrintf("INFO: D3D11: Device created\n");
    return true;
}

bool D3D11Context::createSwapChain(unsigned long window, bool windowed) {
    SwapChainDesc sd;
    sd.width = 0;  // the window's client size
    sd.height = 0;
    sd.refreshNumerator = 0;
    sd.refreshDenominator = 1;
    sd.format = Format::R8G8B8A8_UNORM;
    sd.sampleCount = 1;
    sd.sampleQuality = 0;
    sd.bufferUsage = USAGE_RENDER_TARGET_OUTPUT;
    sd.bufferCount = 1;
    sd.outputWindow = window;
    sd.windowed = windowed;
    sd.swapEffect = SwapEffect::Discard;
    sd.flags = SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    if (!device || failed(d3d11::createSwapChain(device, sd, &swapChain))) {
        logPrintf("ERROR: D3D11: Failed to create swap chain\n");
        return false;
    }
    swapChain->makeWindowAssociation(window, MWA_NO_ALT_ENTER);
    return true;
}

bool D3D11Context::create(unsigned long window, bool windowed) {
    return createDevice() && createSwapChain(window, windowed);
}

bool D3D11Context::resize(int w, int h, bool withDepth) {
    // The old view holds on to the old back buffer, so it is dropped before the buffers are
    // replaced. This happens ahead of the argument checks: a false return leaves no views, while
    // width and height keep their last good values.
    if (renderTargetView) releaseViews();
    if (!swapChain || !device || w <= 0 || h <= 0) return false;
    if (failed(swapChain->resizeBuffers(1, uint32_t(w), uint32_t(h), Format::R8G8B8A8_UNORM, 0))) return false;
    Ref<Texture2D> buffer;
    if (failed(swapChain->getBuffer(0, &buffer)) || failed(device->createRenderTargetView(buffer, nullptr, &renderTargetView)))
        return false;
    if (withDepth) {
        Texture2DDesc td;
        td.width = uint32_t(w);
        td.height = uint32_t(h);
        td.mipLevels = 1;
        td.arraySize = 1;
        td.format = Format::D32_FLOAT_S8X24_UINT;
        td.usage = Usage::Default;
        td.bindFlags = BIND_DEPTH_STENCIL;
        if (failed(device->createTexture2D(td, nullptr, &depthStencilTexture)) ||
            failed(device->createDepthStencilView(depthStencilTexture, nullptr, &depthStencilView))) {
            releaseViews();
            return false;
        }
    }
    width = w;
    height = h;
    return true;
}

void D3D11Context::releaseViews() {
    renderTargetView.reset();
    depthStencilTexture.reset();
    depthStencilView.reset();
}

void D3D11Context::release() {
    releaseViews();
    swapChain.reset();
    context.reset();
    device.reset();
    width = height = 0;
}

Ref<Texture2D> D3D11Context::getBackBuffer() {
    Ref<Texture2D> buffer;
    // Without a swap chain the caller gets an empty reference and has to test for it.
    if (swapChain) swapChain->getBuffer(0, &buffer);
    return buffer;
}

void D3D11Context::setViewport(DeviceContext& ctx, float x, float y, float w, float h) {
    const Viewport vp{x, y, w, h, 0.0f, 1.0f};
    ctx.rsSetViewports(1, &vp);
}

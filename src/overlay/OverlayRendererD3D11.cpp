// Direct3D 11 renderer of the own overlay window (on the software stand-in):
// start, frame and stop. In VR mode the frame is drawn into a render
// texture, copied into a texture shared with the VR overlay and drawn into
// the window with one full-window triangle.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Log.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayRender.h"
#include "overlay/OverlayPage.h"
#include "overlay/vecgfx/VectorD3D11.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "overlay/vr/VR.h"
#include "platform/D3D11Context.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

using namespace d3d11;

namespace {

D3D11Context d3dContext;
std::atomic<uint8_t> renderBusy{0};
Ref<RasterizerState> rasterizerState;
Ref<DepthStencilState> depthStencilState;
Ref<VertexShader> quadVertexShader;
Ref<PixelShader> quadPixelShader;
Ref<SamplerState> samplerState;
// VR textures.
Ref<Texture2D> vrRenderTexture;
Ref<ShaderResourceView> vrShaderView;
Ref<RenderTargetView> vrTargetView;
Ref<Texture2D> vrSharedTexture;
uint64_t vrSharedHandle = 0;
int vrWidth = 0, vrHeight = 0;

void sleep40ms() {
    timespec t{0, 40 * 1000 * 1000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

void releaseVrTextures() {
    vrRenderTexture.reset();
    vrShaderView.reset();
    vrTargetView.reset();
    vrSharedTexture.reset();
    vrSharedHandle = 0;
    vrWidth = vrHeight = 0;
}

// Compiles one quad stage; a failed compile is logged and gives nothing.
Ref<Blob> compileQuad(const char* entry, const char* profile) {
    const std::string source = kProgramOverlayQuad;
    Ref<Blob> code, errors;
    if (failed(compile(source.data(), source.size(), nullptr, nullptr, entry, profile, COMPILE_ENABLE_STRICTNESS, &code,
                       &errors))) {
        logPrintf("ERROR: D3D11: HLSL: %s", errors ? static_cast<const char*>(errors->data()) : "\n");
        return nullptr;
    }
    return code;
}

void bindTarget(DeviceContext& ctx, const Ref<RenderTargetView>& target) {
    ctx.omSetRenderTargets(1, &target, d3dContext.depthStencilView);
    ctx.omSetDepthStencilState(depthStencilState, 0);
    ctx.rsSetState(rasterizerState);
    D3D11Context::setViewport(ctx, 0.0f, 0.0f, float(textureWidth), float(textureHeight));
}

// VR textures exist for the current size and the overlay has the handle.
bool vrTexturesReady(int width, int height) {
    if (vrRenderTexture && vrSharedTexture && vrWidth == width && vrHeight == height) return true;
    return createVrTexturesD3D11(width, height);
}

}  // namespace

bool lockRenderD3D11(bool acquire, bool wait) {
    if (!acquire) {
        renderBusy = 0;
        return true;
    }
    uint8_t expected = 0;
    if (renderBusy.compare_exchange_strong(expected, 1)) return true;
    if (!wait) return false;
    for (int i = 0; i < 50; ++i) {
        sleep40ms();
        expected = 0;
        if (renderBusy.compare_exchange_strong(expected, 1)) return true;
    }
    return false;
}

bool createVrTexturesD3D11(int width, int height) {
    releaseVrTextures();
    if (!d3dContext.device) return false;
    Device& device = *d3dContext.device;
    Texture2DDesc td;
    td.width = uint32_t(width);
    td.height = uint32_t(height);
    td.mipLevels = 1;
    td.arraySize = 1;
    td.format = Format::R8G8B8A8_UNORM;
    td.sampleCount = 1;
    td.usage = Usage::Default;
    td.bindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
    bool ok = !failed(device.createTexture2D(td, nullptr, &vrRenderTexture));
    td.bindFlags = BIND_SHADER_RESOURCE;
    td.miscFlags = RESOURCE_MISC_SHARED;
    ok = !failed(device.createTexture2D(td, nullptr, &vrSharedTexture)) && ok;
    ok = ok && !failed(device.createShaderResourceView(vrRenderTexture, nullptr, &vrShaderView));
    ok = ok && !failed(device.createRenderTargetView(vrRenderTexture, nullptr, &vrTargetView));
    if (!ok) {
        logPrintf("ERROR: D3D11: The VR textures of %d x %d could not be created\n", width, height);
        releaseVrTextures();
        return false;
    }
    vrSharedHandle = vrSharedTexture->sharedHandle;
    vrWidth = width;
    vrHeight = height;
    return true;
}

bool initRendererD3D11() {
    if (!lockRenderD3D11(true, false)) return false;
    if (!window) {
        lockRenderD3D11(false, false);
        return false;
    }
    const int width = std::max(window->width, 1), height = std::max(window->height, 1);
    const unsigned long handle = window->getHandle();
    bool ok = d3dContext.createDevice();
    if (ok) {
        const AdapterDesc adapter = d3dContext.device->adapter();
        logPrintf("INFO: D3D11: Adapter: %s\n", adapter.description.c_str());
        logPrintf("INFO: D3D11: VRAM: %u MB\n", unsigned(adapter.dedicatedVideoMemory >> 20));
        ok = d3dContext.createSwapChain(handle, true);
        if (ok) logPrintf("INFO: D3D11: Swap chain created\n");
    }
    if (!ok) {
        lockRenderD3D11(false, false);
        return false;
    }
    d3dContext.swapInterval = settingsdoor::read(&Settings::osd_swap_interval);
    ok = d3dContext.resize(width, height, true);

    Device& device = *d3dContext.device;
    RasterizerDesc rd;
    rd.fillMode = FillMode::Solid;
    rd.cullMode = CullMode::Back;
    rd.frontCounterClockwise = false;
    rd.depthClipEnable = false;
    rd.scissorEnable = false;
    rd.multisampleEnable = false;
    rd.antialiasedLineEnable = false;
    ok = !failed(device.createRasterizerState(rd, &rasterizerState)) && ok;
    DepthStencilDesc dd;
    dd.depthEnable = false;
    dd.depthWriteAll = false;
    dd.depthFunc = Comparison::LessEqual;
    dd.stencilEnable = false;
    dd.stencilReadMask = dd.stencilWriteMask = 0xff;
    dd.frontFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Incr, Comparison::Always};
    dd.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Decr, Comparison::Always};
    ok = !failed(device.createDepthStencilState(dd, &depthStencilState)) && ok;

    releaseTextRenderer();
    textRenderer = std::make_unique<fons::FontRendererD3D11>(d3dContext.device, d3dContext.context);
    maxTextureSize = Device::kMaxTextureSize;
    textRenderer->maxTextureSize = int(Device::kMaxTextureSize);
    textRenderer->ready = textRenderer->createDeviceObjects();
    if (!textRenderer->ready) logPrintf("ERROR: D3D11: The text renderer did not start\n");

    if (vectorContext) vg::deleteVectorContextD3D11(vectorContext);
    vectorContext = vg::createVectorContextD3D11(d3dContext.device, settingsdoor::read(&Settings::osd_gfx_aa) ? vg::VECTOR_ANTIALIAS : 0);
    if (!vectorContext) logPrintf("ERROR: D3D11: The vector graphics context did not start\n");

    // Without the quad shaders VR frames are drawn into the window and copied.
    Ref<Blob> vsCode = compileQuad("vs_main", "vs_5_0");
    Ref<Blob> psCode = compileQuad("ps_main", "ps_5_0");
    if (vsCode && psCode) {
        device.createVertexShader(vsCode->data(), vsCode->size(), &quadVertexShader);
        device.createPixelShader(psCode->data(), psCode->size(), &quadPixelShader);
    }
    SamplerDesc sd;
    sd.filter = Filter::MinMagMipLinear;
    sd.addressU = sd.addressV = sd.addressW = AddressMode::Wrap;
    sd.mipLODBias = 0.0f;
    sd.maxAnisotropy = 1;
    sd.comparisonFunc = Comparison::Never;
    ok = !failed(device.createSamplerState(sd, &samplerState)) && ok;

    ok = ok && textRenderer->ready && vectorContext != nullptr;
    lockRenderD3D11(false, false);
    return ok;
}

void drawFrameD3D11(const Page& frame) {
    if (!created.load()) return;
    if (!appState.valuesReady.load() && outputBlank.load()) return;
    const bool vrWanted = vrInUse();
    std::lock_guard<std::mutex> osdLock(osdMutex);
    if (!created.load() || !window || !d3dContext.context) return;
    const Page* page = frame.shown ? &frame : nullptr;
    if (!lockRenderD3D11(true, true)) return;
    DeviceContext& ctx = *d3dContext.context;
    const int width = std::max(window->width, 1), height = std::max(window->height, 1);
    if (width != d3dContext.width || height != d3dContext.height || !d3dContext.renderTargetView) {
        if (!d3dContext.resize(width, height, true)) {
            lockRenderD3D11(false, false);
            return;
        }
        if (vrWanted && VR::getOverlayInterface()) createVrTexturesD3D11(width, height);
    }
    textureWidth = uint32_t(width);
    textureHeight = uint32_t(height);
    const float* clear = frame.look.clearColor;
    ctx.clearRenderTargetView(d3dContext.renderTargetView, clear);
    ctx.clearDepthStencilView(d3dContext.depthStencilView, CLEAR_STENCIL, 1.0f, 0);
    outputBlank.exchange(true);

    bool vr = false;
    if (vrWanted) {
        vr = VR::overlayExists() || VR::init(frame.vr);
        // Textures are made whenever they are missing, also for a renderer
        // started while VR was already connected.
        vr = vr && vrTexturesReady(width, height);
    }
    if (!vr) {
        bindTarget(ctx, d3dContext.renderTargetView);
        paintFrame(page);
    } else if (quadVertexShader && quadPixelShader) {
        ctx.clearRenderTargetView(vrTargetView, clear);
        bindTarget(ctx, vrTargetView);
        paintFrame(page);
        ctx.flush();
        ctx.copyResource(vrSharedTexture, vrRenderTexture);
        bindTarget(ctx, d3dContext.renderTargetView);
        ctx.omSetBlendState(nullptr, nullptr, 0xffffffff);
        ctx.setInputLayout(nullptr);
        ctx.setPrimitiveTopology(Topology::TriangleList);
        ctx.vsSetShader(quadVertexShader);
        ctx.psSetShader(quadPixelShader);
        ctx.psSetShaderResources(0, 1, &vrShaderView);
        ctx.psSetSamplers(0, 1, &samplerState);
        ctx.setVertexBuffers(0, 1, nullptr, nullptr, nullptr);
        ctx.setIndexBuffer(nullptr, Format::R32_UINT, 0);
        ctx.draw(3, 0);
        VR::submitTextureD3D11(vrSharedHandle);
    } else {
        bindTarget(ctx, d3dContext.renderTargetView);
        paintFrame(page);
        ctx.copyResource(vrSharedTexture, d3dContext.getBackBuffer());
        VR::submitTextureD3D11(vrSharedHandle);
    }
    window->cutToDrawn(drawnAreas);
    d3dContext.swapChain->present(uint32_t(std::max(d3dContext.swapInterval, 0)), 0);
    lockRenderD3D11(false, false);
}

bool shutdownRendererD3D11() {
    const bool wasCreated = created.load();
    if (!wasCreated && !vectorContext && !textRenderer && !d3dContext.device) return false;
    if (vectorContext) vg::deleteVectorContextD3D11(vectorContext);
    vectorContext = nullptr;
    releaseTextRenderer();
    releaseVrTextures();
    samplerState.reset();
    quadVertexShader.reset();
    quadPixelShader.reset();
    rasterizerState.reset();
    depthStencilState.reset();
    d3dContext.release();
    renderBusy = 0;
    return wasCreated;
}

void D3D11WindowOutput::close() {
    shutdownRendererD3D11();
    if (window) window->close();
    window.reset();
}

const std::vector<uint32_t>* presentedImageD3D11() {
    return d3dContext.swapChain ? &d3dContext.swapChain->presentedImage() : nullptr;
}

}  // namespace OSD

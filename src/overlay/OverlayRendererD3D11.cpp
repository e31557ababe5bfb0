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
#include <utility>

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

// The renderer's device objects.
struct D3D11WindowOutput::Objects {
    // The device, its context, the swap chain and the window's views; the objects below are made
    // from its device, so stop() releases it last.
    D3D11Context context;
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
    // Taken from vrSharedTexture and cleared with it; this number, not the texture, is what goes
    // to VR.
    uint64_t vrSharedHandle = 0;
    int vrWidth = 0, vrHeight = 0;
};

D3D11WindowOutput::D3D11WindowOutput(std::unique_ptr<OSDBase> window, TextureSize& texture)
    : WindowOutput(std::move(window), texture), d_(std::make_unique<Objects>()) {}

// Defined here because Objects is only declared in the header, and its unique_ptr can be destroyed
// only where the type is complete.
D3D11WindowOutput::~D3D11WindowOutput() = default;

namespace {

void sleep40ms() {
    timespec t{0, 40 * 1000 * 1000};
    // nanosleep writes the unslept time back into t, so a signal makes the loop sleep only the
    // rest rather than a fresh 40 ms.
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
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

template <class Objects>
void bindTarget(DeviceContext& ctx, const Objects& d, const Ref<RenderTargetView>& target, const TextureSize& size) {
    // The window's depth-stencil view serves the VR target too, so the VR textures must have the
    // window's exact size.
    ctx.omSetRenderTargets(1, &target, d.context.depthStencilView);
    ctx.omSetDepthStencilState(d.depthStencilState, 0);
    ctx.rsSetState(d.rasterizerState);
    D3D11Context::setViewport(ctx, 0.0f, 0.0f, float(size.width), float(size.height));
}

}  // namespace

void D3D11WindowOutput::releaseVrTextures() {
    d_->vrRenderTexture.reset();
    d_->vrShaderView.reset();
    d_->vrTargetView.reset();
    d_->vrSharedTexture.reset();
    d_->vrSharedHandle = 0;
    d_->vrWidth = d_->vrHeight = 0;
}

// VR textures exist for the current size and the overlay has the handle.
bool D3D11WindowOutput::vrTexturesReady(int width, int height) {
    if (d_->vrRenderTexture && d_->vrSharedTexture && d_->vrWidth == width && d_->vrHeight == height) return true;
    return createVrTextures(width, height);
}

// A flag taken by swapping 0 for 1. Releasing stores 0 without checking who holds it, so only the
// caller that acquired it may release. With wait, 50 tries 40 ms apart give up after about two
// seconds.
bool D3D11WindowOutput::lockRender(bool acquire, bool wait) {
    if (!acquire) {
        renderBusy_ = 0;
        return true;
    }
    uint8_t expected = 0;
    if (renderBusy_.compare_exchange_strong(expected, 1)) return true;
    if (!wait) return false;
    for (int i = 0; i < 50; ++i) {
        sleep40ms();
        // A failed exchange writes the value it found, 1, into expected; without this reset the
        // next try would compare 1 with 1 and succeed while the flag is still held.
        expected = 0;
        if (renderBusy_.compare_exchange_strong(expected, 1)) return true;
    }
    return false;
}

// Frees the old set first, then makes one texture to draw into and one to share. Both come from
// the same description, as copyResource needs equal sizes and matching formats.
bool D3D11WindowOutput::createVrTextures(int width, int height) {
    releaseVrTextures();
    Objects& o = *d_;
    if (!o.context.device) return false;
    d3d11::Device& device = *o.context.device;
    Texture2DDesc td;
    td.width = uint32_t(width);
    td.height = uint32_t(height);
    td.mipLevels = 1;
    td.arraySize = 1;
    td.format = Format::R8G8B8A8_UNORM;
    td.sampleCount = 1;
    td.usage = Usage::Default;
    td.bindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
    bool ok = !failed(device.createTexture2D(td, nullptr, &o.vrRenderTexture));
    td.bindFlags = BIND_SHADER_RESOURCE;
    td.miscFlags = RESOURCE_MISC_SHARED;
    // With ok last, the call runs even when the first texture failed; the two lines below put ok
    // first, so no view is asked of a missing texture.
    ok = !failed(device.createTexture2D(td, nullptr, &o.vrSharedTexture)) && ok;
    ok = ok && !failed(device.createShaderResourceView(o.vrRenderTexture, nullptr, &o.vrShaderView));
    ok = ok && !failed(device.createRenderTargetView(o.vrRenderTexture, nullptr, &o.vrTargetView));
    if (!ok) {
        logPrintf("ERROR: D3D11: The VR textures of %d x %d could not be created\n", width, height);
        releaseVrTextures();
        return false;
    }
    o.vrSharedHandle = o.vrSharedTexture->sharedHandle;
    // The size is noted only after full success; after a failure it stays 0 x 0 and the next VR
    // frame tries again.
    o.vrWidth = width;
    o.vrHeight = height;
    return true;
}

bool D3D11WindowOutput::start() {
    // Takes the render flag without waiting; the return paths below give it back, or later frames
    // would wait in vain.
    if (!lockRender(true, false)) return false;
    if (!window_) {
        lockRender(false, false);
        return false;
    }
    Objects& o = *d_;
    D3D11Context& d3dContext = o.context;
    const int width = std::max(window_->width, 1), height = std::max(window_->height, 1);
    const unsigned long handle = window_->getHandle();
    bool ok = d3dContext.createDevice();
    if (ok) {
        const AdapterDesc adapter = d3dContext.device->adapter();
        logPrintf("INFO: D3D11: Adapter: %s\n", adapter.description.c_str());
        logPrintf("INFO: D3D11: VRAM: %u MB\n", unsigned(adapter.dedicatedVideoMemory >> 20));
        ok = d3dContext.createSwapChain(handle, true);
        if (ok) logPrintf("INFO: D3D11: Swap chain created\n");
    }
    // The code below dereferences the device, so this failure leaves at once. A device without a
    // swap chain may remain, which stop() recognises and releases.
    if (!ok) {
        lockRender(false, false);
        return false;
    }
    d3dContext.swapInterval = settings().osd_swap_interval;
    // From here a failure is only remembered in ok, so the remaining objects are still tried and
    // their errors logged.
    ok = d3dContext.resize(width, height, true);

    d3d11::Device& device = *d3dContext.device;
    RasterizerDesc rd;
    rd.fillMode = FillMode::Solid;
    rd.cullMode = CullMode::Back;
    rd.frontCounterClockwise = false;
    rd.depthClipEnable = false;
    rd.scissorEnable = false;
    rd.multisampleEnable = false;
    rd.antialiasedLineEnable = false;
    ok = !failed(device.createRasterizerState(rd, &o.rasterizerState)) && ok;
    DepthStencilDesc dd;
    dd.depthEnable = false;
    dd.depthWriteAll = false;
    dd.depthFunc = Comparison::LessEqual;
    dd.stencilEnable = false;
    dd.stencilReadMask = dd.stencilWriteMask = 0xff;
    dd.frontFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Incr, Comparison::Always};
    dd.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Decr, Comparison::Always};
    ok = !failed(device.createDepthStencilState(dd, &o.depthStencilState)) && ok;

    painter_.releaseTextRenderer();
    painter_.textRenderer = std::make_unique<fons::FontRendererD3D11>(d3dContext.device, d3dContext.context);
    fons::FontRenderer& textRenderer = *painter_.textRenderer;
    texture_.max = painter_.maxTextureSize = d3d11::Device::kMaxTextureSize;
    textRenderer.maxTextureSize = int(d3d11::Device::kMaxTextureSize);
    textRenderer.ready = textRenderer.createDeviceObjects();
    if (!textRenderer.ready) logPrintf("ERROR: D3D11: The text renderer did not start\n");

    vg::VectorContext*& vectorContext = painter_.vectorContext;
    if (vectorContext) vg::deleteVectorContextD3D11(vectorContext);
    vectorContext = vg::createVectorContextD3D11(d3dContext.device, settings().osd_gfx_aa ? vg::VECTOR_ANTIALIAS : 0);
    if (!vectorContext) logPrintf("ERROR: D3D11: The vector graphics context did not start\n");

    // Without the quad shaders VR frames are drawn into the window and copied.
    Ref<Blob> vsCode = compileQuad("vs_main", "vs_5_0");
    Ref<Blob> psCode = compileQuad("ps_main", "ps_5_0");
    // A failure here leaves ok alone: the quad is optional, the sampler below is not.
    if (vsCode && psCode) {
        device.createVertexShader(vsCode->data(), vsCode->size(), &o.quadVertexShader);
        device.createPixelShader(psCode->data(), psCode->size(), &o.quadPixelShader);
    }
    SamplerDesc sd;
    sd.filter = Filter::MinMagMipLinear;
    sd.addressU = sd.addressV = sd.addressW = AddressMode::Wrap;
    sd.mipLODBias = 0.0f;
    sd.maxAnisotropy = 1;
    sd.comparisonFunc = Comparison::Never;
    ok = !failed(device.createSamplerState(sd, &o.samplerState)) && ok;

    ok = ok && textRenderer.ready && vectorContext != nullptr;
    // Set even when false: paint() then draws nothing, while stop() still finds the half-made
    // objects by their pointers.
    started_.store(ok);
    lockRender(false, false);
    return ok;
}

void D3D11WindowOutput::paint(const Page& frame, const std::atomic<bool>* feedVr) {
    // Checked before the lock so an idle overlay costs no wait; the same flag is read again under
    // osdMutex, because stop() may have run in between.
    if (!paintDue()) return;
    std::lock_guard osdLock(osdMutex);
    Objects& o = *d_;
    D3D11Context& d3dContext = o.context;
    if (!started_.load() || !window_ || !d3dContext.context) return;
    const bool vrWanted = feedVr && feedVr->load();
    const Page* page = frame.shown ? &frame : nullptr;
    if (!lockRender(true, true)) return;
    DeviceContext& ctx = *d3dContext.context;
    const int width = std::max(window_->width, 1), height = std::max(window_->height, 1);
    // The swap chain follows the window here, at the next frame. Sizes are at least 1, so a window
    // of 0 x 40 is drawn as 1 x 40.
    if (width != d3dContext.width || height != d3dContext.height || !d3dContext.renderTargetView) {
        if (!d3dContext.resize(width, height, true)) {
            lockRender(false, false);
            return;
        }
        if (vrWanted && VR::getOverlayInterface()) createVrTextures(width, height);
    }
    texture_.width = painter_.surfaceWidth = uint32_t(width);
    texture_.height = painter_.surfaceHeight = uint32_t(height);
    const float* clear = frame.look.clearColor;
    ctx.clearRenderTargetView(d3dContext.renderTargetView, clear);
    // The stencil cleared here is the one bindTarget() attaches to either target, so the VR branch
    // clears only its colour.
    ctx.clearDepthStencilView(d3dContext.depthStencilView, CLEAR_STENCIL, 1.0f, 0);

    bool vr = false;
    if (vrWanted) {
        // VR::init runs only while no overlay exists; if it or the textures fail, vr is false and
        // the frame goes to the window alone.
        vr = VR::overlayExists() || VR::init(frame.vr);
        // Textures are made whenever they are missing, also for a renderer
        // started while VR was already connected.
        vr = vr && vrTexturesReady(width, height);
    }
    if (!vr) {
        bindTarget(ctx, o, d3dContext.renderTargetView, texture_);
        painter_.paint(page);
    } else if (o.quadVertexShader && o.quadPixelShader) {
        ctx.clearRenderTargetView(o.vrTargetView, clear);
        bindTarget(ctx, o, o.vrTargetView, texture_);
        painter_.paint(page);
        ctx.flush();
        ctx.copyResource(o.vrSharedTexture, o.vrRenderTexture);
        bindTarget(ctx, o, d3dContext.renderTargetView, texture_);
        // The null state turns blending off, so the triangle replaces the window's pixels, alpha
        // included, instead of mixing the picture with the clear colour a second time.
        ctx.omSetBlendState(nullptr, nullptr, 0xffffffff);
        ctx.setInputLayout(nullptr);
        ctx.setPrimitiveTopology(Topology::TriangleList);
        ctx.vsSetShader(o.quadVertexShader);
        ctx.psSetShader(o.quadPixelShader);
        ctx.psSetShaderResources(0, 1, &o.vrShaderView);
        ctx.psSetSamplers(0, 1, &o.samplerState);
        ctx.setVertexBuffers(0, 1, nullptr, nullptr, nullptr);
        ctx.setIndexBuffer(nullptr, Format::R32_UINT, 0);
        ctx.draw(3, 0);
        VR::submitTextureD3D11(o.vrSharedHandle);
    } else {
        bindTarget(ctx, o, d3dContext.renderTargetView, texture_);
        painter_.paint(page);
        // Taken before present(), after which the back buffer's content can no longer be relied
        // on.
        ctx.copyResource(o.vrSharedTexture, d3dContext.getBackBuffer());
        VR::submitTextureD3D11(o.vrSharedHandle);
    }
    blank_.store(page == nullptr);
    window_->cutToDrawn(painter_.drawnAreas);
    d3dContext.swapChain->present(uint32_t(std::max(d3dContext.swapInterval, 0)), 0);
    lockRender(false, false);
}

void D3D11WindowOutput::stop() {
    Objects& o = *d_;
    vg::VectorContext*& vectorContext = painter_.vectorContext;
    const bool started = started_.exchange(false);
    // started_ is false after a start that failed half way, so the pointers decide whether
    // anything is left to release; a second call returns here.
    if (!started && !vectorContext && !painter_.textRenderer && !o.context.device) return;
    if (vectorContext) vg::deleteVectorContextD3D11(vectorContext);
    vectorContext = nullptr;
    painter_.releaseTextRenderer();
    releaseVrTextures();
    o.samplerState.reset();
    o.quadVertexShader.reset();
    o.quadPixelShader.reset();
    o.rasterizerState.reset();
    o.depthStencilState.reset();
    o.context.release();
    // Leaves the flag free, since the next start() does not wait for it.
    renderBusy_ = 0;
}

// Gives the address of the swap chain's own image, so the pointer must not be kept past stop(),
// which releases the context.
const std::vector<uint32_t>* D3D11WindowOutput::presentedImage() const {
    return d_->context.swapChain ? &d_->context.swapChain->presentedImage() : nullptr;
}

}  // namespace OSD

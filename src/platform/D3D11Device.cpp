// Software Direct3D 11 stand-in: the device (resources, views, states) and
// the swap chain.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Lock.h"
#include "platform/D3D11.h"
#include "platform/D3D11Programs.h"
#include "platform/X11Present.h"

namespace d3d11 {

// Bytes stored per texel, which sizes the texel array. Zero marks a format that textures do not
// support, and createTexture2D turns it into an invalid-argument result.
uint32_t texelSize(Format format) {
    switch (format) {
        case Format::R8G8B8A8_UNORM: return 4;
        case Format::R8_UNORM: return 1;
        case Format::D32_FLOAT_S8X24_UINT: return 1;  // the stencil byte only
        default: return 0;
    }
}

namespace {

// Shared handles name textures across users of the stand-in.
Mutex<LockRank::SharedTextures> sharedMutex;
// Weak references, so that an entry here does not keep a texture alive after its last user lets
// go.
std::unordered_map<uint64_t, std::weak_ptr<Texture2D>> sharedTextures;
// Incremented before use, so the first handle is 1 and 0 is not handed out.
uint64_t lastSharedHandle = 0;

// Last step of the create methods: moves the finished object into the caller's reference. On a
// null out the object is simply dropped with made.
template <class T>
HResult make(Ref<T>* out, Ref<T>& made) {
    if (!out) return kInvalidArg;
    *out = std::move(made);
    return kOk;
}

// A view may be made only of a texture that exists and was created with the matching bind flag.
bool viewable(const Ref<Texture2D>& texture, uint32_t bind) {
    return texture && (texture->desc.bindFlags & bind) != 0;
}

}  // namespace

// All checks come before the allocation, and out is written only on success, so a failed call
// leaves the caller's reference as it was.
HResult Device::createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>* out) {
    // Sizes from 1 byte to 128 MiB (134217728 bytes) are accepted.
    if (!out || desc.byteWidth == 0 || desc.byteWidth > (128u << 20)) return kInvalidArg;
    // Constant buffers come in 16-byte registers: 32 bytes pass, 20 bytes are refused.
    if ((desc.bindFlags & BIND_CONSTANT_BUFFER) && desc.byteWidth % 16 != 0) return kInvalidArg;
    Ref<Buffer> buffer(new (std::nothrow) Buffer);
    if (!buffer) return kOutOfMemory;
    buffer->desc = desc;
    // A failed vector allocation throws; it is turned into a result code here because callers test
    // HResult.
    try {
        buffer->bytes.assign(desc.byteWidth, 0);
    } catch (...) {
        return kOutOfMemory;
    }
    // The caller's memory must hold at least byteWidth bytes, since that many are read. Without
    // initial data the buffer stays zeroed.
    if (initial && initial->sysMem) std::memcpy(buffer->bytes.data(), initial->sysMem, desc.byteWidth);
    return make(out, buffer);
}

HResult Device::createTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Ref<Texture2D>* out) {
    const uint32_t texel = texelSize(desc.format);
    if (!out || texel == 0 || desc.width == 0 || desc.height == 0 || desc.width > kMaxTextureSize ||
        desc.height > kMaxTextureSize || desc.arraySize != 1 || desc.sampleCount != 1)
        return kInvalidArg;
    const bool depth = desc.format == Format::D32_FLOAT_S8X24_UINT;
    // The depth format and the depth-stencil bind flag must come together; either one without the
    // other is refused.
    if (depth != ((desc.bindFlags & BIND_DEPTH_STENCIL) != 0)) return kInvalidArg;
    // Generating mips reads one level and renders the next, so both bind flags are required.
    if ((desc.miscFlags & RESOURCE_MISC_GENERATE_MIPS) &&
        (desc.bindFlags & (BIND_RENDER_TARGET | BIND_SHADER_RESOURCE)) != (BIND_RENDER_TARGET | BIND_SHADER_RESOURCE))
        return kInvalidArg;
    Ref<Texture2D> texture(new (std::nothrow) Texture2D);
    if (!texture) return kOutOfMemory;
    texture->desc = desc;
    // Zero asks for a full chain, counted by halving the longer side down to 1. For 256 x 64 that
    // takes eight halvings, giving 9 levels. Only the count is recorded: the texel array below
    // holds the top level alone.
    if (desc.mipLevels == 0) {
        uint32_t levels = 1;
        for (uint32_t size = std::max(desc.width, desc.height); size > 1; size >>= 1) ++levels;
        texture->desc.mipLevels = levels;
    }
    texture->texel = texel;
    try {
        texture->texels.assign(size_t(desc.width) * desc.height * texel, 0);
    } catch (...) {
        return kOutOfMemory;
    }
    // With no initial data all texels are zero, so the texture starts out as one value. Initial
    // data can be anything, so the flag is then cleared and fill and present have to treat the
    // whole surface.
    texture->uniform = !(initial && initial->sysMem);
    if (initial && initial->sysMem) {
        const size_t row = size_t(desc.width) * texel;
        // A pitch of zero means tightly packed rows. For a 3-texel RGBA row of 12 bytes, a pitch
        // of 16 skips 4 padding bytes after each row, and a pitch of 0 skips none.
        const uint32_t pitch = initial->sysMemPitch ? initial->sysMemPitch : uint32_t(row);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&texture->texels[y * row], static_cast<const uint8_t*>(initial->sysMem) + size_t(y) * pitch,
                        row);
    }
    if (desc.miscFlags & RESOURCE_MISC_SHARED) {
        // The lock covers both the handle counter and the map, which devices share.
        std::lock_guard lock(sharedMutex);
        texture->sharedHandle = ++lastSharedHandle;
        // Entries whose texture has died are swept whenever a new shared texture is added, which
        // keeps the map from growing with dead handles.
        for (auto it = sharedTextures.begin(); it != sharedTextures.end();)
            it = it->second.expired() ? sharedTextures.erase(it) : std::next(it);
        sharedTextures[texture->sharedHandle] = texture;
    }
    return make(out, texture);
}

// Gives an empty reference for an unknown handle and also for one whose texture has been
// destroyed. Otherwise the result shares ownership, so the texture outlives its creator if need
// be.
Ref<Texture2D> Device::openSharedResource(uint64_t handle) {
    std::lock_guard lock(sharedMutex);
    auto it = sharedTextures.find(handle);
    return it == sharedTextures.end() ? nullptr : it->second.lock();
}

HResult Device::createShaderResourceView(const Ref<Texture2D>& texture, const void*, Ref<ShaderResourceView>* out) {
    if (!out || !viewable(texture, BIND_SHADER_RESOURCE)) return kInvalidArg;
    auto view = std::make_shared<ShaderResourceView>();
    // The view shares ownership, so the texture lives at least as long as the view.
    view->texture = texture;
    return make(out, view);
}

HResult Device::createRenderTargetView(const Ref<Texture2D>& texture, const void*, Ref<RenderTargetView>* out) {
    // Only the four-byte colour format can be drawn to, because the blend code addresses the
    // target as four bytes per texel.
    if (!out || !viewable(texture, BIND_RENDER_TARGET) || texture->desc.format != Format::R8G8B8A8_UNORM)
        return kInvalidArg;
    auto view = std::make_shared<RenderTargetView>();
    view->texture = texture;
    return make(out, view);
}

HResult Device::createDepthStencilView(const Ref<Texture2D>& texture, const void*, Ref<DepthStencilView>* out) {
    if (!out || !viewable(texture, BIND_DEPTH_STENCIL)) return kInvalidArg;
    auto view = std::make_shared<DepthStencilView>();
    view->texture = texture;
    return make(out, view);
}

HResult Device::createSamplerState(const SamplerDesc& desc, Ref<SamplerState>* out) {
    if (!out) return kInvalidArg;
    auto state = std::make_shared<SamplerState>();
    state->desc = desc;
    return make(out, state);
}

HResult Device::createBlendState(const BlendDesc& desc, Ref<BlendState>* out) {
    if (!out) return kInvalidArg;
    auto state = std::make_shared<BlendState>();
    state->desc = desc;
    return make(out, state);
}

HResult Device::createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>* out) {
    // Only filled triangles can be rasterized, so other fill modes are refused here and the draw
    // code need not test for them.
    if (!out || desc.fillMode != FillMode::Solid) return kInvalidArg;
    auto state = std::make_shared<RasterizerState>();
    state->desc = desc;
    return make(out, state);
}

HResult Device::createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>* out) {
    if (!out) return kInvalidArg;
    auto state = std::make_shared<DepthStencilState>();
    state->desc = desc;
    return make(out, state);
}

HResult Device::createVertexShader(const void* code, size_t size, Ref<VertexShader>* out) {
    // A stage may come back null or without a vertex function, for example when pixel code is
    // passed in; both are refused before anything is allocated.
    const ProgramStage* stage = decodeStage(code, size);
    if (!out || !stage || !stage->vertex) return kInvalidArg;
    auto shader = std::make_shared<VertexShader>();
    shader->fn = stage->vertex;
    shader->varyings = stage->varyings;
    // The draw code compares this size with the bound constant buffer and substitutes zeros when
    // the buffer is too small.
    shader->constantBytes = stage->constantBytes;
    return make(out, shader);
}

HResult Device::createPixelShader(const void* code, size_t size, Ref<PixelShader>* out) {
    const ProgramStage* stage = decodeStage(code, size);
    if (!out || !stage || !stage->pixel) return kInvalidArg;
    auto shader = std::make_shared<PixelShader>();
    shader->fn = stage->pixel;
    // Both bounds and run are optional shortcuts that the draw code tests for null; fn alone is
    // enough to shade.
    shader->bounds = stage->bounds;
    shader->run = stage->run;
    shader->constantBytes = stage->constantBytes;
    return make(out, shader);
}

HResult Device::createInputLayout(const InputElementDesc* elements, uint32_t count, const void* code, size_t size,
                                  Ref<InputLayout>* out) {
    const ProgramStage* stage = decodeStage(code, size);
    // The layout must supply exactly the inputs the vertex stage reads, two at most, which is also
    // what runVertex fetches.
    if (!out || !stage || !stage->vertex || count != stage->inputCount || count > 2) return kInvalidArg;
    for (uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        // Names have to match in the stage's own order, as runVertex passes attributes by
        // position. Slots 0 and 1 are the ones the context has bindings for, so a checked layout
        // can index them directly.
        if (!e.semanticName || std::strcmp(e.semanticName, stage->inputs[i]) != 0 || e.inputSlot > 1) return kInvalidArg;
        if (e.format != Format::R32G32_FLOAT && e.format != Format::R32G32B32A32_FLOAT &&
            e.format != Format::R8G8B8A8_UNORM)
            return kInvalidArg;
    }
    auto layout = std::make_shared<InputLayout>();
    layout->elements.assign(elements, elements + count);
    return make(out, layout);
}

// The device refers to its context weakly, so this is empty once the last outside reference to the
// context is gone.
Ref<DeviceContext> Device::immediateContext() { return context_.lock(); }

AdapterDesc Device::adapter() const {
    AdapterDesc desc;
    desc.description = "Software rasterizer";
    desc.dedicatedVideoMemory = 0;
    return desc;
}

HResult createDevice(const FeatureLevel* levels, uint32_t count, Ref<Device>* device, FeatureLevel* obtained,
                     Ref<DeviceContext>* context) {
    FeatureLevel level = FEATURE_LEVEL_11_0;
    if (levels && count > 0) {
        uint32_t i = 0;
        while (i < count && levels[i] > FEATURE_LEVEL_11_0) ++i;
        // The list is searched in the caller's order for the first level not above 11_0. A higher
        // level followed by 11_0 stops at index 1 and yields 11_0; a list of higher levels only is
        // refused.
        if (i == count) return kInvalidArg;
        level = levels[i];
    }
    Ref<Device> made(new (std::nothrow) Device);
    Ref<DeviceContext> immediate(new (std::nothrow) DeviceContext);
    if (!made || !immediate) return kOutOfMemory;
    // Held weakly by the device: the context lives only as long as somebody keeps the reference
    // handed out below.
    made->context_ = immediate;
    if (obtained) *obtained = level;
    if (context) *context = immediate;
    if (device) *device = std::move(made);
    return kOk;
}

// ---------------------------------------------------------------------------
// Swap chain

SwapChain::~SwapChain() = default;

HResult createSwapChain(const Ref<Device>& device, const SwapChainDesc& desc, Ref<SwapChain>* out) {
    if (!device || !out || desc.format != Format::R8G8B8A8_UNORM || desc.bufferCount < 1) return kInvalidArg;
    Ref<SwapChain> chain(new (std::nothrow) SwapChain);
    if (!chain) return kOutOfMemory;
    chain->desc_ = desc;
    // Window 0 gives a chain without a presenter: it renders and presents into memory only. The
    // presenter is opened before the buffers are made because its window size may be needed for
    // them.
    if (desc.outputWindow != 0) {
        chain->presenter_ = std::make_unique<X11Presenter>();
        if (!chain->presenter_->open(desc.outputWindow)) return kFail;
    }
    // A zero size takes the window's.
    uint32_t width = desc.width, height = desc.height;
    if (chain->presenter_) {
        if (width == 0) width = chain->presenter_->windowWidth();
        if (height == 0) height = chain->presenter_->windowHeight();
    }
    // Zero sizes are refused by resizeBuffers, so at least 1 x 1 is asked for; a chain with
    // neither size nor window ends up as 1 x 1.
    HResult hr = chain->resizeBuffers(desc.bufferCount, std::max(width, 1u), std::max(height, 1u), desc.format,
                                      desc.flags);
    if (failed(hr)) return hr;
    *out = std::move(chain);
    return kOk;
}

HResult SwapChain::resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t) {
    if (count < 1 || format != Format::R8G8B8A8_UNORM || width == 0 || height == 0 ||
        width > Device::kMaxTextureSize || height > Device::kMaxTextureSize)
        return kInvalidArg;
    // A fresh texture is made instead of resizing the old one. Views and references to the former
    // back buffer stay valid but no longer reach the screen, so callers must fetch the buffer and
    // build views again.
    auto buffer = std::make_shared<Texture2D>();
    buffer->desc.width = width;
    buffer->desc.height = height;
    buffer->desc.format = format;
    buffer->desc.bindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
    buffer->texel = 4;
    buffer->uniform = true;
    try {
        buffer->texels.assign(size_t(width) * height * 4, 0);
        image_.assign(size_t(width) * height, 0);
    } catch (...) {
        return kOutOfMemory;
    }
    // Swapped in only after both allocations succeeded, so a failure keeps the previous back
    // buffer.
    backBuffer_ = std::move(buffer);
    // The converted image no longer reflects an earlier frame, so the next present has to convert
    // all of it.
    imageUniform_ = false;
    desc_.width = width;
    desc_.height = height;
    if (presenter_) presenter_->resize(width, height);
    return kOk;
}

// There is a single back buffer whatever count was asked for, hence index 0 only.
HResult SwapChain::getBuffer(uint32_t index, Ref<Texture2D>* out) {
    if (index != 0 || !out) return kInvalidArg;
    *out = backBuffer_;
    return kOk;
}

namespace {

// R8G8B8A8 texels to 0xAARRGGBB words.
void toArgb(const uint8_t* src, uint32_t* dst, size_t count) {
    // Example: the bytes 11 22 33 44 (hex, in R G B A order) become the word 0x44112233.
    size_t i = 0;
#if defined(__SSE2__)
    // Alpha and green already sit in the right bytes of a little-endian word and are kept by ag;
    // red and blue have to trade places and are picked by rb.
    const __m128i ag = _mm_set1_epi32(int(0xff00ff00u)), rb = _mm_set1_epi32(0x00ff00ff);
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        // Both shifts together rotate the word by 16 bits: 0x44332211 becomes 0x22114433, and the
        // mask leaves 0x00110033. Joined with the kept 0x44002200 that gives 0x44112233.
        const __m128i swapped = _mm_and_si128(_mm_or_si128(_mm_slli_epi32(p, 16), _mm_srli_epi32(p, 16)), rb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_and_si128(p, ag), swapped));
    }
#endif
    // Handles the last one to three pixels after the vector loop, or the whole row where SSE2 is
    // not available.
    for (; i < count; ++i) {
        const uint8_t* t = src + i * 4;
        dst[i] = uint32_t(t[3]) << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
    }
}

}  // namespace

HResult SwapChain::present(uint32_t, uint32_t) {
    if (!backBuffer_) return kFail;
    const Texture2D& back = *backBuffer_;
    const size_t w = desc_.width;
    const int h = int(desc_.height);
    // Back buffer and image both uniform with the same value outside their
    // drawn rectangles: only the union of the two can differ.
    int x0 = 0, y0 = 0, x1 = int(w), y1 = h;
    // Needs the same background value on both sides; if the clear colour changed since the last
    // present, the full surface is converted.
    if (back.uniform && imageUniform_ && imageValue_ == back.uniformValue) {
        const bool drawn = back.writtenX0 < back.writtenX1 && back.writtenY0 < back.writtenY1;
        const bool was = imageX0_ < imageX1_ && imageY0_ < imageY1_;
        if (!drawn && !was) {
            x0 = x1 = y0 = y1 = 0;
        } else if (!drawn) {
            // Nothing was drawn this time, but the image still shows the last frame's drawing,
            // which must be overwritten with the background.
            x0 = imageX0_, y0 = imageY0_, x1 = imageX1_, y1 = imageY1_;
        } else {
            // Pixels drawn last time and cleared since also differ, so both rectangles count. With
            // (10,10)-(20,20) now and (15,5)-(40,12) before, the area to convert is
            // (10,5)-(40,20).
            x0 = back.writtenX0, y0 = back.writtenY0, x1 = back.writtenX1, y1 = back.writtenY1;
            if (was) {
                x0 = std::min(x0, imageX0_), y0 = std::min(y0, imageY0_);
                x1 = std::max(x1, imageX1_), y1 = std::max(y1, imageY1_);
            }
        }
        // Keeps the copy below inside the two arrays.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, int(w)), y1 = std::min(y1, h);
    }
    for (int y = y0; y < y1 && x0 < x1; ++y)
        toArgb(&back.texels[(size_t(y) * w + size_t(x0)) * 4], &image_[size_t(y) * w + size_t(x0)], size_t(x1 - x0));
    // Remembers what the image now holds for the comparison in the next present, even when no
    // pixel was converted.
    imageUniform_ = back.uniform;
    imageValue_ = back.uniformValue;
    imageX0_ = back.writtenX0, imageY0_ = back.writtenY0, imageX1_ = back.writtenX1, imageY1_ = back.writtenY1;
    // The image is put to the window on each call, also when it did not change. Without a
    // presenter the call succeeds after the conversion.
    if (presenter_ && !presenter_->put(image_.data(), desc_.width, desc_.height)) return kFail;
    return kOk;
}

}  // namespace d3d11

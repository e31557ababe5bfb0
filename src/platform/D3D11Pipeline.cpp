// Software Direct3D 11 stand-in: the immediate context. Draws run at once:
// vertex stage, triangle set-up with culling by winding, then per pixel the
// stencil test and operation, the pixel stage and the blend.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/D3D11.h"

namespace d3d11 {

namespace {

// One pixel is 256 units, so x = 3.5 becomes 896. Integer coordinates keep the coverage tests
// exact.
constexpr int kSubBits = 8;  // sub-pixel precision of the snapped vertices
constexpr int64_t kSub = 1 << kSubBits;

// The reference is the left operand, as in Direct3D: Less passes when the reference is below the
// stored value, not the other way round.
bool compare(Comparison func, uint8_t ref, uint8_t value) {
    switch (func) {
        case Comparison::Never: return false;
        case Comparison::Less: return ref < value;
        case Comparison::Equal: return ref == value;
        case Comparison::LessEqual: return ref <= value;
        case Comparison::Greater: return ref > value;
        case Comparison::NotEqual: return ref != value;
        case Comparison::GreaterEqual: return ref >= value;
        case Comparison::Always: return true;
    }
    return true;
}

// The Sat forms stop at the ends while the plain forms wrap: 255 stays 255 with IncrSat but
// becomes 0 with Incr, and 0 becomes 255 with Decr.
uint8_t stencilOp(StencilOp op, uint8_t value, uint8_t ref) {
    switch (op) {
        case StencilOp::Keep: return value;
        case StencilOp::Zero: return 0;
        case StencilOp::Replace: return ref;
        case StencilOp::IncrSat: return value == 0xff ? value : uint8_t(value + 1);
        case StencilOp::DecrSat: return value == 0 ? value : uint8_t(value - 1);
        case StencilOp::Invert: return uint8_t(~value);
        case StencilOp::Incr: return uint8_t(value + 1);
        case StencilOp::Decr: return uint8_t(value - 1);
    }
    return value;
}

// The supported factors depend on alpha alone, so one number serves all three colour channels, and
// the same function serves the alpha channel.
float factor(Blend blend, float srcA, float dstA) {
    switch (blend) {
        case Blend::Zero: return 0.0f;
        case Blend::One: return 1.0f;
        case Blend::SrcAlpha: return srcA;
        case Blend::InvSrcAlpha: return 1.0f - srcA;
        case Blend::DestAlpha: return dstA;
        case Blend::InvDestAlpha: return 1.0f - dstA;
    }
    return 1.0f;
}

// Clamps, then rounds to nearest by adding a half before truncation: 0.5 gives 127.5 + 0.5 = 128.
// The vector version storeUnorm follows the same steps so both builds agree.
uint8_t toUnorm(float v) {
    v = std::min(std::max(v, 0.0f), 1.0f);
    return uint8_t(v * 255.0f + 0.5f);
}

float fromUnorm(uint8_t v) { return float(v) * (1.0f / 255.0f); }

// Components the format lacks keep the defaults 0, 0, 0, 1, so a two-float position becomes (x, y,
// 0, 1). An unknown format does not touch p, which lets runVertex pass null to get the defaults.
void decode(Format format, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (format) {
        case Format::R32G32_FLOAT: std::memcpy(out, p, 8); break;
        case Format::R32G32B32A32_FLOAT: std::memcpy(out, p, 16); break;
        case Format::R8G8B8A8_UNORM:
            for (int i = 0; i < 4; ++i) out[i] = fromUnorm(p[i]);
            break;
        default: break;
    }
}

// Has to match the number of bytes decode reads for each format, because runVertex uses it for its
// bounds test.
uint32_t formatSize(Format format) {
    switch (format) {
        case Format::R32G32_FLOAT: return 8;
        case Format::R32G32B32A32_FLOAT: return 16;
        case Format::R8G8B8A8_UNORM: return 4;
        default: return 0;
    }
}

// A line through two vertices as an integer function whose sign tells the side. The value grows by
// a for each unit to the right and by b for each unit down.
struct Edge {
    int64_t a, b, c;  // e(x, y) = a * x + b * y + c in sub-pixel units
    int64_t bias;     // 0 for top and left edges, -1 otherwise
};

// Edge from p to q of a triangle with positive area (clockwise on the
// screen, y down). Inside is e > 0; points on the edge count for top and
// left edges only.
Edge makeEdge(int64_t px, int64_t py, int64_t qx, int64_t qy) {
    Edge e;
    // The constant makes e zero at p. For p = (0, 0) and q = (256, 0) this gives a = 0, b = 256, c
    // = 0, so a point 128 units below the edge has e = 32768 and is inside.
    e.a = -(qy - py);
    e.b = qx - px;
    e.c = -(e.a * px + e.b * py);
    const bool top = qy == py && qx > px;
    const bool left = qy < py;
    // Adding -1 turns "greater than zero" into "at least zero", so one test fits all edges. Two
    // triangles sharing an edge run along it in opposite directions and only one of them owns it:
    // a pixel centre on the seam is drawn once, neither missed nor blended twice.
    e.bias = (top || left) ? 0 : -1;
    return e;
}

// n / d for n >= 0, d > 0, both below 2^52 so the quotient through double
// is off by at most one; the correction makes it exact without an integer
// division.
inline int64_t floorDiv(int64_t n, int64_t d) {
    int64_t q = int64_t(double(n) / double(d));
    // Checking by multiplication repairs a quotient that rounding pushed one too high or left one
    // too low.
    if (q * d > n) --q;
    else if ((q + 1) * d <= n) ++q;
    return q;
}

inline int64_t ceilDiv(int64_t n, int64_t d) {
    const int64_t q = floorDiv(n, d);
    // An exact quotient stands, anything else goes up by one: 8 / 2 gives 4, while 7 / 2 has floor
    // 3 and gives 4.
    return q * d == n ? q : q + 1;
}

// Chosen once per triangle in rasterize. The first two assume that all channels are written; a
// partial write mask always goes through General.
enum class BlendMode { Replace, PremultipliedOver, General };

// What a row of pixels needs from the draw.
struct SpanState {
    const ShaderEnv* env = nullptr;
    // May be null when no pixel shader is bound, which prepare permits only if the write mask is
    // zero.
    PixelFn shade = nullptr;
    PixelRunFn run = nullptr;
    const RenderTargetBlendDesc* blend = nullptr;
    uint8_t writeMask = 0;
    bool over = false;  // premultiplied over, with a partial write mask
    const DepthStencilDesc* ds = nullptr;
    const DepthStencilOpDesc* face = nullptr;
    uint8_t ref = 0;
    // Null when the stencil is off; rasterize then picks the row function compiled without the
    // stencil step, so ds and face are not read either.
    uint8_t* stencil = nullptr;
    uint8_t* texels = nullptr;
    // The values at the current pixel. They are changed while a span is shaded, so rasterize sets
    // them anew for each row.
    alignas(16) float varyings[kMaxVaryings];
    alignas(16) float step[kMaxVaryings];
};

#if defined(__SSE2__)
inline __m128 loadUnorm(const uint8_t* d) {
    int word;
    std::memcpy(&word, d, 4);
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zeros twice widens the four bytes to four 32-bit integers, which the
    // conversion to float needs.
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 255.0f));
}

inline void storeUnorm(uint8_t* d, __m128 v) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // Adding a half before the truncating conversion rounds to nearest, as in toUnorm.
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    // Narrows 32 to 16 to 8 bits. The packs saturate, but the values are already within 0 to 255,
    // and the low four bytes hold the pixel.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
    const int word = _mm_cvtsi128_si32(packed);
    std::memcpy(d, &word, 4);
}
#endif

// Writes a shaded colour, all channels.
inline void writeAll(uint8_t* d, const float out[4]) {
#if defined(__SSE2__)
    storeUnorm(d, _mm_loadu_ps(out));
#else
    for (int i = 0; i < 4; ++i) d[i] = toUnorm(out[i]);
#endif
}

// The source colour already contains its alpha, so the result is src + dst * (1 - alpha) in all
// four channels. Half-transparent red (0.5, 0, 0, 0.5) over opaque white gives red 1.0 and green
// 0.5, stored as 255 and 128.
inline void premultipliedOver(uint8_t* d, const float src[4]) {
    if (src[3] == 1.0f) {  // opaque: the destination's weight is zero
        writeAll(d, src);
        return;
    }
#if defined(__SSE2__)
    const __m128 s = _mm_loadu_ps(src);
    storeUnorm(d, _mm_add_ps(s, _mm_mul_ps(loadUnorm(d), _mm_set1_ps(1.0f - src[3]))));
#else
    const float k = 1.0f - src[3];
    float out[4];
    for (int i = 0; i < 4; ++i) out[i] = src[i] + fromUnorm(d[i]) * k;
    writeAll(d, out);
#endif
}

inline void advance(float* varyings, const float* step) {
    for (int i = 0; i < kMaxVaryings; ++i) varyings[i] += step[i];
}

// Stencil, pixel stage and blend for `count` pixels from texel `at`.
template <bool kStencil, BlendMode kMode>
void shadeSpan(SpanState& st, size_t at, int count) {
    float* varyings = st.varyings;
    // Stencil results must be known pixel by pixel before shading, so the run path is limited to
    // draws without stencil and to the two simple blends.
    if (!kStencil && kMode != BlendMode::General && st.run) {
        // Shaded a chunk at a time, then blended.
        constexpr int kChunk = 64;
        // Bounds the stack buffer: a span of 150 pixels is handled as 64, 64 and 22.
        alignas(16) float colours[kChunk * 4];
        uint8_t kept[kChunk];
        while (count > 0) {
            const int n = count < kChunk ? count : kChunk;
            // This loop does not advance the varyings itself; a span longer than one chunk counts
            // on run to leave them at the next pixel to shade.
            st.run(*st.env, varyings, st.step, n, colours, kept);
            for (int k = 0; k < n; ++k, ++at) {
                // A zero entry means the pixel stage discarded the pixel, the counterpart of shade
                // returning false below.
                if (!kept[k]) continue;
                const float* src = colours + 4 * k;
                uint8_t* d = &st.texels[at * 4];
                if (kMode == BlendMode::Replace) {
                    writeAll(d, src);
                } else if (!(src[3] <= 0.0f && src[0] <= 0.0f && src[1] <= 0.0f && src[2] <= 0.0f)) {
                    // Skipping needs colour and alpha all zero. With alpha zero but some colour
                    // left, the blend still adds light to the destination, so such a pixel must go
                    // through.
                    premultipliedOver(d, src);
                }
            }
            count -= n;
        }
        return;
    }
    // Index and varyings advance in the loop header so that each continue below still moves on to
    // the next pixel.
    for (int n = 0; n < count; ++n, ++at, advance(varyings, st.step)) {
        if (kStencil) {
            const DepthStencilDesc& ds = *st.ds;
            uint8_t& s = st.stencil[at];
            // The read mask applies to both sides of the comparison, while the operation below
            // works on the full stored value and reference.
            const bool pass = compare(st.face->stencilFunc, st.ref & ds.stencilReadMask, s & ds.stencilReadMask);
            const uint8_t next = stencilOp(pass ? st.face->stencilPassOp : st.face->stencilFailOp, s, st.ref);
            // Only bits in the write mask change. With 0xF3 stored, mask 0x0F and a new value of
            // 0x01, the result is 0xF1.
            s = uint8_t((s & ~ds.stencilWriteMask) | (next & ds.stencilWriteMask));
            // The stencil has been updated by now, since a failed test has its own operation; only
            // the colour is left alone.
            if (!pass) continue;
        }
        // A stencil-only draw ends here. This test must come before the shade call, because the
        // pixel function may be null in exactly this case.
        if (kMode == BlendMode::General && st.writeMask == 0) continue;
        alignas(16) float src[4];
        if (!st.shade(*st.env, varyings, src)) continue;
        uint8_t* d = &st.texels[at * 4];
        if (kMode == BlendMode::PremultipliedOver) {
            if (src[3] <= 0.0f && src[0] <= 0.0f && src[1] <= 0.0f && src[2] <= 0.0f) continue;
            premultipliedOver(d, src);
        } else if (kMode == BlendMode::Replace) {
            writeAll(d, src);
        } else {
            const RenderTargetBlendDesc* bd = st.blend;
            float out[4];
            if (bd && bd->blendEnable) {
                const float dst[4] = {fromUnorm(d[0]), fromUnorm(d[1]), fromUnorm(d[2]), fromUnorm(d[3])};
                // With the premultiplied blend an all-zero source leaves the destination as it is,
                // so the factor work can be skipped under a partial mask too.
                if (st.over && src[3] <= 0.0f && src[0] <= 0.0f && src[1] <= 0.0f && src[2] <= 0.0f) continue;
                const float fs = factor(bd->srcBlend, src[3], dst[3]), fd = factor(bd->destBlend, src[3], dst[3]);
                const float fsa = factor(bd->srcBlendAlpha, src[3], dst[3]);
                const float fda = factor(bd->destBlendAlpha, src[3], dst[3]);
                for (int i = 0; i < 3; ++i) out[i] = src[i] * fs + dst[i] * fd;
                // Alpha has its own pair of factors, which may differ from those for colour.
                out[3] = src[3] * fsa + dst[3] * fda;
            } else {
                std::memcpy(out, src, sizeof out);
            }
            if (st.writeMask == COLOR_WRITE_ENABLE_ALL) {
                writeAll(d, out);
            } else {
                // Bit i of the mask enables channel i, so a mask of 8 writes alpha only and leaves
                // the other three bytes untouched.
                for (int i = 0; i < 4; ++i)
                    if (st.writeMask & (1u << i)) d[i] = toUnorm(out[i]);
            }
        }
    }
}

}  // namespace

void DeviceContext::setVertexBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers,
                                     const uint32_t* strides, const uint32_t* offsets) {
    // Only slots 0 and 1 exist; a range that reaches further is cut off silently.
    for (uint32_t i = 0; i < count && startSlot + i < 2; ++i) {
        VertexBinding& b = vertexBuffers_[startSlot + i];
        // A null array unbinds the slots, and runVertex then supplies default attributes for them.
        b.buffer = buffers ? buffers[i] : nullptr;
        b.stride = strides ? strides[i] : 0;
        b.offset = offsets ? offsets[i] : 0;
    }
}

void DeviceContext::setIndexBuffer(const Ref<Buffer>& buffer, Format format, uint32_t offset) {
    // Only 32-bit indices are read. Any other format unbinds the buffer, after which drawIndexed
    // draws nothing.
    indexBuffer_ = format == Format::R32_UINT ? buffer : nullptr;
    indexOffset_ = offset;
}

void DeviceContext::vsSetConstantBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers) {
    for (uint32_t i = 0; i < count && startSlot + i < 2; ++i) vsConstants_[startSlot + i] = buffers ? buffers[i] : nullptr;
}

void DeviceContext::psSetConstantBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers) {
    for (uint32_t i = 0; i < count && startSlot + i < 2; ++i) psConstants_[startSlot + i] = buffers ? buffers[i] : nullptr;
}

void DeviceContext::psSetShaderResources(uint32_t startSlot, uint32_t count, const Ref<ShaderResourceView>* views) {
    // The pixel stage sees a single texture, so only slot 0 is kept. A call that starts at a
    // higher slot changes nothing.
    if (startSlot == 0 && count > 0) psView_ = views ? views[0] : nullptr;
}

void DeviceContext::psSetSamplers(uint32_t startSlot, uint32_t count, const Ref<SamplerState>* samplers) {
    if (startSlot == 0 && count > 0) psSampler_ = samplers ? samplers[0] : nullptr;
}

void DeviceContext::rsSetViewports(uint32_t count, const Viewport* viewports) {
    if (count > 0 && viewports) viewport_ = viewports[0];
}

void DeviceContext::omSetRenderTargets(uint32_t count, const Ref<RenderTargetView>* views,
                                       const Ref<DepthStencilView>& depth) {
    // Only the first target is drawn to. The reference is kept, so target and depth view stay
    // alive until others are set.
    target_ = count > 0 && views ? views[0] : nullptr;
    depth_ = depth;
}

// The constant blend factor and the sample mask are accepted but have no effect.
void DeviceContext::omSetBlendState(const Ref<BlendState>& state, const float*, uint32_t) { blend_ = state; }

void DeviceContext::omSetDepthStencilState(const Ref<DepthStencilState>& state, uint32_t stencilRef) {
    depthStencil_ = state;
    // The stencil is eight bits wide, so only the low byte of the reference counts: 0x1FF acts as
    // 0xFF.
    stencilRef_ = uint8_t(stencilRef);
}

// Sets the whole texture to one value and restarts the tracking that present also relies on: a
// uniform value plus the rectangle written since.
void Texture2D::fill(uint32_t value) {
    const size_t w = desc.width;
    int x0 = 0, y0 = 0, x1 = int(desc.width), y1 = int(desc.height);
    // If the background already has this value, only the written rectangle can differ. Clearing a
    // 1000 x 1000 target to the same colour after drawing into a 100 x 50 area touches 5000 texels
    // instead of a million.
    if (uniform && uniformValue == value) {
        // An empty rectangle means that nothing was written since the last fill.
        if (writtenX0 >= writtenX1 || writtenY0 >= writtenY1) return;
        x0 = writtenX0, y0 = writtenY0, x1 = writtenX1, y1 = writtenY1;
    }
    for (int y = y0; y < y1; ++y) {
        if (texel == 4) {
            uint32_t* p = reinterpret_cast<uint32_t*>(texels.data()) + size_t(y) * w;
            std::fill(p + x0, p + x1, value);
        } else {
            uint8_t* p = texels.data() + size_t(y) * w;
            std::memset(p + x0, int(value & 0xff), size_t(x1 - x0));
        }
    }
    uniform = true;
    uniformValue = value;
    // Draws from here on mark what they touch, starting from an empty rectangle.
    writtenX0 = writtenY0 = writtenX1 = writtenY1 = 0;
}

void DeviceContext::clearRenderTargetView(const Ref<RenderTargetView>& view, const float color[4]) {
    if (!view || !view->texture) return;
    uint8_t texel[4] = {toUnorm(color[0]), toUnorm(color[1]), toUnorm(color[2]), toUnorm(color[3])};
    uint32_t word;
    // Copying the bytes keeps R, G, B, A in memory order, so fill can store whole words whatever
    // the byte order of the machine.
    std::memcpy(&word, texel, 4);
    view->texture->fill(word);
}

void DeviceContext::clearDepthStencilView(const Ref<DepthStencilView>& view, uint32_t flags, float, uint8_t stencil) {
    // Only stencil bytes are stored, so a clear of depth alone does nothing and the depth value is
    // ignored.
    if (!view || !view->texture || !(flags & CLEAR_STENCIL)) return;
    view->texture->fill(stencil);
}

HResult DeviceContext::map(const Ref<Resource>& resource, uint32_t subresource, MapType, uint32_t,
                           MappedSubresource* out) {
    // There is only one stored level, subresource 0. A null resource fails both casts below and
    // ends as an invalid argument.
    if (!out || subresource != 0) return kInvalidArg;
    if (auto* buffer = dynamic_cast<Buffer*>(resource.get())) {
        if (buffer->desc.usage != Usage::Dynamic || !(buffer->desc.cpuAccessFlags & CPU_ACCESS_WRITE))
            return kInvalidArg;
        // Hands out the storage itself. The map type is ignored, so old contents remain visible
        // even if the caller asked to discard them.
        out->data = buffer->bytes.data();
        out->rowPitch = buffer->desc.byteWidth;
        out->depthPitch = buffer->desc.byteWidth;
        return kOk;
    }
    if (auto* texture = dynamic_cast<Texture2D*>(resource.get())) {
        if (texture->desc.usage != Usage::Dynamic) return kInvalidArg;
        // Writes through the pointer are not tracked, so the texture can no longer be taken as
        // uniform; the next fill or present then covers all of it.
        texture->uniform = false;
        out->data = texture->texels.data();
        out->rowPitch = texture->desc.width * texture->texel;
        out->depthPitch = uint32_t(texture->texels.size());
        return kOk;
    }
    return kInvalidArg;
}

// Writes went straight to the resource's memory, so there is nothing to copy back.
void DeviceContext::unmap(const Ref<Resource>&, uint32_t) {}

void DeviceContext::updateSubresource(const Ref<Resource>& resource, uint32_t subresource, const Box* box,
                                      const void* data, uint32_t rowPitch, uint32_t) {
    if (!data || subresource != 0) return;
    if (auto* buffer = dynamic_cast<Buffer*>(resource.get())) {
        // Dynamic resources are written through map; updates to them are ignored, as for textures
        // below.
        if (buffer->desc.usage == Usage::Dynamic) return;
        uint32_t left = box ? box->left : 0, right = box ? box->right : buffer->desc.byteWidth;
        // For buffers the box counts bytes. With 256 bytes and a box from 16 to 400, right becomes
        // 256 and 240 bytes are copied.
        right = std::min(right, buffer->desc.byteWidth);
        if (left < right) std::memcpy(&buffer->bytes[left], data, right - left);
        return;
    }
    auto* texture = dynamic_cast<Texture2D*>(resource.get());
    if (!texture || texture->desc.usage == Usage::Dynamic) return;
    const uint32_t w = texture->desc.width, h = texture->desc.height, texel = texture->texel;
    const uint32_t left = box ? box->left : 0, top = box ? box->top : 0;
    // Right and bottom are exclusive and cut to the texture. Left and top are not clamped; if they
    // lie outside, the box is empty and the next test returns.
    const uint32_t right = std::min(box ? box->right : w, w), bottom = std::min(box ? box->bottom : h, h);
    if (left >= right || top >= bottom) return;
    const size_t row = size_t(right - left) * texel;
    texture->uniform = false;
    // The data begins at the box's corner, not the texture's, so source rows count from top. The
    // row pitch is used as given, which means that zero repeats the first row.
    for (uint32_t y = top; y < bottom; ++y)
        std::memcpy(&texture->texels[(size_t(y) * w + left) * texel],
                    static_cast<const uint8_t*>(data) + size_t(y - top) * rowPitch, row);
}

void DeviceContext::copyResource(const Ref<Resource>& dst, const Ref<Resource>& src) {
    auto* d = dynamic_cast<Texture2D*>(dst.get());
    auto* s = dynamic_cast<Texture2D*>(src.get());
    // Textures must agree in size and format and be two different objects, as memcpy does not
    // allow overlap. A pair that fits neither here nor as buffers below is left unchanged without
    // an error.
    if (d && s && d != s && d->desc.width == s->desc.width && d->desc.height == s->desc.height &&
        d->desc.format == s->desc.format) {
        std::memcpy(d->texels.data(), s->texels.data(), d->texels.size());
        d->uniform = false;
        return;
    }
    auto* db = dynamic_cast<Buffer*>(dst.get());
    auto* sb = dynamic_cast<Buffer*>(src.get());
    if (db && sb && db != sb && db->bytes.size() == sb->bytes.size())
        std::memcpy(db->bytes.data(), sb->bytes.data(), db->bytes.size());
}

// ---------------------------------------------------------------------------
// Drawing

// Stands in for an unbound constant buffer: reads as zeros.
alignas(16) static const uint8_t kZeroConstants[512] = {};

// A buffer smaller than what the stage reads is treated as unbound.
static const uint8_t* constantsOf(const Ref<Buffer>& buffer, uint32_t needed) {
    return buffer && buffer->bytes.size() >= needed ? buffer->bytes.data() : kZeroConstants;
}

// Checks that a draw can run and fills the environment for the vertex stage. False makes the draw
// do nothing, without reporting it.
bool DeviceContext::prepare(ShaderEnv& env) {
    if (!vs_ || !target_ || !target_->texture || topology_ == Topology::Undefined) return false;
    // A pixel shader may be missing only if the blend state masks out all colour, as in a pass
    // that only writes the stencil.
    if (!ps_ && !(blend_ && blend_->desc.renderTarget[0].renderTargetWriteMask == 0)) return false;
    // Slot 0 holds the vertex constants for now; drawVertices replaces them in a copy before the
    // pixel stage runs.
    env.constants[0] = constantsOf(vsConstants_[0], vs_->constantBytes);
    env.constants[1] = kZeroConstants;
    env.texture = psView_ ? psView_->texture.get() : nullptr;
    env.sampler = psSampler_ ? &psSampler_->desc : nullptr;
    return true;
}

void DeviceContext::runVertex(const ShaderEnv& env, uint32_t index, VertexOut& out) {
    VertexIn in;
    // Attributes without a layout element read as zeros, so a stage can also work from vertexId
    // alone.
    std::memset(&in, 0, sizeof in);
    in.vertexId = index;
    const uint32_t elements = layout_ ? uint32_t(layout_->elements.size()) : 0;
    for (uint32_t i = 0; i < elements && i < 2; ++i) {
        const InputElementDesc& e = layout_->elements[i];
        const VertexBinding& b = vertexBuffers_[e.inputSlot];
        // Computed in size_t before the bounds test. With offset 16, index 3, stride 20 and
        // element offset 8 the attribute starts at byte 84.
        const size_t at = size_t(b.offset) + size_t(index) * b.stride + e.alignedByteOffset;
        if (!b.buffer || at + formatSize(e.format) > b.buffer->bytes.size()) {
            // A missing buffer or a vertex beyond its end gives 0, 0, 0, 1 instead of reading
            // outside the storage.
            decode(Format::Unknown, nullptr, in.attr[i]);
            continue;
        }
        decode(e.format, &b.buffer->bytes[at], in.attr[i]);
    }
    // Outputs the stage does not write are zero and not left over from an earlier draw, since the
    // vertex array is reused.
    std::memset(&out, 0, sizeof out);
    vs_->fn(env, in, out);
}

void DeviceContext::draw(uint32_t vertexCount, uint32_t startVertex) {
    ShaderEnv env;
    if (!prepare(env)) return;
    drawVertices(env, vertexCount, nullptr, startVertex, 0);
}

void DeviceContext::drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    ShaderEnv env;
    if (!indexBuffer_ || !prepare(env)) return;
    // The offset is in bytes and the start in indices, so an offset of 64 with start 6 begins at
    // index 22.
    const size_t first = indexOffset_ / 4 + size_t(startIndex);
    // If the range runs past the buffer, the whole draw is dropped, not just its tail.
    if (first + indexCount > indexBuffer_->bytes.size() / 4) return;
    const uint32_t* indices = reinterpret_cast<const uint32_t*>(indexBuffer_->bytes.data()) + first;
    drawVertices(env, indexCount, indices, 0, baseVertex);
}

void DeviceContext::drawVertices(const ShaderEnv& env, uint32_t count, const uint32_t* indices, uint32_t first,
                                 int32_t base) {
    if (count < 3) return;
    // This scratch array grows to the largest draw so far and is then reused, which avoids an
    // allocation per draw.
    if (transformed_.size() < count) transformed_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The base is added in 64 bits so that it can be negative: index 5 with base -2 fetches
        // vertex 3. Repeated indices are transformed again each time.
        const uint32_t index = indices ? uint32_t(int64_t(indices[i]) + base) : first + i;
        runVertex(env, index, transformed_[i]);
    }
    // The vertex pass is finished, so the pixel stage gets its own copy with its own constants in
    // slot 0.
    ShaderEnv pixelEnv = env;
    pixelEnv.constants[0] = constantsOf(psConstants_[0], ps_ ? ps_->constantBytes : 0);
    if (topology_ == Topology::TriangleList) {
        // Vertices left over after the last full triangle are ignored: eight vertices make two
        // triangles.
        for (uint32_t i = 0; i + 2 < count; i += 3)
            rasterize(pixelEnv, transformed_[i], transformed_[i + 1], transformed_[i + 2]);
    } else if (topology_ == Topology::TriangleStrip) {
        for (uint32_t i = 0; i + 2 < count; ++i) {
            // Each strip triangle turns the other way from the one before. Swapping the first two
            // vertices of the odd ones restores a common winding for culling: vertices 0 to 3 give
            // (0, 1, 2) and (2, 1, 3).
            if (i & 1)
                rasterize(pixelEnv, transformed_[i + 1], transformed_[i], transformed_[i + 2]);
            else
                rasterize(pixelEnv, transformed_[i], transformed_[i + 1], transformed_[i + 2]);
        }
    }
}

void DeviceContext::rasterize(const ShaderEnv& env, const VertexOut& v0, const VertexOut& v1, const VertexOut& v2) {
    Texture2D& target = *target_->texture;
    const int width = int(target.desc.width), height = int(target.desc.height);
    const float sx = viewport_.width * 0.5f, sy = viewport_.height * 0.5f;
    auto toScreen = [&](const VertexOut& v, int64_t& x, int64_t& y) {
        // Maps -1 to 1 onto the viewport, with y flipped because rows count downwards. In an 800 x
        // 600 viewport at the origin, (-1, 1) lands on (0, 0) and (0, 0) on (400, 300).
        const float fx = (v.x + 1.0f) * sx + viewport_.topLeftX, fy = (1.0f - v.y) * sy + viewport_.topLeftY;
        // Far outside: clamp well beyond the target so products stay in range.
        const float limit = 65536.0f;
        // The limit bounds a coordinate to 2^24 units, a difference to 2^25 and a sum of two
        // products to 2^51, below the 2^52 that floorDiv allows. NaN and infinity become 0.
        x = int64_t(std::lround(std::clamp(std::isfinite(fx) ? fx : 0.0f, -limit, limit) * float(kSub)));
        y = int64_t(std::lround(std::clamp(std::isfinite(fy) ? fy : 0.0f, -limit, limit) * float(kSub)));
    };
    int64_t x0, y0, x1, y1, x2, y2;
    toScreen(v0, x0, y0);
    toScreen(v1, x1, y1);
    toScreen(v2, x2, y2);
    // Twice the signed area in squared sub-pixel units. (0, 0), (256, 0), (0, 256) gives 65536;
    // with the last two swapped it is negative.
    int64_t area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    // Points and lines cover nothing, and a zero area would break the division for invArea.
    if (area == 0) return;
    // Positive area: clockwise on the screen.
    const RasterizerDesc* rd = raster_ ? &raster_->desc : nullptr;
    const bool clockwise = area > 0;
    const bool front = rd && rd->frontCounterClockwise ? !clockwise : clockwise;
    // Without a rasterizer state the Direct3D defaults apply: clockwise triangles are front faces
    // and back faces are culled.
    const CullMode cull = rd ? rd->cullMode : CullMode::Back;
    if ((cull == CullMode::Back && !front) || (cull == CullMode::Front && front)) return;
    const VertexOut* a = &v0;
    const VertexOut* b = &v1;
    const VertexOut* c = &v2;
    // The edge code needs a positive area. The vertex pointers are swapped along with the
    // coordinates so that varyings stay with their corners; front was decided before and still
    // describes the submitted winding.
    if (!clockwise) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(b, c);
        area = -area;
    }
    // Each edge lies opposite its vertex: its value equals the area at that vertex and falls to
    // zero along the edge, so value divided by area is the vertex's weight.
    const Edge e0 = makeEdge(x1, y1, x2, y2);  // weight of a
    const Edge e1 = makeEdge(x2, y2, x0, y0);  // weight of b
    const Edge e2 = makeEdge(x0, y0, x1, y1);  // weight of c

    const float vpLeft = std::max(0.0f, viewport_.topLeftX), vpTop = std::max(0.0f, viewport_.topLeftY);
    const int clipX0 = int(vpLeft), clipY0 = int(vpTop);
    // Exclusive and rounded up, so a viewport from 10.5 with width 100 ends before pixel 111.
    const int clipX1 = std::min(width, int(std::ceil(viewport_.topLeftX + viewport_.width)));
    const int clipY1 = std::min(height, int(std::ceil(viewport_.topLeftY + viewport_.height)));
    // The right shift rounds towards minus infinity, so a vertex just left of the target is in
    // pixel -1 and not in pixel 0.
    const int minX = std::max(clipX0, int((std::min({x0, x1, x2}) >> kSubBits)));
    const int maxX = std::min(clipX1 - 1, int((std::max({x0, x1, x2}) >> kSubBits)));
    const int minY = std::max(clipY0, int((std::min({y0, y1, y2}) >> kSubBits)));
    const int maxY = std::min(clipY1 - 1, int((std::max({y0, y1, y2}) >> kSubBits)));
    if (minX > maxX || minY > maxY) return;

    // Varyings: value = a + wb * (b - a) + wc * (c - a), weights from e1, e2.
    const int nv = vs_->varyings;
    float base[kMaxVaryings], db[kMaxVaryings], dc[kMaxVaryings];
    for (int i = 0; i < nv; ++i) {
        base[i] = a->v[i];
        db[i] = b->v[i] - a->v[i];
        dc[i] = c->v[i] - a->v[i];
    }
    // Areas can need up to 51 bits, which a double holds exactly and a float does not.
    const double invArea = 1.0 / double(area);

    const DepthStencilDesc* ds = depthStencil_ ? &depthStencil_->desc : nullptr;
    uint8_t* stencil = nullptr;
    // Stencil and colour are addressed with the same texel index, so the stencil is used only if
    // both textures have the same size.
    if (ds && ds->stencilEnable && depth_ && depth_->texture && depth_->texture->desc.width == target.desc.width &&
        depth_->texture->desc.height == target.desc.height)
        stencil = depth_->texture->texels.data();
    const DepthStencilOpDesc* face = ds ? (front ? &ds->frontFace : &ds->backFace) : nullptr;
    const RenderTargetBlendDesc* bd = blend_ ? &blend_->desc.renderTarget[0] : nullptr;
    // No blend state means no blending and all channels written.
    const uint8_t writeMask = bd ? bd->renderTargetWriteMask : uint8_t(COLOR_WRITE_ENABLE_ALL);
    const bool blending = bd && bd->blendEnable;
    const uint8_t ref = stencilRef_;
    // The clipped bounding box is marked, not the exact coverage. Too large a rectangle only costs
    // some work in fill and present, while a missed pixel would be left stale.
    if (stencil) depth_->texture->markWritten(minX, minY, maxX + 1, maxY + 1);
    if (writeMask != 0) target.markWritten(minX, minY, maxX + 1, maxY + 1);

    // The blend the overlay uses everywhere (premultiplied over) and plain
    // replacement get their own paths.
    BlendMode mode = BlendMode::General;
    if (!blending) {
        mode = BlendMode::Replace;
    } else if (bd->srcBlend == Blend::One && bd->destBlend == Blend::InvSrcAlpha && bd->srcBlendAlpha == Blend::One &&
               bd->destBlendAlpha == Blend::InvSrcAlpha) {
        mode = BlendMode::PremultipliedOver;
    }
    SpanState span;
    span.env = &env;
    span.shade = ps_ ? ps_->fn : nullptr;
    span.run = ps_ ? ps_->run : nullptr;
    span.blend = bd;
    span.writeMask = writeMask;
    span.ds = ds;
    span.face = face;
    span.ref = ref;
    span.stencil = stencil;
    span.texels = target.texels.data();
    // Must be set before the next line may turn the mode into General; that path uses the flag to
    // skip source pixels that change nothing.
    span.over = mode == BlendMode::PremultipliedOver;
    if (writeMask != COLOR_WRITE_ENABLE_ALL) mode = BlendMode::General;
    void (*row)(SpanState&, size_t, int) = nullptr;
    // Picking the specialised function here keeps mode and stencil tests out of the per-pixel
    // loops.
    switch (mode) {
        case BlendMode::Replace:
            row = stencil ? &shadeSpan<true, BlendMode::Replace> : &shadeSpan<false, BlendMode::Replace>;
            break;
        case BlendMode::PremultipliedOver:
            row = stencil ? &shadeSpan<true, BlendMode::PremultipliedOver>
                          : &shadeSpan<false, BlendMode::PremultipliedOver>;
            break;
        case BlendMode::General:
            row = stencil ? &shadeSpan<true, BlendMode::General> : &shadeSpan<false, BlendMode::General>;
            break;
    }

    // Pixels a stage leaves transparent change nothing under premultiplied
    // over without stencil: rows may be narrowed to what can show.
    const SpanBoundsFn bounds = mode == BlendMode::PremultipliedOver && !stencil && ps_ ? ps_->bounds : nullptr;

    // Barycentric weights step by constant amounts along a row. Unused
    // varyings stay zero so the per-pixel step is one fixed-width add.
    const float dwbx = float(double(e1.a * kSub) * invArea), dwcx = float(double(e2.a * kSub) * invArea);
    // For corners (0, 0), (2560, 0), (0, 2560) the area is 6553600 and e1.a is 2560, so the weight
    // of b grows by 2560 * 256 / 6553600 = 0.1 a pixel: a varying going from 0 at a to 1 at b
    // reaches it after ten pixels.
    for (int i = 0; i < kMaxVaryings; ++i) span.step[i] = i < nv ? dwbx * db[i] + dwcx * dc[i] : 0.0f;

    for (int py = minY; py <= maxY; ++py) {
        // Coverage is sampled at pixel centres: row 2 is tested at 2 * 256 + 128 = 640.
        const int64_t cy = int64_t(py) * kSub + kSub / 2;
        const int64_t cx0 = int64_t(minX) * kSub + kSub / 2;
        // With the bias included, a pixel is covered when all three values are at least zero.
        int64_t w0 = e0.a * cx0 + e0.b * cy + e0.c + e0.bias;
        int64_t w1 = e1.a * cx0 + e1.b * cy + e1.c + e1.bias;
        int64_t w2 = e2.a * cx0 + e2.b * cy + e2.c + e2.bias;
        const int64_t s0 = e0.a * kSub, s1 = e1.a * kSub, s2 = e2.a * kSub;
        // The row's covered span, from each edge's value and step.
        int64_t first = 0, last = int64_t(maxX - minX);
        const int64_t w[3] = {w0, w1, w2}, step[3] = {s0, s1, s2};
        // Solves w + n * step >= 0 for each edge and intersects the ranges, so no pixel has to be
        // tested by itself. With w = -300 and step 256 the first covered n is 2 (value 212); with
        // w = 600 and step -256 the last is 2 (value 88).
        for (int i = 0; i < 3 && first <= last; ++i) {
            if (step[i] > 0) {
                if (w[i] < 0) first = std::max(first, ceilDiv(-w[i], step[i]));
            } else if (step[i] < 0) {
                // Outside at the start and moving further away: the row has no covered pixel. The
                // range is made empty, which also ends the loop.
                if (w[i] < 0) first = last + 1;
                else last = std::min(last, floorDiv(w[i], -step[i]));
            } else if (w[i] < 0) {
                // A horizontal edge does not change along the row, so it accepts or rejects the
                // row as a whole.
                first = last + 1;
            }
        }
        if (first > last) continue;
        const int px = minX + int(first);
        w1 += first * s1;
        w2 += first * s2;
        // The bias served the coverage decision only and is taken out again, so that it does not
        // shift the interpolated values.
        const float wb0 = float(double(w1 - e1.bias) * invArea), wc0 = float(double(w2 - e2.bias) * invArea);
        // Computed afresh from the integer weights for each row, so rounding errors from the
        // per-pixel additions do not carry over to the next row.
        for (int i = 0; i < kMaxVaryings; ++i) span.varyings[i] = i < nv ? base[i] + wb0 * db[i] + wc0 * dc[i] : 0.0f;
        // The span includes both ends: first 2 and last 5 make four pixels.
        int skip = 0, count = int(last - first) + 1;
        if (bounds) {
            // Adjusts skip and count by reference: skip pixels are passed over at the left and
            // count are then shaded. A count of zero or less means that nothing in the row can
            // show.
            bounds(env, span.varyings, span.step, skip, count);
            if (count <= 0) continue;
            // Stepped one pixel at a time, as the shaded pixels would be.
            for (int k = 0; k < skip; ++k) advance(span.varyings, span.step);
        }
        row(span, size_t(py) * size_t(width) + size_t(px + skip), count);
    }
}

}  // namespace d3d11

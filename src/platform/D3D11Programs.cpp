// Built-in shader programs of the software Direct3D 11 stand-in, the
// compiler that hands them out, and texture sampling.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/D3D11Programs.h"

namespace d3d11 {

// Turns program names into runnable C++ shader stages. compile() matches the source's first line,
// entry point, profile and macros against kStages and returns a small blob holding a marker and a
// row index, which decodeStage() maps back to the row. The row's function pointers do the drawing
// work: a vertex function fills varyings that the pixel function of the same program reads by the
// same indices, run<> steps them along a row, and for text textBounds() can narrow the row first.
// Constants are read raw from env.constants[0], so the byte offsets used here must match what the
// buffers hold.
const char* const kProgramOverlayQuad = "program overlay_quad";
const char* const kProgramSdfText = "program sdf_text";
const char* const kProgramVector = "program vector";

// ---------------------------------------------------------------------------
// Sampling

namespace {

// Maps a stored byte to its 0..1 value, so 0 gives 0.0, 51 gives 0.2 and 255 gives exactly 1.0.
// Looking it up spares a division per channel in the sampling loops.
struct UnormTable {
    float v[256];
    UnormTable() {
        for (int i = 0; i < 256; ++i) v[i] = float(i) / 255.0f;
    }
};
const UnormTable unorm;

// Brings a texel index into [0, size). The size must be positive, which sample() ensures by
// rejecting empty textures before it gets here.
int address(int i, int size, AddressMode mode) {
    if (mode == AddressMode::Wrap) {
        i %= size;
        // In C++ the remainder keeps the sign of the dividend: with size 4, index -1 leaves -1
        // here and becomes 3, the last texel.
        return i < 0 ? i + size : i;
    }
    return std::clamp(i, 0, size - 1);
}

void fetch(const Texture2D& t, int x, int y, float out[4]) {
    // Rows are tightly packed, with no padding between them, and x and y must already be in range
    // because nothing is checked here.
    const uint8_t* p = &t.texels[(size_t(y) * t.desc.width + size_t(x)) * t.texel];
    if (t.texel == 4) {
        out[0] = unorm.v[p[0]];
        out[1] = unorm.v[p[1]];
        out[2] = unorm.v[p[2]];
        out[3] = unorm.v[p[3]];
    } else {
        // A texture that doesn't have four bytes per texel yields its first byte as red, with
        // green and blue 0 and alpha 1.
        out[0] = unorm.v[p[0]];
        out[1] = 0.0f;
        out[2] = 0.0f;
        out[3] = 1.0f;
    }
}

}  // namespace

void sample(const Texture2D& t, const SamplerDesc& s, float u, float v, float out[4]) {
    const int w = int(t.desc.width), h = int(t.desc.height);
    // NaN and infinity must be caught before the clamp and the integer conversions below, since
    // converting such a float to int is undefined.
    if (w == 0 || h == 0 || !std::isfinite(u) || !std::isfinite(v)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // Keep coordinates in a range where the integer conversion is exact.
    u = std::clamp(u, -4096.0f, 4096.0f);
    v = std::clamp(v, -4096.0f, 4096.0f);
    if (s.filter == Filter::MinMagMipPoint) {
        fetch(t, address(int(std::floor(u * float(w))), w, s.addressU),
              address(int(std::floor(v * float(h))), h, s.addressV), out);
        return;
    }
    // Texel centres sit at half-integers, hence the 0.5 shift. With w = 4, u = 0.375 gives fx =
    // 1.0, which is texel 1 unblended, while u = 0.5 gives 1.5, an even mix of texels 1 and 2.
    const float fx = u * float(w) - 0.5f, fy = v * float(h) - 0.5f;
    // Rounding has to go down, not towards zero: at u = 0 fx is -0.5, so x0 is -1 with weight 0.5.
    // Wrap then blends the last column with the first, and clamping reads column 0 twice.
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    const int x0 = int(x0f), y0 = int(y0f);
    int xa, xb, ya, yb;
    if (x0 >= 0 && x0 + 1 < w && y0 >= 0 && y0 + 1 < h) {
        // All four taps inside: no addressing needed (the common case).
        xa = x0;
        xb = x0 + 1;
        ya = y0;
        yb = y0 + 1;
    } else {
        xa = address(x0, w, s.addressU);
        xb = address(x0 + 1, w, s.addressU);
        ya = address(y0, h, s.addressV);
        yb = address(y0 + 1, h, s.addressV);
    }
    // One-channel textures blend a single value here in place of four; the result matches fetch(),
    // with 0, 0, 1 in the other channels.
    if (t.texel == 1) {
        const uint8_t* row0 = &t.texels[size_t(ya) * size_t(w)];
        const uint8_t* row1 = &t.texels[size_t(yb) * size_t(w)];
        const float top = unorm.v[row0[xa]] + (unorm.v[row0[xb]] - unorm.v[row0[xa]]) * ax;
        const float bottom = unorm.v[row1[xa]] + (unorm.v[row1[xb]] - unorm.v[row1[xa]]) * ax;
        out[0] = top + (bottom - top) * ay;
        out[1] = 0.0f;
        out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    float c00[4], c10[4], c01[4], c11[4];
    fetch(t, xa, ya, c00);
    fetch(t, xb, ya, c10);
    fetch(t, xa, yb, c01);
    fetch(t, xb, yb, c11);
    for (int i = 0; i < 4; ++i) {
        const float top = c00[i] + (c10[i] - c00[i]) * ax;
        const float bottom = c01[i] + (c11[i] - c01[i]) * ax;
        out[i] = top + (bottom - top) * ay;
    }
}

// ---------------------------------------------------------------------------
// Programs

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Cubic ramp from 0 at e0 to 1 at e1, flat at both ends. The edges must differ, or the division
// has no usable result.
float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Coverage of a distance field edge at e: 0 up to e - w, 0.5 at e itself and 1 from e + w on.
// Larger distances are therefore inside the shape.
float contour(float d, float e, float w) { return clamp01(smoothstep(e - w, e + w, d)); }

// The offset counts bytes, not floats, and neither the slot nor the offset is checked against the
// buffer.
const float* floats(const ShaderEnv& env, int slot, size_t offset) {
    return reinterpret_cast<const float*>(env.constants[slot] + offset);
}

void texel(const ShaderEnv& env, float u, float v, float out[4]) {
    if (env.texture && env.sampler && !env.texture->texels.empty()) {
        sample(*env.texture, *env.sampler, u, v, out);
    } else {
        // An unbound texture or sampler, or a texture without data, reads as transparent black, so
        // a draw with missing bindings still has defined output.
        out[0] = out[1] = out[2] = out[3] = 0.0f;
    }
}

// The red channel of a one-channel texture, bilinear, taps inside the
// texture read directly; anything else goes through sample().
inline float redChannel(const ShaderEnv& env, float u, float v) {
    const Texture2D* t = env.texture;
    if (t && env.sampler && t->texel == 1 && env.sampler->filter == Filter::MinMagMipLinear && !t->texels.empty()) {
        const int w = int(t->desc.width), h = int(t->desc.height);
        const float fx = u * float(w) - 0.5f, fy = v * float(h) - 0.5f;
        // The strict upper bounds keep x0 + 1 and y0 + 1 inside the texture, so p[1], p[w] and p[w
        // + 1] are valid. A NaN coordinate fails these comparisons and falls through to sample(),
        // which returns 0.
        if (fx >= 0.0f && fy >= 0.0f && fx < float(w - 1) && fy < float(h - 1)) {
            // Truncation equals floor here because both values are known to be non-negative.
            const int x0 = int(fx), y0 = int(fy);
            const float ax = fx - float(x0), ay = fy - float(y0);
            const uint8_t* p = &t->texels[size_t(y0) * size_t(w) + size_t(x0)];
            const float a = unorm.v[p[0]], b = unorm.v[p[1]], c = unorm.v[p[w]], d = unorm.v[p[w + 1]];
            const float top = a + (b - a) * ax, bottom = c + (d - c) * ax;
            return top + (bottom - top) * ay;
        }
    }
    float out[4];
    texel(env, u, v, out);
    return out[0];
}

// Overlay quad: one triangle covering the viewport, texture growing downwards.
void quadVertex(const ShaderEnv&, const VertexIn& in, VertexOut& out) {
    // Vertex ids 0, 1 and 2 give (u, v) = (0, 0), (2, 0) and (0, 2), hence corners (-1, 1), (3, 1)
    // and (-1, -3). The part inside the viewport spans 0..1 in both coordinates, and no vertex
    // buffer is needed.
    const float u = float((in.vertexId << 1) & 2), v = float(in.vertexId & 2);
    out.v[0] = u;
    out.v[1] = v;
    out.x = u * 2.0f - 1.0f;
    out.y = v * -2.0f + 1.0f;
}

bool quadPixel(const ShaderEnv& env, const float* in, float out[4]) {
    texel(env, in[0], in[1], out);
    return true;
}

// SDF text. Constants: params (1/w, 1/h, outer edge, outline width) and
// params2 (outline intensity, outline opacity or 0 to take the intensity,
// outline grey, 0). Varyings: colour, u, v.
void textVertex(const ShaderEnv& env, const VertexIn& in, VertexOut& out) {
    const float* params = floats(env, 0, 0);
    // Pixels to clip space: with a width of 800, params[0] is 1/800 and x = 400 lands at 0. The y
    // axis is flipped because pixel rows count downwards.
    out.x = 2.0f * in.attr[0][0] * params[0] - 1.0f;
    out.y = 1.0f - 2.0f * in.attr[0][1] * params[1];
    std::memcpy(out.v, in.attr[1], 4 * sizeof(float));
    // The first attribute carries position in its first two floats and texture coordinates in the
    // last two. Slots 4 and 5 are what textPixel() and textBounds() read, so the three must change
    // together.
    out.v[4] = in.attr[0][2];
    out.v[5] = in.attr[0][3];
}

// Half the width of the soft edge in distance units, as contour() ramps from e - w to e + w. The
// text cutoff depends on it too, so early rejection follows any change.
constexpr float kTextRamp = 1.0f / 36.0f;

// A distance at or below this shows nothing: below both edges' ramps.
template <bool kOutline>
float textCutoff(const float* params) {
    // With an outer edge of 0.5 and no outline this is about 0.472; an outline width of 0.2 lowers
    // it to about 0.272.
    return params[2] - (kOutline ? params[3] : 0.0f) - kTextRamp;
}

template <bool kOutline>
bool textPixel(const ShaderEnv& env, const float* in, float out[4]) {
    const float* params = floats(env, 0, 0);
    const float* params2 = floats(env, 0, 16);
    const float width = kTextRamp;
    const float outerEdge = params[2];
    const float dist = redChannel(env, in[4], in[5]);
    // Most of a glyph's quad.
    if (dist <= textCutoff<kOutline>(params)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return true;
    }
    const float alpha = contour(dist, outerEdge, width);
    float r = in[0], g = in[1], b = in[2], a = in[3] * alpha;
    if (kOutline) {
        // k is 0 in the outline and 1 in the glyph body, so the colour moves from the outline grey
        // to the vertex colour. The upper end of the ramp shifts with the outline intensity.
        const float k = clamp01(smoothstep(outerEdge - width, outerEdge + width * params2[0], dist));
        const float tone = params2[2] * (1.0f - k);
        r = r * k + tone;
        g = g * k + tone;
        b = b * k + tone;
        const float outlineAlpha = contour(dist, outerEdge - params[3], width);
        const float opacity = params2[1] > 0.0f ? params2[1] : params2[0];
        // Taking the larger of the two coverages, not their sum, keeps the overlap of body and
        // outline from exceeding the stronger one.
        a = std::max(a, in[3] * outlineAlpha * opacity);
    }
    // Colour leaves premultiplied by alpha, so blending must not multiply by alpha again.
    out[0] = r * a;
    out[1] = g * a;
    out[2] = b * a;
    out[3] = a;
    return true;
}


// A row of a glyph quad reads two atlas rows along a constant v: the pixels
// whose four taps all lie below the cutoff are dropped from both ends.
// Only rows whose taps stay inside the atlas are narrowed.
template <bool kOutline>
void textBounds(const ShaderEnv& env, const float* in, const float* step, int& first, int& count) {
    const Texture2D* t = env.texture;
    // The scan is valid only for bilinear one-channel sampling with constant v and u growing by a
    // real step; dfx is a divisor further down. The negated comparison also turns away a NaN step.
    // On these early returns first and count stay as the caller set them, so the whole row is
    // drawn.
    if (count <= 0 || !t || !env.sampler || t->texel != 1 || env.sampler->filter != Filter::MinMagMipLinear ||
        t->texels.empty() || step[5] != 0.0f || !(step[4] >= 1e-3f))
        return;
    const int w = int(t->desc.width), h = int(t->desc.height);
    const float fy = in[5] * float(h) - 0.5f;
    const float fx0 = in[4] * float(w) - 0.5f, dfx = step[4] * float(w);
    const float fxLast = fx0 + dfx * float(count - 1);
    // These limits keep both rows and every scanned column inside the atlas, including the extra
    // column on each side. Written as a negation so that NaN also leaves the row untouched.
    if (!(fy >= 0.0f && fy < float(h - 1) && fx0 >= 1.0f && fxLast < float(w - 2))) return;
    // Texel values clearly below the cutoff, with room for rounding.
    const float cutoff = textCutoff<kOutline>(floats(env, 0, 0)) - 2.0f / 255.0f;
    if (!(cutoff >= 0.0f)) return;
    // Largest byte that counts as invisible. With an outer edge of 0.5 and no outline, the cutoff
    // is about 0.464 after the margin, times 255 is 118.4, so bytes up to 118 are dead.
    const int dead = cutoff >= 1.0f ? 255 : int(cutoff * 255.0f);
    const int y0 = int(fy);
    const uint8_t* row0 = &t->texels[size_t(y0) * size_t(w)];
    const uint8_t* row1 = row0 + w;
    // Covers both taps of the first and last pixel plus one spare column on either side.
    const int c0 = std::max(0, int(fx0) - 1), c1 = std::min(w - 1, int(fxLast) + 2);
    int left = c0;
#if defined(__SSE2__)
    // Sixteen columns at a time: a byte above `dead` in either row is live.
    const __m128i bias = _mm_set1_epi8(char(dead));
    // The bound keeps the last byte loaded at or before c1. The scalar loop afterwards finds the
    // exact column within the block that stopped the scan and handles the tail of fewer than
    // sixteen.
    for (; left + 16 <= c1 + 1; left += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + left));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + left));
        // Saturating subtraction leaves 0 for bytes up to the threshold, giving the unsigned
        // comparison that SSE2 has no direct instruction for. A full 0xffff mask means all sixteen
        // columns are dead.
        const __m128i over = _mm_subs_epu8(_mm_max_epu8(a, b), bias);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xffff) break;
    }
#endif
    while (left <= c1 && row0[left] <= dead && row1[left] <= dead) ++left;
    if (left > c1) {
        count = 0;
        return;
    }
    // The backward scan needs no bounds test: column left is known to be live, so it stops there
    // at the latest.
    int right = c1;
    while (row0[right] <= dead && row1[right] <= dead) --right;
    // Pixels whose left tap lies in [left - 1, right] may show; one pixel
    // of margin on each side for the stepped coordinate's rounding.
    const int from = std::max(0, int(std::floor((float(left - 1) - fx0) / dfx)) - 1);
    const int to = std::min(count - 1, int(std::ceil((float(right + 1) - fx0) / dfx)) + 1);
    if (from > to) {
        count = 0;
        return;
    }
    first = from;
    count = to - from + 1;
}

// Vector engine. Vertex constants: a zero matrix, then viewSize at byte 64.
// Pixel constants: the 288-byte record of the vector back end.
void vectorVertex(const ShaderEnv& env, const VertexIn& in, VertexOut& out) {
    const float* viewSize = floats(env, 0, 64);
    // The texture coordinate goes to slots 0 and 1 and the untransformed position to 2 and 3,
    // because vectorPixel() needs the position for its scissor and paint transforms.
    out.v[0] = in.attr[1][0];
    out.v[1] = in.attr[1][1];
    out.v[2] = in.attr[0][0];
    out.v[3] = in.attr[0][1];
    out.x = 2.0f * in.attr[0][0] / viewSize[0] - 1.0f;
    out.y = 1.0f - 2.0f * in.attr[0][1] / viewSize[1];
}

// Overlaid directly on the constant buffer, so field order and sizes are the layout. Scalars and
// pairs occupy four floats each, and only the leading elements of those are read. The fields end
// at byte 280, which the 288 in kStages rounds up to a multiple of 16.
struct VectorConstants {
    float scissorMat[16];
    float scissorExt[4];
    float scissorScale[4];
    float paintMat[16];
    float extent[4];
    float radius[4];
    float feather[4];
    float sdf[4];
    float innerCol[4];
    float outerCol[4];
    float strokeMult[4];
    int32_t texType;
    int32_t type;
};
static_assert(offsetof(VectorConstants, paintMat) == 96 && offsetof(VectorConstants, sdf) == 208 &&
                  offsetof(VectorConstants, strokeMult) == 256 && offsetof(VectorConstants, type) == 276,
              "pixel constant layout");

// Columns (a, b), (c, d), (e, f) of a 2x3 transform stored as a 4x4.
void transform(const float* m, float x, float y, float& ox, float& oy) {
    ox = m[0] * x + m[4] * y + m[8];
    oy = m[1] * x + m[5] * y + m[9];
}

// Signed distance to a rounded rectangle centred on the origin with half extents ex and ey,
// negative inside. For extents of 10 and radius 2, the centre gives -8 - 2 = -10 and the point
// (13, 0) gives 5 - 2 = 3.
float sdroundrect(float px, float py, float ex, float ey, float rad) {
    const float dx = std::fabs(px) - (ex - rad), dy = std::fabs(py) - (ey - rad);
    const float mx = std::max(dx, 0.0f), my = std::max(dy, 0.0f);
    return std::min(std::max(dx, dy), 0.0f) + std::sqrt(mx * mx + my * my) - rad;
}

void sampled(const ShaderEnv& env, int texType, float u, float v, float c[4]) {
    texel(env, u, v, c);
    // Type 1 has its colour multiplied by its alpha, type 2 spreads the red channel over all four,
    // and other values pass through unchanged.
    if (texType == 1) {
        c[0] *= c[3];
        c[1] *= c[3];
        c[2] *= c[3];
    } else if (texType == 2) {
        c[1] = c[2] = c[3] = c[0];
    }
}

template <bool kEdgeAA>
bool vectorPixel(const ShaderEnv& env, const float* in, float out[4]) {
    const auto* k = reinterpret_cast<const VectorConstants*>(env.constants[0]);
    const float u = in[0], v = in[1], px = in[2], py = in[3];
    // Type 2 ignores paint, scissor and stroke and writes plain white.
    if (k->type == 2) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return true;
    }
    float sx, sy;
    transform(k->scissorMat, px, py, sx, sy);
    // Each axis fades across its edge: with extent 50 and scale 1, a distance of 49.5 gives 1, 50
    // gives 0.5 and 50.5 gives 0.
    const float scissor = clamp01(0.5f - (std::fabs(sx) - k->scissorExt[0]) * k->scissorScale[0]) *
                          clamp01(0.5f - (std::fabs(sy) - k->scissorExt[1]) * k->scissorScale[1]);
    float strokeAlpha = 1.0f;
    if (kEdgeAA) {
        // Peaks at u = 0.5 and falls to 0 at u = 0 and u = 1. With a multiplier of 1.5, u = 0.25
        // gives 0.75, which v below 1 reduces further.
        strokeAlpha = std::min(1.0f, (1.0f - std::fabs(u * 2.0f - 1.0f)) * k->strokeMult[0]) * std::min(1.0f, v);
        // Returning false leaves out unwritten, so the caller has to consult the result. Types
        // from 3 up use u and v as texture coordinates, so the stroke value means nothing for them
        // and must not drop their pixels.
        if (k->type < 2 && strokeAlpha < k->strokeMult[1]) return false;
    }
    float c[4];
    if (k->type == 0 && k->feather[0] > 0.0f && k->innerCol[0] == k->outerCol[0] && k->innerCol[1] == k->outerCol[1] &&
        k->innerCol[2] == k->outerCol[2] && k->innerCol[3] == k->outerCol[3]) {
        // A solid paint: the gradient between equal colours is that colour.
        for (int i = 0; i < 4; ++i) out[i] = k->innerCol[i] * strokeAlpha * scissor;
    } else if (k->type == 0) {
        float tx, ty;
        transform(k->paintMat, px, py, tx, ty);
        // The feather band is centred on the shape's edge: with a feather of 10, distances -5, 0
        // and 5 give 0, 0.5 and 1, going from inner to outer colour.
        const float d = clamp01((sdroundrect(tx, ty, k->extent[0], k->extent[1], k->radius[0]) + k->feather[0] * 0.5f) /
                                k->feather[0]);
        for (int i = 0; i < 4; ++i) out[i] = (k->innerCol[i] + (k->outerCol[i] - k->innerCol[i]) * d) * strokeAlpha * scissor;
    } else if (k->type == 1) {
        float tx, ty;
        transform(k->paintMat, px, py, tx, ty);
        sampled(env, k->texType, tx / k->extent[0], ty / k->extent[1], c);
        for (int i = 0; i < 4; ++i) out[i] = c[i] * k->innerCol[i] * strokeAlpha * scissor;
    } else if (k->type == 3) {
        sampled(env, k->texType, u, v, c);
        for (int i = 0; i < 4; ++i) out[i] = c[i] * scissor * k->innerCol[i];
    } else {
        // Same edge width as kTextRamp but a separate constant, so changing one leaves the other
        // as it is.
        const float width = 1.0f / 36.0f;
        const float outerEdge = k->sdf[0], outlineEdge = k->sdf[1], intensity = k->sdf[2];
        texel(env, u, v, c);
        const float dist = c[0];
        const float alpha = contour(dist, outerEdge, width);
        const float mixK = clamp01(smoothstep(outerEdge - width, outerEdge + width * intensity, dist));
        const float outerAlpha = contour(dist, outerEdge - outlineEdge, width);
        // Only the body coverage scales the colour, while alpha also counts the outline. Where
        // just the outline covers a pixel, the result is therefore black with some opacity.
        for (int i = 0; i < 3; ++i) out[i] = k->innerCol[i] * mixK * alpha * scissor;
        out[3] = std::max(k->innerCol[3] * alpha, k->innerCol[3] * outerAlpha * intensity) * scissor;
    }
    return true;
}

// A row's pixels through one stage, the stage inlined.
template <PixelFn F>
void run(const ShaderEnv& env, float* varyings, const float* step, int count, float* out, uint8_t* kept) {
    for (int n = 0; n < count; ++n) {
        // Passing the pixel function as a template argument avoids an indirect call per pixel. A 0
        // in kept means the four floats for that pixel may be unwritten.
        kept[n] = F(env, varyings, out + 4 * n);
        // Steps the caller's array in place, so after the loop it stands count pixels further on.
        for (int i = 0; i < kMaxVaryings; ++i) varyings[i] += step[i];
    }
}

// The row index is what compile() stores in its blobs, so reordering rows changes the meaning of
// blobs kept from before. Macro variants have their own row, and the pixel rows for text name a
// bounds function built with the same outline flag as their pixel function.
const ProgramStage kStages[] = {
    {"overlay_quad", "vs_main", nullptr, quadVertex, nullptr, 2, 0, 0, {nullptr, nullptr}, nullptr, nullptr},
    {"overlay_quad", "ps_main", nullptr, nullptr, quadPixel, 0, 0, 0, {nullptr, nullptr}, nullptr, run<quadPixel>},
    {"sdf_text", "vs_main", nullptr, textVertex, nullptr, 6, 32, 2, {"POSITION", "COLOR"}, nullptr, nullptr},
    {"sdf_text", "ps_main", "SDF_OUTLINE", nullptr, textPixel<true>, 0, 32, 0, {nullptr, nullptr}, textBounds<true>, run<textPixel<true>>},
    {"sdf_text", "ps_main", nullptr, nullptr, textPixel<false>, 0, 32, 0, {nullptr, nullptr}, textBounds<false>, run<textPixel<false>>},
    {"vector", "vs_main", nullptr, vectorVertex, nullptr, 4, 80, 2, {"POSITION", "TEXCOORD"}, nullptr, nullptr},
    {"vector", "ps_main", "EDGE_AA", nullptr, vectorPixel<true>, 0, 288, 0, {nullptr, nullptr}, nullptr, run<vectorPixel<true>>},
    {"vector", "ps_main", nullptr, nullptr, vectorPixel<false>, 0, 288, 0, {nullptr, nullptr}, nullptr, run<vectorPixel<false>>},
};
constexpr uint32_t kStageCount = sizeof kStages / sizeof kStages[0];
constexpr uint32_t kMagic = 0x31575344;  // byte code marker

struct Code {
    uint32_t magic;
    uint32_t stage;
};

// Macro lists end at an entry with a null name, and a null list counts as empty. Only names are
// compared, so a macro counts as defined whatever its value.
bool hasMacro(const ShaderMacro* macros, const char* name) {
    for (; macros && macros->name; ++macros)
        if (std::strcmp(macros->name, name) == 0) return true;
    return false;
}

// With allowed null, any macro at all makes this false, which is how plain rows refuse macros they
// have no variant for.
bool knownMacros(const ShaderMacro* macros, const char* allowed) {
    for (; macros && macros->name; ++macros)
        if (!allowed || std::strcmp(macros->name, allowed) != 0) return false;
    return true;
}

Ref<Blob> textBlob(const std::string& text) {
    auto blob = std::make_shared<Blob>();
    blob->bytes.assign(text.begin(), text.end());
    // The terminating zero lets callers print the bytes as a C string.
    blob->bytes.push_back(0);
    return blob;
}

}  // namespace

// Returns a pointer into the static table, which callers must not free, or null when the size,
// marker or row index doesn't fit.
const ProgramStage* decodeStage(const void* code, size_t size) {
    if (!code || size != sizeof(Code)) return nullptr;
    Code c;
    // Copied out because the caller's bytes need not be aligned for Code.
    std::memcpy(&c, code, sizeof c);
    return c.magic == kMagic && c.stage < kStageCount ? &kStages[c.stage] : nullptr;
}

HResult compile(const char* source, size_t length, const char*, const ShaderMacro* macros, const char* entry,
                const char* profile, uint32_t, Ref<Blob>* code, Ref<Blob>* errors) {
    // Both outputs are cleared first, so a failed call never leaves an older blob behind.
    if (code) code->reset();
    if (errors) errors->reset();
    auto fail = [&](const std::string& message) {
        if (errors) *errors = textBlob(message + "\n");
        return kCompileError;
    };
    if (!source || !entry || !profile || !code) return fail("error X3501: missing source, entry point or profile");
    const std::string text(source, length);
    const std::string prefix = "program ";
    if (text.compare(0, prefix.size(), prefix) != 0) return fail("error X3000: syntax error: unexpected token");
    // The name runs to the first newline, or to the end of the text if there is none. The length
    // must not count a terminating zero, as that would become part of the name and match nothing.
    const std::string name = text.substr(prefix.size(), text.find('\n') - prefix.size());
    const bool vertexProfile = std::strncmp(profile, "vs_", 3) == 0;
    const bool pixelProfile = std::strncmp(profile, "ps_", 3) == 0;
    // The model is searched for anywhere in the string, so a profile such as ps_4_0_level_9_1 is
    // accepted as well.
    const bool knownModel = std::strstr(profile, "_4_0") || std::strstr(profile, "_5_0");
    if ((!vertexProfile && !pixelProfile) || !knownModel) return fail(std::string("error X3507: unknown profile ") + profile);
    // Remembers whether the name matched any row, so that a wrong program and a wrong entry point,
    // profile or macro set get different messages.
    bool programKnown = false;
    for (uint32_t i = 0; i < kStageCount; ++i) {
        const ProgramStage& s = kStages[i];
        if (name != s.program) continue;
        programKnown = true;
        if (std::strcmp(entry, s.entry) != 0 || (vertexProfile != (s.vertex != nullptr))) continue;
        // A variant row needs its macro and, with the next check, tolerates no other; a plain row
        // needs an empty list. For sdf_text, SDF_OUTLINE thus selects the outline pixel row, and
        // an unknown macro selects none.
        if (s.macro ? !hasMacro(macros, s.macro) : !knownMacros(macros, nullptr)) continue;
        if (s.macro && !knownMacros(macros, s.macro)) continue;
        auto blob = std::make_shared<Blob>();
        const Code c{kMagic, i};
        blob->bytes.resize(sizeof c);
        std::memcpy(blob->bytes.data(), &c, sizeof c);
        *code = std::move(blob);
        return kOk;
    }
    if (!programKnown) return fail("error X3000: unknown program '" + name + "'");
    return fail(std::string("error X3501: '") + entry + "': entrypoint not found for this profile and macros");
}

}  // namespace d3d11

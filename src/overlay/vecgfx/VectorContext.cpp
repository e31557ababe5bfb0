// Vector engine: context, frames, images, drawing state, colours, matrices
// and paints.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "overlay/vecgfx/VectorGfx.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vg {

namespace {

constexpr float kPi = 3.14159265358979323846264338327f;

float clampf(float a, float mn, float mx) { return a < mn ? mn : (a > mx ? mx : a); }

// Keeps the tolerances and the antialiasing fringe constant in device pixels by dividing by the
// ratio, which must not be zero. A ratio of 2 gives tessTol 0.125, distTol 0.005 and fringeWidth
// 0.5.
void setDevicePixelRatio(VectorContext* ctx, float ratio) {
    ctx->tessTol = 0.25f / ratio;
    ctx->distTol = 0.01f / ratio;
    ctx->fringeWidth = 1.0f / ratio;
    ctx->devicePxRatio = ratio;
}

// The factors expect premultiplied source colours, which is what convertPaint produces:
// source-over adds the source unscaled and keeps 1 - alpha of the destination. The same pair
// serves colour and alpha, and an unknown op gets the factors of COMPOSITE_COPY.
VectorBlendState compositeOperationState(int op) {
    int sfactor, dfactor;
    switch (op) {
    case COMPOSITE_SOURCE_OVER: sfactor = BLEND_ONE; dfactor = BLEND_ONE_MINUS_SRC_ALPHA; break;
    case COMPOSITE_SOURCE_IN: sfactor = BLEND_DST_ALPHA; dfactor = BLEND_ZERO; break;
    case COMPOSITE_SOURCE_OUT: sfactor = BLEND_ONE_MINUS_DST_ALPHA; dfactor = BLEND_ZERO; break;
    case COMPOSITE_ATOP: sfactor = BLEND_DST_ALPHA; dfactor = BLEND_ONE_MINUS_SRC_ALPHA; break;
    case COMPOSITE_DESTINATION_OVER: sfactor = BLEND_ONE_MINUS_DST_ALPHA; dfactor = BLEND_ONE; break;
    case COMPOSITE_DESTINATION_IN: sfactor = BLEND_ZERO; dfactor = BLEND_SRC_ALPHA; break;
    case COMPOSITE_DESTINATION_OUT: sfactor = BLEND_ZERO; dfactor = BLEND_ONE_MINUS_SRC_ALPHA; break;
    case COMPOSITE_DESTINATION_ATOP: sfactor = BLEND_ONE_MINUS_DST_ALPHA; dfactor = BLEND_SRC_ALPHA; break;
    case COMPOSITE_LIGHTER: sfactor = BLEND_ONE; dfactor = BLEND_ONE; break;
    case COMPOSITE_COPY: sfactor = BLEND_ONE; dfactor = BLEND_ZERO; break;
    case COMPOSITE_XOR: sfactor = BLEND_ONE_MINUS_DST_ALPHA; dfactor = BLEND_ONE_MINUS_SRC_ALPHA; break;
    default: sfactor = BLEND_ONE; dfactor = BLEND_ZERO; break;
    }
    return VectorBlendState{sfactor, dfactor, sfactor, dfactor};
}

// A plain colour is stored as a gradient with two equal ends, so it takes the gradient branch of
// convertPaint (image is 0) and gives the same colour wherever it is evaluated. The transform
// stays identity because position has no effect.
void setPaintColor(VectorPaint* p, VectorColor color) {
    memset(p, 0, sizeof(*p));
    transformIdentity(p->xform);
    p->radius = 0.0f;
    p->feather = 1.0f;
    p->innerColor = color;
    p->outerColor = color;
}

PathCache* allocPathCache() {
    auto* c = static_cast<PathCache*>(calloc(1, sizeof(PathCache)));
    if (!c) return nullptr;
    c->points = static_cast<PathPoint*>(malloc(sizeof(PathPoint) * 128));
    c->paths = static_cast<VectorPath*>(malloc(sizeof(VectorPath) * 16));
    c->verts = static_cast<VectorVertex*>(malloc(sizeof(VectorVertex) * 256));
    // The struct came from calloc and free accepts null, so one branch can undo whichever of the
    // three allocations succeeded. The capacities are set only after this point.
    if (!c->points || !c->paths || !c->verts) {
        free(c->points);
        free(c->paths);
        free(c->verts);
        free(c);
        return nullptr;
    }
    c->cpoints = 128;
    c->cpaths = 16;
    c->cverts = 256;
    return c;
}

void deletePathCache(PathCache* c) {
    if (!c) return;
    free(c->points);
    free(c->paths);
    free(c->verts);
    free(c);
}

}  // namespace

namespace detail {
// The top of the state stack. It needs nstates to be at least 1, which createVectorContext,
// beginFrame and restoreState maintain.
VectorState* state(VectorContext* ctx) { return &ctx->states[ctx->nstates - 1]; }
}  // namespace detail

using detail::state;

// ---------------------------------------------------------------------------
// Context and frames.

VectorContext* createVectorContext(const VectorRenderParams* params) {
    // Zeroed memory lets the error path hand a half-built context to deleteVectorContext, which
    // skips or tolerates fields still null or 0.
    auto* ctx = static_cast<VectorContext*>(calloc(1, sizeof(VectorContext)));
    if (!ctx) return nullptr;
    ctx->params = *params;
    FontContextParams fontParams;
    ctx->commands = static_cast<float*>(malloc(sizeof(float) * 256));
    if (!ctx->commands) goto error;
    ctx->ncommands = 0;
    ctx->ccommands = 256;
    ctx->cache = allocPathCache();
    if (!ctx->cache) goto error;
    // Opens the first stack entry by hand, since resetVectorState writes through state(), which
    // would index entry -1 with an empty stack.
    ctx->nstates = 1;
    resetVectorState(ctx);
    setDevicePixelRatio(ctx, 1.0f);
    // The back end has to exist before the font texture is requested from it below. If this fails,
    // renderDelete is still called with the same userPtr, so a back end must cope with cleaning up
    // after a failed create.
    if (ctx->params.renderCreate(ctx->params.userPtr) == 0) goto error;
    fontParams.width = 512;
    fontParams.height = 512;
    fontParams.flags = FONT_ZERO_TOPLEFT;
    ctx->fs = fontCreateContext(&fontParams);
    if (!ctx->fs) goto error;
    // The texture takes its size from the font context's parameters so that glyph positions in the
    // atlas match texels. It starts without pixel data.
    ctx->fontImages[0] =
        ctx->params.renderCreateTexture(ctx->params.userPtr, TEXTURE_ALPHA, fontParams.width, fontParams.height, 0, nullptr);
    if (ctx->fontImages[0] == 0) goto error;
    ctx->fontImageIdx = 0;
    return ctx;
error:
    deleteVectorContext(ctx);
    return nullptr;
}

void deleteVectorContext(VectorContext* ctx) {
    if (!ctx) return;
    free(ctx->commands);
    deletePathCache(ctx->cache);
    if (ctx->fs) fontDeleteContext(ctx->fs);
    // Font textures are released through the back end, so this loop must run before renderDelete.
    // An id of 0 marks an unused slot.
    for (int i = 0; i < kMaxFontImages; i++) {
        if (ctx->fontImages[i] != 0) {
            deleteImage(ctx, ctx->fontImages[i]);
            ctx->fontImages[i] = 0;
        }
    }
    if (ctx->params.renderDelete) ctx->params.renderDelete(ctx->params.userPtr);
    free(ctx);
}

VectorRenderParams* vectorRenderParams(VectorContext* ctx) { return &ctx->params; }

void beginFrame(VectorContext* ctx, float windowWidth, float windowHeight, float devicePixelRatio) {
    // With the count at 0, saveState copies nothing and just opens entry 0, which is then reset.
    // States left unrestored by the previous frame are dropped this way, and no drawing state
    // carries over.
    ctx->nstates = 0;
    saveState(ctx);
    resetVectorState(ctx);
    setDevicePixelRatio(ctx, devicePixelRatio);
    ctx->params.renderViewport(ctx->params.userPtr, windowWidth, windowHeight, devicePixelRatio);
}

// Only the back end is told; the font images and fontImageIdx stay as they are until a later
// endFrame tidies them.
void cancelFrame(VectorContext* ctx) { ctx->params.renderCancel(ctx->params.userPtr); }

void endFrame(VectorContext* ctx) {
    // Flushing comes first because queued draws may still refer to the font textures deleted
    // below.
    ctx->params.renderFlush(ctx->params.userPtr);
    // A nonzero index means that text moved on to a further font image during the frame. The
    // current one becomes slot 0, so the next frame starts with it.
    if (ctx->fontImageIdx != 0) {
        int fontImage = ctx->fontImages[ctx->fontImageIdx];
        ctx->fontImages[ctx->fontImageIdx] = 0;
        if (fontImage == 0) return;
        int iw, ih;
        imageSize(ctx, fontImage, &iw, &ih);
        int j = 0;
        // Images smaller than the current one in either dimension are deleted and the rest are
        // packed to the front, with j counting the survivors. Clearing each slot before deciding
        // prevents a moved id from appearing twice.
        for (int i = 0; i < ctx->fontImageIdx; i++) {
            if (ctx->fontImages[i] != 0) {
                int nw, nh;
                int image = ctx->fontImages[i];
                ctx->fontImages[i] = 0;
                imageSize(ctx, image, &nw, &nh);
                if (nw < iw || nh < ih) deleteImage(ctx, image);
                else ctx->fontImages[j++] = image;
            }
        }
        // Make the current font image the first.
        ctx->fontImages[j] = ctx->fontImages[0];
        // Slot 0's survivor has just moved to slot j. With one survivor A and current image B, the
        // slots end as B, A; with no survivors, j is 0 and B simply takes slot 0.
        ctx->fontImages[0] = fontImage;
        ctx->fontImageIdx = 0;
    }
}

// ---------------------------------------------------------------------------
// Images.

int createImage(VectorContext* ctx, const char* filename, int imageFlags) {
    int w, h, n;
    // These are global decoder settings, so they remain in force for later stb_image loads as
    // well.
    stbi_set_unpremultiply_on_load(1);
    stbi_convert_iphone_png_to_rgb(1);
    // The final 4 makes the decoder return RGBA whatever the file holds; n receives the file's own
    // channel count and is not used.
    uint8_t* img = stbi_load(filename, &w, &h, &n, 4);
    if (!img) return 0;
    int image = createImageRGBA(ctx, w, h, imageFlags, img);
    stbi_image_free(img);
    return image;
}

int createImageMem(VectorContext* ctx, int imageFlags, const uint8_t* data, int ndata) {
    int w, h, n;
    uint8_t* img = stbi_load_from_memory(data, ndata, &w, &h, &n, 4);
    if (!img) return 0;
    int image = createImageRGBA(ctx, w, h, imageFlags, img);
    // The pixels are freed as soon as the texture call returns, so a back end must have uploaded
    // or copied them by then.
    stbi_image_free(img);
    return image;
}

int createImageRGBA(VectorContext* ctx, int w, int h, int imageFlags, const uint8_t* data) {
    return ctx->params.renderCreateTexture(ctx->params.userPtr, TEXTURE_RGBA, w, h, imageFlags, data);
}

// Replaces the whole image, so data must hold as many pixels as the texture has. The size starts
// at 0 by 0, which makes the update empty if the back end leaves it unset.
void updateImage(VectorContext* ctx, int image, const uint8_t* data) {
    int w = 0, h = 0;
    ctx->params.renderGetTextureSize(ctx->params.userPtr, image, &w, &h);
    ctx->params.renderUpdateTexture(ctx->params.userPtr, image, 0, 0, w, h, data);
}

void imageSize(VectorContext* ctx, int image, int* w, int* h) {
    ctx->params.renderGetTextureSize(ctx->params.userPtr, image, w, h);
}

void deleteImage(VectorContext* ctx, int image) { ctx->params.renderDeleteTexture(ctx->params.userPtr, image); }

// ---------------------------------------------------------------------------
// State.

void saveState(VectorContext* ctx) {
    // A save on a full stack is ignored, which keeps the index within states.
    if (ctx->nstates >= kMaxStates) return;
    if (ctx->nstates > 0) memcpy(&ctx->states[ctx->nstates], &ctx->states[ctx->nstates - 1], sizeof(VectorState));
    ctx->nstates++;
}

void restoreState(VectorContext* ctx) {
    // The bottom entry is never popped, so state() stays valid even after surplus restores.
    if (ctx->nstates <= 1) return;
    ctx->nstates--;
}

// Resets the top entry alone; states saved beneath it are untouched. The memset clears the whole
// entry first, and the lines after it set the defaults, including those that are zero.
void resetVectorState(VectorContext* ctx) {
    VectorState* s = state(ctx);
    memset(s, 0, sizeof(*s));
    setPaintColor(&s->fill, colorRgba(255, 255, 255, 255));
    setPaintColor(&s->stroke, colorRgba(0, 0, 0, 255));
    s->blend = compositeOperationState(COMPOSITE_SOURCE_OVER);
    s->shapeAntiAlias = 1;
    s->strokeWidth = 1.0f;
    s->miterLimit = 10.0f;
    s->lineCap = LINE_BUTT;
    s->lineJoin = LINE_MITER;
    s->alpha = 1.0f;
    transformIdentity(s->xform);
    // A negative extent means no scissor: intersectScissor and convertPaint both test for it. Zero
    // would instead mean an empty scissor.
    s->scissor.extent[0] = -1.0f;
    s->scissor.extent[1] = -1.0f;
    s->fontSize = 16.0f;
    s->letterSpacing = 0.0f;
    s->lineHeight = 1.0f;
    s->fontBlur = 0.0f;
    s->textAlign = ALIGN_LEFT | ALIGN_BASELINE;
    s->fontId = 0;
    s->sdfOuterEdge = 0.5f;
    s->sdfOutlineEdge = 0.025f;
    s->sdfOutlineIntensity = 1.0f;
}

// These setters change only the top entry, so a matching restoreState brings back the earlier
// values. Nothing is range-checked here.
void shapeAntiAlias(VectorContext* ctx, int enabled) { state(ctx)->shapeAntiAlias = enabled; }
void strokeWidth(VectorContext* ctx, float width) { state(ctx)->strokeWidth = width; }
void miterLimit(VectorContext* ctx, float limit) { state(ctx)->miterLimit = limit; }
void lineCap(VectorContext* ctx, int cap) { state(ctx)->lineCap = cap; }
void lineJoin(VectorContext* ctx, int join) { state(ctx)->lineJoin = join; }
void globalAlpha(VectorContext* ctx, float alpha) { state(ctx)->alpha = alpha; }

// The new transform applies to points before the existing one, so later calls act in the local
// space set up by earlier ones. After translate(10, 0) and scale(2, 2), the point (1, 1) is first
// scaled to (2, 2) and then moved to (12, 2).
void transform(VectorContext* ctx, float a, float b, float c, float d, float e, float f) {
    float t[6] = {a, b, c, d, e, f};
    transformPremultiply(state(ctx)->xform, t);
}

void resetTransform(VectorContext* ctx) { transformIdentity(state(ctx)->xform); }

void translate(VectorContext* ctx, float x, float y) {
    float t[6];
    transformTranslate(t, x, y);
    transformPremultiply(state(ctx)->xform, t);
}

void rotate(VectorContext* ctx, float angle) {
    float t[6];
    transformRotate(t, angle);
    transformPremultiply(state(ctx)->xform, t);
}

void skewX(VectorContext* ctx, float angle) {
    float t[6];
    transformSkewX(t, angle);
    transformPremultiply(state(ctx)->xform, t);
}

void skewY(VectorContext* ctx, float angle) {
    float t[6];
    transformSkewY(t, angle);
    transformPremultiply(state(ctx)->xform, t);
}

void scale(VectorContext* ctx, float x, float y) {
    float t[6];
    transformScale(t, x, y);
    transformPremultiply(state(ctx)->xform, t);
}

void currentTransform(VectorContext* ctx, float* xform) {
    if (!xform) return;
    memcpy(xform, state(ctx)->xform, sizeof(float) * 6);
}

void strokeColor(VectorContext* ctx, VectorColor color) { setPaintColor(&state(ctx)->stroke, color); }

void strokePaint(VectorContext* ctx, VectorPaint paint) {
    VectorState* s = state(ctx);
    s->stroke = paint;
    // Fixes the paint in place under the transform current at this call; transforming afterwards
    // moves new shapes but not the paint. Setting the transform first therefore matters.
    transformMultiply(s->stroke.xform, s->xform);
}

void fillColor(VectorContext* ctx, VectorColor color) { setPaintColor(&state(ctx)->fill, color); }

void fillPaint(VectorContext* ctx, VectorPaint paint) {
    VectorState* s = state(ctx);
    s->fill = paint;
    transformMultiply(s->fill.xform, s->xform);
}

// Stores the rectangle as a centre transform and half sizes, then applies the current transform,
// so later transforms do not move it. For (10, 20, 100, 40) the local centre is (60, 40) and the
// extents are 50 and 20.
void scissor(VectorContext* ctx, float x, float y, float w, float h) {
    VectorState* s = state(ctx);
    // Negative sizes become 0, because a negative extent would read as no scissor and lift the
    // clipping.
    w = std::max(0.0f, w);
    h = std::max(0.0f, h);
    transformIdentity(s->scissor.xform);
    s->scissor.xform[4] = x + w * 0.5f;
    s->scissor.xform[5] = y + h * 0.5f;
    transformMultiply(s->scissor.xform, s->xform);
    s->scissor.extent[0] = w * 0.5f;
    s->scissor.extent[1] = h * 0.5f;
}

// The old scissor may have been set under another transform, so it is brought into the current
// space and replaced by its axis-aligned bounds there. If the two spaces are rotated against each
// other, the result can therefore cover more than the true overlap.
void intersectScissor(VectorContext* ctx, float x, float y, float w, float h) {
    VectorState* s = state(ctx);
    if (s->scissor.extent[0] < 0) {
        scissor(ctx, x, y, w, h);
        return;
    }
    float pxform[6], invxform[6];
    memcpy(pxform, s->scissor.xform, sizeof(float) * 6);
    float ex = s->scissor.extent[0];
    float ey = s->scissor.extent[1];
    // Undoing the current transform leaves the old scissor's placement relative to it. A singular
    // transform yields identity here, so the old scissor is then used in its stored coordinates.
    transformInverse(invxform, s->xform);
    transformMultiply(pxform, invxform);
    // Half sizes of the bounding box: each local axis adds the absolute value of its projection.
    // Extents 50 and 20 turned by 90 degrees give 20 and 50.
    float tex = ex * fabsf(pxform[0]) + ey * fabsf(pxform[2]);
    float tey = ex * fabsf(pxform[1]) + ey * fabsf(pxform[3]);
    float ax = pxform[4] - tex, ay = pxform[5] - tey, aw = tex * 2, ah = tey * 2;
    float minx = std::max(ax, x), miny = std::max(ay, y);
    float maxx = std::min(ax + aw, x + w), maxy = std::min(ay + ah, y + h);
    // Old bounds from 0 to 100 and a new span from 60 to 160 leave 60 to 100, a width of 40.
    // Rectangles that do not meet give size 0, an empty scissor rather than none.
    scissor(ctx, minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

void resetScissor(VectorContext* ctx) {
    VectorState* s = state(ctx);
    memset(s->scissor.xform, 0, sizeof(s->scissor.xform));
    s->scissor.extent[0] = -1.0f;
    s->scissor.extent[1] = -1.0f;
}

void globalCompositeOperation(VectorContext* ctx, int op) { state(ctx)->blend = compositeOperationState(op); }

void globalCompositeBlendFunc(VectorContext* ctx, int sfactor, int dfactor) {
    globalCompositeBlendFuncSeparate(ctx, sfactor, dfactor, sfactor, dfactor);
}

void globalCompositeBlendFuncSeparate(VectorContext* ctx, int srcRGB, int dstRGB, int srcAlpha, int dstAlpha) {
    state(ctx)->blend = VectorBlendState{srcRGB, dstRGB, srcAlpha, dstAlpha};
}

// ---------------------------------------------------------------------------
// Paints.

VectorPaint linearGradient(VectorContext*, float sx, float sy, float ex, float ey, VectorColor icol,
                           VectorColor ocol) {
    // Models the gradient as one edge of an enormous feathered box, so the shader needs no
    // separate linear case. The box is so large that its other edges lie far outside ordinary
    // drawing coordinates.
    VectorPaint p;
    memset(&p, 0, sizeof(p));
    const float large = 1e5f;
    float dx = ex - sx;
    float dy = ey - sy;
    float d = sqrtf(dx * dx + dy * dy);
    // Start and end that nearly coincide have no usable direction, so the gradient points along +y
    // instead of dividing by almost zero.
    if (d > 0.0001f) {
        dx /= d;
        dy /= d;
    } else {
        dx = 0;
        dy = 1;
    }
    p.xform[0] = dy;
    p.xform[1] = -dx;
    p.xform[2] = dx;
    p.xform[3] = dy;
    // The centre lies 100000 units behind the start and the half height is that plus d / 2, which
    // puts the edge midway between start and end. Going from x = 0 to x = 100, the centre is
    // -100000, the half height 100050 and the edge 50, with a feather of 100.
    p.xform[4] = sx - dx * large;
    p.xform[5] = sy - dy * large;
    p.extent[0] = large;
    p.extent[1] = large + d * 0.5f;
    p.radius = 0.0f;
    p.feather = std::max(1.0f, d);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

VectorPaint radialGradient(VectorContext*, float cx, float cy, float inr, float outr, VectorColor icol,
                           VectorColor ocol) {
    VectorPaint p;
    memset(&p, 0, sizeof(p));
    // A box whose half sizes equal its corner radius is a circle, here at the mean of the two
    // radii. Radii 20 and 60 give a circle of 40 with a feather of 40. The feather never drops
    // below 1, even for equal radii.
    float r = (inr + outr) * 0.5f;
    float f = (outr - inr);
    transformIdentity(p.xform);
    p.xform[4] = cx;
    p.xform[5] = cy;
    p.extent[0] = r;
    p.extent[1] = r;
    p.radius = r;
    p.feather = std::max(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

VectorPaint boxGradient(VectorContext*, float x, float y, float w, float h, float r, float f, VectorColor icol,
                        VectorColor ocol) {
    VectorPaint p;
    memset(&p, 0, sizeof(p));
    transformIdentity(p.xform);
    // The box is held as centre and half sizes, the form the other gradients use too, so x and y
    // are its corner only at this interface.
    p.xform[4] = x + w * 0.5f;
    p.xform[5] = y + h * 0.5f;
    p.extent[0] = w * 0.5f;
    p.extent[1] = h * 0.5f;
    p.radius = r;
    p.feather = std::max(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

VectorPaint imagePattern(VectorContext*, float cx, float cy, float w, float h, float angle, int image,
                         float alpha) {
    VectorPaint p;
    memset(&p, 0, sizeof(p));
    // Must precede the two assignments below, as transformRotate clears the translation. The point
    // (cx, cy) becomes the pattern's local origin, about which it is rotated.
    transformRotate(p.xform, angle);
    p.xform[4] = cx;
    p.xform[5] = cy;
    // Unlike the gradients, an image keeps its full size here; convertPaint relies on that when it
    // flips about half of extent[1], the middle of the image.
    p.extent[0] = w;
    p.extent[1] = h;
    p.image = image;
    // White leaves the image's colours alone, so only alpha has an effect.
    p.innerColor = p.outerColor = colorRgbaF(1, 1, 1, alpha);
    return p;
}

// ---------------------------------------------------------------------------
// Colours.

VectorColor colorRgb(uint8_t r, uint8_t g, uint8_t b) { return colorRgba(r, g, b, 255); }
VectorColor colorRgbF(float r, float g, float b) { return colorRgbaF(r, g, b, 1.0f); }

VectorColor colorRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return VectorColor{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

VectorColor colorRgbaF(float r, float g, float b, float a) { return VectorColor{r, g, b, a}; }

VectorColor colorWithAlpha(VectorColor c, uint8_t a) {
    c.a = a / 255.0f;
    return c;
}

VectorColor colorWithAlphaF(VectorColor c, float a) {
    c.a = a;
    return c;
}

// Blends the channels as stored, without premultiplying by alpha. Clamping u means values outside
// 0 to 1 give an end colour instead of extrapolating.
VectorColor colorLerp(VectorColor c0, VectorColor c1, float u) {
    u = clampf(u, 0.0f, 1.0f);
    float oneminu = 1.0f - u;
    return VectorColor{c0.r * oneminu + c1.r * u, c0.g * oneminu + c1.g * u, c0.b * oneminu + c1.b * u,
                       c0.a * oneminu + c1.a * u};
}

VectorColor colorHsl(float h, float s, float l) { return colorHsla(h, s, l, 255); }

// One channel of the HSL conversion: over a full turn it rises from m1 to m2, holds, falls back
// and rests at m1. A hue of 1/12 is halfway up the rise. A single wrap is enough because colorHsla
// passes a hue at most a third outside 0 to 1.
static float hue(float h, float m1, float m2) {
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (h < 1.0f / 6.0f) return m1 + (m2 - m1) * h * 6.0f;
    if (h < 3.0f / 6.0f) return m2;
    if (h < 4.0f / 6.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

VectorColor colorHsla(float h, float s, float l, uint8_t a) {
    // Hue is in whole turns, not degrees. fmodf keeps the sign, so -0.25 needs the added 1 to
    // become 0.75.
    h = fmodf(h, 1.0f);
    if (h < 0.0f) h += 1.0f;
    s = clampf(s, 0.0f, 1.0f);
    l = clampf(l, 0.0f, 1.0f);
    // m2 and m1 are the highest and lowest channel values, with l as their midpoint. Hue 0,
    // saturation 1 and lightness 0.5 give m2 = 1 and m1 = 0, which comes out as pure red.
    float m2 = l <= 0.5f ? (l * (1 + s)) : (l + s - l * s);
    float m1 = 2 * l - m2;
    VectorColor col;
    col.r = clampf(hue(h + 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.g = clampf(hue(h, m1, m2), 0.0f, 1.0f);
    col.b = clampf(hue(h - 1.0f / 3.0f, m1, m2), 0.0f, 1.0f);
    col.a = a / 255.0f;
    return col;
}

// ---------------------------------------------------------------------------
// Matrices.

void transformIdentity(float* t) {
    t[0] = 1.0f;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = 1.0f;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

void transformTranslate(float* t, float tx, float ty) {
    transformIdentity(t);
    t[4] = tx;
    t[5] = ty;
}

void transformScale(float* t, float sx, float sy) {
    transformIdentity(t);
    t[0] = sx;
    t[3] = sy;
}

// Maps (1, 0) to (cos a, sin a), so a quarter turn sends +x to +y. The angle is in radians.
void transformRotate(float* t, float a) {
    float cs = cosf(a), sn = sinf(a);
    t[0] = cs;
    t[1] = sn;
    t[2] = -sn;
    t[3] = cs;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

// Shifts x by y * tan(a): at 45 degrees (0, 10) lands on (10, 10). The angle must stay clear of a
// quarter turn, where the tangent blows up.
void transformSkewX(float* t, float a) {
    transformIdentity(t);
    t[2] = tanf(a);
}

void transformSkewY(float* t, float a) {
    transformIdentity(t);
    t[1] = tanf(a);
}

// Sets t to the transform that applies t first and s second. The two must not overlap, since s is
// still read after parts of t are written.
void transformMultiply(float* t, const float* s) {
    // The even entries wait in temporaries because the odd ones below still need the old t[0],
    // t[2] and t[4].
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

// Sets t to s followed by the old t. Working in a copy leaves s unchanged and t intact until the
// product is complete.
void transformPremultiply(float* t, const float* s) {
    float s2[6];
    memcpy(s2, s, sizeof(float) * 6);
    transformMultiply(s2, t);
    memcpy(t, s2, sizeof(float) * 6);
}

// Returns 0 and writes identity when the determinant is within 1e-6 of zero, so callers that
// ignore the result still get finite numbers. A uniform scale of 0.0005, with determinant 2.5e-7,
// already counts as singular. inv must not be t, whose entries are read after inv is partly
// written.
int transformInverse(float* inv, const float* t) {
    double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6) {
        transformIdentity(inv);
        return 0;
    }
    double invdet = 1.0 / det;
    inv[0] = float(t[3] * invdet);
    inv[2] = float(-t[2] * invdet);
    inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet);
    inv[1] = float(-t[1] * invdet);
    inv[3] = float(t[0] * invdet);
    inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet);
    return 1;
}

// The point comes in by value, so dx and dy may refer to the same variables that were passed as sx
// and sy.
void transformPoint(float* dx, float* dy, const float* t, float sx, float sy) {
    *dx = sx * t[0] + sy * t[2] + t[4];
    *dy = sx * t[1] + sy * t[3] + t[5];
}

float degToRad(float deg) { return deg / 180.0f * kPi; }
float radToDeg(float rad) { return rad / kPi * 180.0f; }

}  // namespace vg

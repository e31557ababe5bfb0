/*
 * Declares the vector drawing calls and the data they share with a back end. Path calls append
 * numbers to the context's command buffer, already passed through the current transform. fill and
 * stroke flatten that buffer into PathCache points, expand the points into vertices and call the
 * matching entry of VectorRenderParams. Points and vertices sit in arrays that are reused from one
 * path to the next, so the pointers in a VectorPath are short-lived. beginPath has to come before
 * a new shape, because flattened points are kept and reused until it clears them.
 */
#pragma once
// Immediate-mode vector graphics: paths are flattened and tessellated into
// anti-aliased triangle runs handed to a back end through a callback table.
// One context per renderer, used by one thread at a time.
#include <cstdint>

#include "overlay/vecgfx/FontAtlas.h"

namespace vg {

struct VectorColor {
    float r, g, b, a;
};

// Passed and stored by value. fill and stroke work on a copy when they multiply the two colours'
// alpha by the global alpha, so the paint in the state keeps its own alpha from one draw to the
// next.
struct VectorPaint {
    float xform[6];
    float extent[2];
    float radius;
    float feather;
    VectorColor innerColor;
    VectorColor outerColor;
    int32_t image;
};

struct VectorScissor {
    float xform[6];
    float extent[2];
};

struct VectorBlendState {
    int32_t srcRGB, dstRGB, srcAlpha, dstAlpha;
};

// The path code uses u as the position across a stroke: 0 and 1 are the two edges and 0.5 the
// middle. v is 0 on the outer edge of butt and square caps and 1 elsewhere, which gives the line
// ends their own fade.
struct VectorVertex {
    float x, y, u, v;
};

// One subpath. first and count select its run in PathCache::points; count can be one less than the
// points recorded, since flattening drops a last point that coincides with the first.
struct VectorPath {
    int32_t first;
    int32_t count;
    uint8_t closed;
    // Points flagged for an outer or inner bevel. calculateJoins counts them and the expansion
    // sizes its vertex array from the count, so it must be up to date before vertices are
    // allocated.
    int32_t nbevel;
    // fill and stroke point into PathCache::verts and own nothing. The next expansion writes the
    // same array from its start and may move it, so a back end has to use or copy the vertices
    // before its callback returns.
    VectorVertex* fill;
    int32_t nfill;
    VectorVertex* stroke;
    int32_t nstroke;
    int32_t winding;
    // 1 only when the path turns left at each of its points. A point lying on a straight run
    // counts as no turn and makes this 0.
    int32_t convex;
};

// Directions as seen with y pointing down. CCW gives a positive polyArea, and flattening reverses
// a subpath whose area has the other sign. arc and arcTo use the same values for their sweep
// direction.
enum Winding : int32_t { WINDING_CCW = 1, WINDING_CW = 2 };
// The values match Winding, so pathWinding accepts either: solid is 1 like CCW, and hole is 2 like
// CW.
enum Solidity : int32_t { SOLIDITY_SOLID = 1, SOLIDITY_HOLE = 2 };
// Shared by caps and joins. Caps are built for butt, round and square; joins single out round and
// bevel, and another value given as a join behaves as a miter subject to the miter limit.
enum LineStyle : int32_t { LINE_BUTT = 0, LINE_ROUND = 1, LINE_SQUARE = 2, LINE_BEVEL = 3, LINE_MITER = 4 };
enum BlendFactor : int32_t {
    BLEND_ZERO = 1 << 0,
    BLEND_ONE = 1 << 1,
    BLEND_SRC_COLOR = 1 << 2,
    BLEND_ONE_MINUS_SRC_COLOR = 1 << 3,
    BLEND_DST_COLOR = 1 << 4,
    BLEND_ONE_MINUS_DST_COLOR = 1 << 5,
    BLEND_SRC_ALPHA = 1 << 6,
    BLEND_ONE_MINUS_SRC_ALPHA = 1 << 7,
    BLEND_DST_ALPHA = 1 << 8,
    BLEND_ONE_MINUS_DST_ALPHA = 1 << 9,
    BLEND_SRC_ALPHA_SATURATE = 1 << 10,
};
enum CompositeOperation : int32_t {
    COMPOSITE_SOURCE_OVER,
    COMPOSITE_SOURCE_IN,
    COMPOSITE_SOURCE_OUT,
    COMPOSITE_ATOP,
    COMPOSITE_DESTINATION_OVER,
    COMPOSITE_DESTINATION_IN,
    COMPOSITE_DESTINATION_OUT,
    COMPOSITE_DESTINATION_ATOP,
    COMPOSITE_LIGHTER,
    COMPOSITE_COPY,
    COMPOSITE_XOR,
};
enum TextureType : int32_t { TEXTURE_ALPHA = 1, TEXTURE_RGBA = 2 };
enum ImageFlags : int32_t {
    IMAGE_GENERATE_MIPMAPS = 1 << 0,
    IMAGE_REPEATX = 1 << 1,
    IMAGE_REPEATY = 1 << 2,
    IMAGE_FLIPY = 1 << 3,
    IMAGE_PREMULTIPLIED = 1 << 4,
    IMAGE_NEAREST = 1 << 5,
    IMAGE_NODELETE = 1 << 16,
};

// The table through which the engine reaches a back end. userPtr is handed back as the first
// argument of each callback, so the back end can find its own data without globals.
struct VectorRenderParams {
    void* userPtr;
    // Works together with VectorState::shapeAntiAlias: the fringe is built only when both are
    // non-zero.
    int32_t edgeAntiAlias;
    int32_t (*renderCreate)(void* uptr);
    int32_t (*renderCreateTexture)(void* uptr, int32_t type, int32_t w, int32_t h, int32_t imageFlags,
                                   const uint8_t* data);
    int32_t (*renderDeleteTexture)(void* uptr, int32_t image);
    int32_t (*renderUpdateTexture)(void* uptr, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                                   const uint8_t* data);
    int32_t (*renderGetTextureSize)(void* uptr, int32_t image, int32_t* w, int32_t* h);
    void (*renderViewport)(void* uptr, float width, float height, float devicePixelRatio);
    void (*renderCancel)(void* uptr);
    void (*renderFlush)(void* uptr);
    // paint and scissor point at a local copy and at the live state, so they are good only during
    // the call. bounds holds min x, min y, max x, max y of the flattened points, without the
    // fringe.
    void (*renderFill)(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor, float fringe,
                       const float* bounds, const VectorPath* paths, int32_t npaths);
    // strokeWidth arrives as the full width after scaling and clamping, already raised to the
    // fringe width for thinner lines; the paint's alpha has been reduced to make up for that.
    void (*renderStroke)(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor,
                         float fringe, float strokeWidth, const VectorPath* paths, int32_t npaths);
    void (*renderTriangles)(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor,
                            const VectorVertex* verts, int32_t nverts, float fringe);
    void (*renderTrianglesSdf)(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor,
                               const VectorVertex* verts, int32_t nverts, float fringe, const float* sdf);
    void (*renderDelete)(void* uptr);
};

struct VectorState {
    VectorBlendState blend;
    int32_t shapeAntiAlias;
    VectorPaint fill;
    VectorPaint stroke;
    // In user units. stroke multiplies it by the average scale of xform and clamps the result to
    // 0..200.
    float strokeWidth;
    // Compared with the ratio of miter length to half the line width. A right angle has a ratio of
    // about 1.41, so a limit of 1 bevels it and a limit of 2 keeps the point.
    float miterLimit;
    int32_t lineJoin;
    int32_t lineCap;
    float alpha;
    // Applied when a path command is recorded. Changing it later leaves recorded points where they
    // are, though stroke still reads it to scale the line width.
    float xform[6];
    VectorScissor scissor;
    float fontSize;
    float letterSpacing;
    float lineHeight;
    float fontBlur;
    int32_t textAlign;
    int32_t fontId;
    float sdfOuterEdge;
    float sdfOutlineEdge;
    float sdfOutlineIntensity;
};

// POINT_CORNER comes from flattening and survives; calculateJoins derives the other three again on
// each run, as they depend on the width and join style.
enum PointFlags : uint8_t { POINT_CORNER = 1, POINT_LEFT = 2, POINT_BEVEL = 4, POINT_INNER_BEVEL = 8 };

// dx, dy is the unit direction to the next point, wrapping from the last to the first, and len the
// distance. dmx, dmy is the join offset: multiplied by a half width, it reaches the point where
// the two offset edges meet.
struct PathPoint {
    float x, y;
    float dx, dy;
    float len;
    float dmx, dmy;
    uint8_t flags;
};

// For each array, the n member counts the entries in use and the c member the capacity. Clearing
// the cache resets counts only, so memory is reused by the next path.
struct PathCache {
    PathPoint* points;
    int32_t npoints;
    int32_t cpoints;
    VectorPath* paths;
    int32_t npaths;
    int32_t cpaths;
    VectorVertex* verts;
    int32_t nverts;
    int32_t cverts;
    // Min x, min y, max x, max y. With no points it stays inverted, 1e6 for the minimums and -1e6
    // for the maximums, so test for that before using it as a rectangle.
    float bounds[4];
};

constexpr int kMaxStates = 32;
constexpr int kMaxFontImages = 4;

struct VectorContext {
    VectorRenderParams params;
    // A flat run of floats: a command code, then its arguments. Move and line take 3 floats in
    // total, a curve 7, close 1 and winding 2. Code that walks the buffer has to step by exactly
    // these sizes.
    float* commands;
    int32_t ccommands;
    int32_t ncommands;
    // The pen in user units, before the transform, unlike the coordinates stored in commands.
    // quadTo and arcTo start from it.
    float commandx, commandy;
    VectorState states[kMaxStates];
    int32_t nstates;
    PathCache* cache;
    // Curve flatness bound in tesselateBezier, and the tolerance from which curveDivs gets the
    // number of steps in a round cap. Smaller values give more points.
    float tessTol;
    // Neighbouring points of a subpath closer than this are merged. arcTo also uses it to detect
    // corners too degenerate to round.
    float distTol;
    // Width of the soft edge, in the same space as the flattened points. It is also the thinnest
    // line that stroke expands.
    float fringeWidth;
    float devicePxRatio;
    FontContext* fs;
    int32_t fontImages[kMaxFontImages];
    int32_t fontImageIdx;
};

struct VectorGlyphPosition {
    const char* str;
    float x;
    float minx, maxx;
};

struct VectorTextRow {
    const char* start;
    const char* end;
    const char* next;
    float width;
    float minx, maxx;
};

// Context and frames.
VectorContext* createVectorContext(const VectorRenderParams* params);
void deleteVectorContext(VectorContext* ctx);
VectorRenderParams* vectorRenderParams(VectorContext* ctx);
void beginFrame(VectorContext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void cancelFrame(VectorContext* ctx);
void endFrame(VectorContext* ctx);

// Images.
int createImage(VectorContext* ctx, const char* filename, int imageFlags);
int createImageMem(VectorContext* ctx, int imageFlags, const uint8_t* data, int ndata);
int createImageRGBA(VectorContext* ctx, int w, int h, int imageFlags, const uint8_t* data);
void updateImage(VectorContext* ctx, int image, const uint8_t* data);
void imageSize(VectorContext* ctx, int image, int* w, int* h);
void deleteImage(VectorContext* ctx, int image);

// State.
void saveState(VectorContext* ctx);
void restoreState(VectorContext* ctx);
void resetVectorState(VectorContext* ctx);
void shapeAntiAlias(VectorContext* ctx, int enabled);
void strokeWidth(VectorContext* ctx, float size);
void miterLimit(VectorContext* ctx, float limit);
void lineCap(VectorContext* ctx, int cap);
void lineJoin(VectorContext* ctx, int join);
void globalAlpha(VectorContext* ctx, float alpha);
void fillColor(VectorContext* ctx, VectorColor color);
void strokeColor(VectorContext* ctx, VectorColor color);
void fillPaint(VectorContext* ctx, VectorPaint paint);
void strokePaint(VectorContext* ctx, VectorPaint paint);
void transform(VectorContext* ctx, float a, float b, float c, float d, float e, float f);
void resetTransform(VectorContext* ctx);
void translate(VectorContext* ctx, float x, float y);
void rotate(VectorContext* ctx, float angle);
void skewX(VectorContext* ctx, float angle);
void skewY(VectorContext* ctx, float angle);
void scale(VectorContext* ctx, float x, float y);
void currentTransform(VectorContext* ctx, float* xform);
void scissor(VectorContext* ctx, float x, float y, float w, float h);
void intersectScissor(VectorContext* ctx, float x, float y, float w, float h);
void resetScissor(VectorContext* ctx);
void globalCompositeOperation(VectorContext* ctx, int op);
void globalCompositeBlendFunc(VectorContext* ctx, int sfactor, int dfactor);
void globalCompositeBlendFuncSeparate(VectorContext* ctx, int srcRGB, int dstRGB, int srcAlpha, int dstAlpha);

// Paints.
VectorPaint linearGradient(VectorContext* ctx, float sx, float sy, float ex, float ey, VectorColor icol,
                           VectorColor ocol);
VectorPaint radialGradient(VectorContext* ctx, float cx, float cy, float inr, float outr, VectorColor icol,
                           VectorColor ocol);
VectorPaint boxGradient(VectorContext* ctx, float x, float y, float w, float h, float r, float f, VectorColor icol,
                        VectorColor ocol);
VectorPaint imagePattern(VectorContext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha);

// Colours.
VectorColor colorRgb(uint8_t r, uint8_t g, uint8_t b);
VectorColor colorRgbF(float r, float g, float b);
VectorColor colorRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
VectorColor colorRgbaF(float r, float g, float b, float a);
VectorColor colorWithAlpha(VectorColor c, uint8_t a);
VectorColor colorWithAlphaF(VectorColor c, float a);
VectorColor colorLerp(VectorColor c0, VectorColor c1, float u);
VectorColor colorHsl(float h, float s, float l);
VectorColor colorHsla(float h, float s, float l, uint8_t a);

// Matrices (6 floats a, b, c, d, e, f).
void transformIdentity(float* dst);
void transformTranslate(float* dst, float tx, float ty);
void transformScale(float* dst, float sx, float sy);
void transformRotate(float* dst, float a);
void transformSkewX(float* dst, float a);
void transformSkewY(float* dst, float a);
void transformMultiply(float* dst, const float* src);
void transformPremultiply(float* dst, const float* src);
int transformInverse(float* dst, const float* src);
// The source point is taken by value, so the destination may be the same variables; appendCommands
// relies on this to transform its values in place.
void transformPoint(float* dstx, float* dsty, const float* xform, float srcx, float srcy);
float degToRad(float deg);
float radToDeg(float rad);

// Paths.
void beginPath(VectorContext* ctx);
void moveTo(VectorContext* ctx, float x, float y);
void lineTo(VectorContext* ctx, float x, float y);
void bezierTo(VectorContext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void quadTo(VectorContext* ctx, float cx, float cy, float x, float y);
void arcTo(VectorContext* ctx, float x1, float y1, float x2, float y2, float radius);
void closePath(VectorContext* ctx);
void pathWinding(VectorContext* ctx, int dir);
void arc(VectorContext* ctx, float cx, float cy, float r, float a0, float a1, int dir);
void rect(VectorContext* ctx, float x, float y, float w, float h);
void roundedRect(VectorContext* ctx, float x, float y, float w, float h, float r);
void roundedRectVarying(VectorContext* ctx, float x, float y, float w, float h, float radTopLeft,
                        float radTopRight, float radBottomRight, float radBottomLeft);
void ellipse(VectorContext* ctx, float cx, float cy, float rx, float ry);
void circle(VectorContext* ctx, float cx, float cy, float r);
void fill(VectorContext* ctx);
void stroke(VectorContext* ctx);
void dumpPathCache(VectorContext* ctx);

// Fonts and text.
int createFont(VectorContext* ctx, const char* name, const char* filename);
int createFontAtIndex(VectorContext* ctx, const char* name, const char* filename, int fontIndex);
int createFontMem(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData);
int createFontMemAtIndex(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData,
                         int fontIndex);
int createFontSdf(VectorContext* ctx, const char* name, const char* filename, const FontSdfSettings* sdf);
int createFontMemSdf(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData,
                     const FontSdfSettings* sdf);
int findFont(VectorContext* ctx, const char* name);
int addFallbackFontId(VectorContext* ctx, int baseFont, int fallbackFont);
int addFallbackFont(VectorContext* ctx, const char* baseFont, const char* fallbackFont);
void resetFallbackFontsId(VectorContext* ctx, int baseFont);
void resetFallbackFonts(VectorContext* ctx, const char* baseFont);
void fontSize(VectorContext* ctx, float size);
void fontBlur(VectorContext* ctx, float blur);
void textLetterSpacing(VectorContext* ctx, float spacing);
void textLineHeight(VectorContext* ctx, float lineHeight);
void textAlign(VectorContext* ctx, int align);
void fontFaceId(VectorContext* ctx, int font);
void fontFace(VectorContext* ctx, const char* font);
void sdfTextOuterEdge(VectorContext* ctx, float edge);
void sdfTextOutlineEdge(VectorContext* ctx, float edge);
void sdfTextOutlineIntensity(VectorContext* ctx, float intensity);
float drawText(VectorContext* ctx, float x, float y, const char* string, const char* end);
int textGlyphPositions(VectorContext* ctx, float x, float y, const char* string, const char* end,
                       VectorGlyphPosition* positions, int maxPositions);
int breakTextLines(VectorContext* ctx, const char* string, const char* end, float breakRowWidth,
                   VectorTextRow* rows, int maxRows);
float textBounds(VectorContext* ctx, float x, float y, const char* string, const char* end, float* bounds);
void textBoxBounds(VectorContext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                   float* bounds);
void textMetrics(VectorContext* ctx, float* ascender, float* descender, float* lineh);
void textBox(VectorContext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end);

// Engine internals shared by its own source files.
namespace detail {
VectorState* state(VectorContext* ctx);
int allocTempVerts(VectorContext* ctx, int nverts);  // 0 when the array cannot grow
}  // namespace detail

}  // namespace vg

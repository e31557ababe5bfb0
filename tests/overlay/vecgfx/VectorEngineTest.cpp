// Vector engine against a back end that records what it is handed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Resources.h"
#include "overlay/vecgfx/VectorGfx.h"

using namespace vg;

namespace {

constexpr float kPi = 3.14159265f;

// Back end that draws nothing and keeps what the engine hands over. The callbacks are static and
// get the Recorder back through the user pointer, so a context must be deleted while its Recorder
// is still alive at the same address. Paints and path records are copied into the list, which lets
// a test read them after the draw call has returned.
struct Recorder {
    struct Draw {
        int kind;  // 1 fill, 2 stroke, 3 triangles, 4 sdf triangles
        VectorPaint paint;
        float strokeWidth = 0;
        std::vector<VectorPath> paths;
        int nverts = 0;
        float sdf[3] = {0, 0, 0};
    };
    std::vector<Draw> draws;
    std::vector<std::pair<int, int>> textures;  // size by id - 1; (0, 0) deleted
    int deletes = 0;
    int createResult = 1;

    static Recorder* of(void* u) { return static_cast<Recorder*>(u); }
    static int32_t create(void* u) { return of(u)->createResult; }
    // The id is the new length of the list, so the first texture is 1 and 0 is never handed out.
    // Slots are not erased, so an id is not given out twice within one Recorder.
    static int32_t createTexture(void* u, int32_t, int32_t w, int32_t h, int32_t, const uint8_t*) {
        of(u)->textures.push_back({w, h});
        return int32_t(of(u)->textures.size());
    }
    // Zeroes the slot instead of erasing it, because erasing would shift the ids of later
    // textures. An id out of range gives 0; a slot already zeroed still gives 1.
    static int32_t deleteTexture(void* u, int32_t image) {
        if (image < 1 || image > int(of(u)->textures.size())) return 0;
        of(u)->textures[size_t(image - 1)] = {0, 0};
        return 1;
    }
    static int32_t updateTexture(void*, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) { return 1; }
    static int32_t textureSize(void* u, int32_t image, int32_t* w, int32_t* h) {
        if (image < 1 || image > int(of(u)->textures.size())) return 0;
        *w = of(u)->textures[size_t(image - 1)].first;
        *h = of(u)->textures[size_t(image - 1)].second;
        return 1;
    }
    static void viewport(void*, float, float, float) {}
    static void cancel(void*) {}
    static void flush(void*) {}
    static void fill(void* u, VectorPaint* p, VectorBlendState, VectorScissor*, float, const float*,
                     const VectorPath* paths, int32_t n) {
        of(u)->draws.push_back(Draw{1, *p, 0, std::vector<VectorPath>(paths, paths + n)});
    }
    static void stroke(void* u, VectorPaint* p, VectorBlendState, VectorScissor*, float, float w,
                       const VectorPath* paths, int32_t n) {
        of(u)->draws.push_back(Draw{2, *p, w, std::vector<VectorPath>(paths, paths + n)});
    }
    // Vertices are counted but not kept, so the text tests can check how many were sent and not
    // where they lie.
    static void triangles(void* u, VectorPaint* p, VectorBlendState, VectorScissor*, const VectorVertex*, int32_t n,
                          float) {
        Draw d{3, *p, 0, {}};
        d.nverts = n;
        of(u)->draws.push_back(d);
    }
    static void trianglesSdf(void* u, VectorPaint* p, VectorBlendState, VectorScissor*, const VectorVertex*,
                             int32_t n, float, const float* sdf) {
        Draw d{4, *p, 0, {}};
        d.nverts = n;
        // The caller's pointer leads to three floats, copied here so that they can be compared
        // after the call.
        std::memcpy(d.sdf, sdf, sizeof(d.sdf));
        of(u)->draws.push_back(d);
    }
    static void remove(void* u) { ++of(u)->deletes; }

    // The entries are positional and must follow the member order of VectorRenderParams. The
    // cancel, flush and remove callbacks share one signature, so swapping them would still
    // compile.
    VectorRenderParams params(int aa = 1) {
        return VectorRenderParams{this,       aa,        create,     createTexture, deleteTexture,
                                  updateTexture, textureSize, viewport, cancel,        flush,
                                  fill,       stroke,    triangles, trianglesSdf,  remove};
    }
};

// Opens a 400 x 300 frame at pixel ratio 1 before each test, so a test can draw straight away and
// lengths in user units equal pixels until it sets a scale. TearDown deletes the context while the
// Recorder member still exists, as the remove callback writes to it.
class VectorEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        VectorRenderParams p = rec.params();
        ctx = createVectorContext(&p);
        ASSERT_NE(ctx, nullptr);
        beginFrame(ctx, 400, 300, 1.0f);
    }
    void TearDown() override { deleteVectorContext(ctx); }
    // Starting a new path empties the command list, so the count covers this arc alone. It counts
    // floats, not drawing commands.
    int commandsOfArc(float a0, float a1, int dir) {
        beginPath(ctx);
        arc(ctx, 100, 100, 50, a0, a1, dir);
        return ctx->ncommands;
    }
    Recorder rec;
    VectorContext* ctx = nullptr;
};

// A back end whose create callback returns 0 must leave nothing for the caller to free: the remove
// callback has already run once when null comes back. Deleting a null context has to be harmless
// too.
TEST(VectorContextCreation, FailedBackEndGivesNullAndIsDeletedOnce) {
    Recorder rec;
    rec.createResult = 0;
    VectorRenderParams p = rec.params();
    EXPECT_EQ(createVectorContext(&p), nullptr);
    EXPECT_EQ(rec.deletes, 1);
    deleteVectorContext(nullptr);
}

// An arc is stored as a move of 3 floats and 7 floats per Bezier curve, one curve for about each
// quarter turn. A sweep of 0.75 pi is 1.5 quarters, rounded up to 2 curves: 3 + 14 = 17. The tiny
// sweep still gets one curve, and 3 pi is cut to a full turn of 4 curves: 3 + 28 = 31.
TEST_F(VectorEngineTest, ArcSegmentCountsRoundHalfUp) {
    struct Case {
        const char* name;
        float sweep;
        int dir;
        int beziers;
    } cases[] = {
        {"tiny sweep", 0.1f, WINDING_CW, 1},
        {"three quarter pi", 0.75f * kPi, WINDING_CW, 2},  // 1.5 quarter turns
        {"five quarter pi", 1.25f * kPi, WINDING_CW, 3},  // 2.5 quarter turns
        {"over a full turn", 3 * kPi, WINDING_CW, 4},
        {"counter-clockwise half", -kPi, WINDING_CCW, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(commandsOfArc(0, c.sweep, c.dir), 3 + 7 * c.beziers) << c.name;
}

// Widths above 200 are cut to 200. Below one pixel the line is drawn 1 wide and its alpha is
// scaled by the square of the width, so 0.25 gives 0.25 * 0.25 = 0.0625. The recorded draws are
// cleared in the loop so that index 0 belongs to the current case.
TEST_F(VectorEngineTest, StrokeWidthIsCappedAndHairlinesFade) {
    struct Case {
        float width;
        float drawn;
        float alpha;
    } cases[] = {{500, 200, 1}, {4, 4, 1}, {0.25f, 1, 0.0625f}, {0.5f, 1, 0.25f}};
    for (const Case& c : cases) {
        rec.draws.clear();
        beginPath(ctx);
        moveTo(ctx, 10, 10);
        lineTo(ctx, 100, 10);
        strokeWidth(ctx, c.width);
        stroke(ctx);
        ASSERT_EQ(rec.draws.size(), 1u);
        EXPECT_FLOAT_EQ(rec.draws[0].strokeWidth, c.drawn) << c.width;
        EXPECT_FLOAT_EQ(rec.draws[0].paint.innerColor.a, c.alpha) << c.width;
    }
}

// Six points go in and four stay: the repeated point is merged, and the end point that meets the
// start is dropped, which marks the path closed without an explicit close call.
TEST_F(VectorEngineTest, OutlineBackToTheStartIsOneClosedPath) {
    beginPath(ctx);
    moveTo(ctx, 10, 10);
    lineTo(ctx, 110, 10);
    lineTo(ctx, 110, 60);
    lineTo(ctx, 10, 60);
    lineTo(ctx, 10, 10);
    lineTo(ctx, 10, 10);  // a repeated point adds nothing
    stroke(ctx);
    ASSERT_EQ(rec.draws.size(), 1u);
    const VectorPath& p = rec.draws[0].paths.at(0);
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.closed, 1);
    // Four mitred joins and the repeated first pair, no caps.
    EXPECT_EQ(p.nstroke, 4 * 2 + 2);
}

TEST_F(VectorEngineTest, ConvexFlagAndWindingOfRectangles) {
    beginPath(ctx);
    rect(ctx, 100, 100, -50, -40);  // negative size still ends up solid
    fill(ctx);
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(rec.draws[0].paths.at(0).convex, 1);
    // The corner at (50, 20) dents the right side inward, which must clear the convex flag. The
    // earlier draw is still in the list, so this fill is index 1.
    beginPath(ctx);
    moveTo(ctx, 0, 0);
    lineTo(ctx, 100, 0);
    lineTo(ctx, 50, 20);
    lineTo(ctx, 100, 100);
    lineTo(ctx, 0, 100);
    fill(ctx);
    EXPECT_EQ(rec.draws[1].paths.at(0).convex, 0);
}

TEST_F(VectorEngineTest, RoundedRectRadiiBelowTenthAreAPlainRect) {
    beginPath(ctx);
    roundedRectVarying(ctx, 0, 0, 40, 20, 0.05f, 0.05f, 0.05f, 0.05f);
    // A plain rectangle is a move and three lines of 3 floats each plus a close of 1: 3 + 9 + 1 =
    // 13. Corner curves would make the count larger.
    EXPECT_EQ(ctx->ncommands, 13);
    beginPath(ctx);
    // A radius of 100 does not fit a 40 x 20 box and is reduced to 10. The bounds, held as min x,
    // min y, max x, max y, show that the outline stays inside the box.
    roundedRect(ctx, 0, 0, 40, 20, 100);  // cut to half the height
    fill(ctx);
    float* b = ctx->cache->bounds;
    EXPECT_FLOAT_EQ(b[0], 0);
    EXPECT_FLOAT_EQ(b[2], 40);
    EXPECT_FLOAT_EQ(b[3], 20);
}

// With no current point there is nothing to start from, so the call adds no commands. In the
// second half the corner (5, 0) lies between (0, 0) and (10, 0), so no arc can be fitted: 3 floats
// for the move and 3 for the line make 6.
TEST_F(VectorEngineTest, ArcToDegenerateCases) {
    beginPath(ctx);
    arcTo(ctx, 10, 10, 20, 0, 5);
    EXPECT_EQ(ctx->ncommands, 0);
    moveTo(ctx, 0, 0);
    arcTo(ctx, 5, 0, 10, 0, 5);  // corner on the line: a plain line
    EXPECT_EQ(ctx->ncommands, 6);
}

// Saves beyond kMaxStates and restores at the last remaining state do nothing, so unbalanced calls
// cannot leave the array. Width 7 is set on the top state alone, which is why the bottom one still
// reads 3 after the restores. A new frame goes back to one state with default values.
TEST_F(VectorEngineTest, StateStackHoldsThirtyTwo) {
    strokeWidth(ctx, 3);
    for (int i = 0; i < 40; ++i) saveState(ctx);
    EXPECT_EQ(ctx->nstates, kMaxStates);
    strokeWidth(ctx, 7);
    for (int i = 0; i < 40; ++i) restoreState(ctx);
    EXPECT_EQ(ctx->nstates, 1);
    EXPECT_FLOAT_EQ(ctx->states[0].strokeWidth, 3);
    beginFrame(ctx, 10, 10, 1);
    EXPECT_EQ(ctx->nstates, 1);
    EXPECT_FLOAT_EQ(ctx->states[0].strokeWidth, 1);
}

TEST(VectorValues, ColoursMatricesAndPaints) {
    // Hue wraps around 1, so 1.25 equals 0.25 and -0.25 equals 0.75, while saturation 2 is clamped
    // to 1. The blend factor below is clamped as well, so 1.5 gives the second colour and not an
    // overshoot.
    VectorColor a = colorHsla(1.25f, 2.0f, 0.5f, 255), b = colorHsla(0.25f, 1.0f, 0.5f, 255);
    EXPECT_FLOAT_EQ(a.r, b.r);
    EXPECT_FLOAT_EQ(a.g, b.g);
    VectorColor c = colorHsla(-0.25f, 1, 0.5f, 255), d = colorHsla(0.75f, 1, 0.5f, 255);
    EXPECT_NEAR(c.b, d.b, 1e-6);
    VectorColor l = colorLerp(colorRgb(0, 0, 0), colorRgb(255, 0, 0), 1.5f);
    EXPECT_FLOAT_EQ(l.r, 1.0f);

    // Start and end coincide, so there is no direction to normalise: (0, 1) is used instead, and
    // the feather is held at 1 or more to avoid a division by zero.
    VectorPaint g = linearGradient(nullptr, 5, 5, 5, 5, a, b);
    EXPECT_FLOAT_EQ(g.feather, 1.0f);
    EXPECT_FLOAT_EQ(g.xform[0], 1.0f);  // direction (0, 1)

    float t[6], inv[6];
    // A scale of 0 in x has a zero determinant. The inverse then reports 0 and writes the
    // identity, so the output is usable even if the result is ignored.
    transformScale(t, 0, 2);
    EXPECT_EQ(transformInverse(inv, t), 0);
    EXPECT_FLOAT_EQ(inv[0], 1);
    EXPECT_FLOAT_EQ(inv[3], 1);
    transformRotate(t, 0.3f);
    float s[6];
    transformTranslate(s, 4, 5);
    transformMultiply(t, s);
    ASSERT_EQ(transformInverse(inv, t), 1);
    float x, y;
    // Sends (3, 7) through the combined matrix and back through its inverse. The second call may
    // write to x and y because the inputs are passed by value.
    transformPoint(&x, &y, t, 3, 7);
    transformPoint(&x, &y, inv, x, y);
    EXPECT_NEAR(x, 3, 1e-4);
    EXPECT_NEAR(y, 7, 1e-4);
}

TEST_F(VectorEngineTest, ScissorsAndCompositeOperations) {
    // Extents are half sizes: a 20 wide rectangle gives 10. Negative sizes and rectangles that do
    // not overlap both end as 0, never below. The reset in between is needed because an
    // intersection with the empty rectangle would stay empty.
    scissor(ctx, 0, 0, -5, 10);
    EXPECT_FLOAT_EQ(ctx->states[0].scissor.extent[0], 0);
    resetScissor(ctx);
    intersectScissor(ctx, 10, 10, 20, 20);
    EXPECT_FLOAT_EQ(ctx->states[0].scissor.extent[0], 10);
    intersectScissor(ctx, 100, 100, 20, 20);
    EXPECT_FLOAT_EQ(ctx->states[0].scissor.extent[0], 0);
    EXPECT_FLOAT_EQ(ctx->states[0].scissor.extent[1], 0);
    // Values outside the operation list fall back to ONE and ZERO, which replaces the destination.
    for (int op : {11, -1}) {
        globalCompositeOperation(ctx, op);
        EXPECT_EQ(ctx->states[0].blend.srcRGB, BLEND_ONE);
        EXPECT_EQ(ctx->states[0].blend.dstRGB, BLEND_ZERO);
    }
    currentTransform(ctx, nullptr);
}

// Adds the bundled font to the open frame. The bytes belong to the resource; the cast merely fits
// the loader's parameter type.
class VectorTextTest : public VectorEngineTest {
protected:
    void SetUp() override {
        VectorEngineTest::SetUp();
        const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
        ASSERT_NE(r, nullptr);
        data = const_cast<uint8_t*>(r->data);
        size = int(r->size);
    }
    uint8_t* data = nullptr;
    int size = 0;
};

TEST_F(VectorTextTest, SdfFontsGoThroughTheSdfCallback) {
    FontSdfSettings sdf{1, 127, 10, 8.0f};
    int plain = createFontMem(ctx, "plain", data, size, 0);
    int main = createFontMemSdf(ctx, "Main", data, size, 0, &sdf);
    // Registering a name again returns the existing id instead of adding a second font.
    EXPECT_EQ(createFontMemSdf(ctx, "Main", data, size, 0, &sdf), main);
    fontFaceId(ctx, main);
    drawText(ctx, 10, 50, "Hi", nullptr);
    fontFaceId(ctx, plain);
    drawText(ctx, 10, 80, "Hi", nullptr);
    // An unknown face selects no font, so the text call draws nothing and returns the x it was
    // given. That is why two draws are recorded, not three.
    fontFace(ctx, "nothing");
    EXPECT_FLOAT_EQ(drawText(ctx, 10, 80, "Hi", nullptr), 10);
    ASSERT_EQ(rec.draws.size(), 2u);
    EXPECT_EQ(rec.draws[0].kind, 4);
    // Two glyphs of two triangles each: 2 * 6 = 12 vertices.
    EXPECT_EQ(rec.draws[0].nverts, 12);
    EXPECT_FLOAT_EQ(rec.draws[0].sdf[0], 0.5f);
    EXPECT_FLOAT_EQ(rec.draws[0].sdf[1], 0.025f);
    EXPECT_FLOAT_EQ(rec.draws[0].sdf[2], 1.0f);
    EXPECT_EQ(rec.draws[1].kind, 3);
    EXPECT_EQ(rec.draws[0].paint.image, ctx->fontImages[0]);
}

TEST_F(VectorTextTest, FontScaleIsQuantisedAndCapped) {
    createFontMem(ctx, "plain", data, size, 0);
    float b1[4], b2[4];
    fontSize(ctx, 10);
    scale(ctx, 2.0f, 2.0f);
    textBounds(ctx, 0, 0, "MMMM", nullptr, b1);
    // Scaling multiplies into the current matrix, so without the reset the second factor would be
    // about 4 instead of 2.004.
    resetTransform(ctx);
    scale(ctx, 2.004f, 2.004f);
    textBounds(ctx, 0, 0, "MMMM", nullptr, b2);
    EXPECT_FLOAT_EQ(b1[2], b2[2]);
    resetTransform(ctx);
    scale(ctx, 10, 10);
    drawText(ctx, 0, 0, "M", nullptr);
    // Rasterised at 4x: a 10 px size becomes a 40 px glyph.
    GlyphRecord* g = fontGetGlyph(ctx->fs, fontRecord(ctx->fs, 0), 'M', 400, 0, GLYPH_BITMAP_OPTIONAL);
    ASSERT_NE(g, nullptr);
    // The lookup asks for size 400 in tenths of a pixel, that is 40 px. It is allowed to return a
    // glyph without a bitmap, so the atlas position being set is what shows that the text call
    // rasterised at this size.
    EXPECT_GE(g->x0, 0);
}

TEST_F(VectorTextTest, BreakTextLines) {
    createFontMem(ctx, "plain", data, size, 0);
    fontSize(ctx, 20);  // 12 px per glyph
    VectorTextRow rows[4];
    const char* crlf = "a\r\nb";
    ASSERT_EQ(breakTextLines(ctx, crlf, nullptr, 100, rows, 4), 2);
    EXPECT_EQ(std::string(rows[0].start, rows[0].end), "a");
    EXPECT_EQ(std::string(rows[1].start, rows[1].end), "b");
    const char* words = "one two three";
    // Seven glyphs take 7 * 12 = 84 of the 90 px, and the next word does not fit. The space at the
    // break belongs to neither row and is left out of the width.
    ASSERT_EQ(breakTextLines(ctx, words, nullptr, 90, rows, 4), 2);
    EXPECT_EQ(std::string(rows[0].start, rows[0].end), "one two");
    EXPECT_FLOAT_EQ(rows[0].width, 84);
    EXPECT_EQ(std::string(rows[1].start, rows[1].end), "three");
    const char* longWord = "abcdefghij";
    // A word wider than the row is split between glyphs: 4 * 12 = 48 fits in 50 and a fifth would
    // need 60, giving rows of 4, 4 and 2.
    ASSERT_EQ(breakTextLines(ctx, longWord, nullptr, 50, rows, 4), 3);
    EXPECT_EQ(std::string(rows[0].start, rows[0].end), "abcd");
    EXPECT_EQ(rows[2].next, longWord + 10);
    EXPECT_EQ(breakTextLines(ctx, "", nullptr, 50, rows, 4), 0);
}

TEST_F(VectorTextTest, EndFrameKeepsOnlyTheLargestAtlasTexture) {
    createFontMem(ctx, "plain", data, size, 0);
    // Kept aside because slot 0 is overwritten once a larger atlas takes its place.
    int first = ctx->fontImages[0];
    endFrame(ctx);
    EXPECT_EQ(ctx->fontImages[0], first);
    // Enough large glyphs to overflow 512 x 512 once.
    beginFrame(ctx, 400, 300, 1);
    fontSize(ctx, 200);
    drawText(ctx, 0, 100, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
    // A full atlas is not resized in place: a larger texture is added in the next slot, and the
    // old one lives on until the frame ends. The end of the frame then deletes the smaller one and
    // moves the larger into slot 0.
    ASSERT_EQ(ctx->fontImageIdx, 1);
    int grown = ctx->fontImages[ctx->fontImageIdx];
    endFrame(ctx);
    EXPECT_EQ(ctx->fontImageIdx, 0);
    EXPECT_EQ(ctx->fontImages[0], grown);
    EXPECT_EQ(rec.textures[size_t(first - 1)].first, 0);  // the 512 x 512 one is gone
    int w, h;
    imageSize(ctx, grown, &w, &h);
    EXPECT_EQ(w * h, 512 * 1024);
}

}  // namespace

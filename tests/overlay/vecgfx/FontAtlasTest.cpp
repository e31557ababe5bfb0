// Font atlas, glyph cache and text layout on the stored default font.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Resources.h"
#include "overlay/vecgfx/FontAtlas.h"

namespace {

// Hands out the resource's own bytes, which the caller must not free. If the resource is missing
// the test is marked failed, and the result is null with a size of 0.
uint8_t* defaultFont(int* size) {
    const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
    EXPECT_NE(r, nullptr);
    *size = r ? int(r->size) : 0;
    return r ? const_cast<uint8_t*>(r->data) : nullptr;
}

// The first value turns the distance field on and the third is the padding in texels; the padding
// test below reads both back.
const FontSdfSettings kSdf{1, 127, 10, 8.0f};

struct Errors {
    std::vector<int> codes;
    // The atlas passes back the pointer given at registration. It is the fixture's own member, so
    // it is still there when TearDown deletes the context.
    static void record(void* uptr, int error, int) { static_cast<Errors*>(uptr)->codes.push_back(error); }
};

class FontAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { make(FONT_ZERO_TOPLEFT); }
    void TearDown() override { fontDeleteContext(ctx); }
    void make(uint8_t flags) {
        // Lets a test call make() again with other flags. On the first call ctx is still null, so
        // fontDeleteContext has to accept that.
        fontDeleteContext(ctx);
        FontContextParams p;
        p.width = 512;
        p.height = 512;
        p.flags = flags;
        ctx = fontCreateContext(&p);
        ASSERT_NE(ctx, nullptr);
        fontSetErrorCallback(ctx, Errors::record, &errors);
        int size = 0;
        uint8_t* data = defaultFont(&size);
        font = fontAddFontMem(ctx, "mono", data, size, 0, 0);
        // Tests rely on the first font having id 0, and an id such as 7 not existing.
        ASSERT_EQ(font, 0);
        fontSetFont(ctx, font);
        fontSetSize(ctx, 20.0f);
    }
    GlyphRecord* glyph(uint32_t cp, int option, float size = 20.0f) {
        // The atlas takes sizes in tenths of a pixel: 20.0 becomes 200. The int16_t limits this
        // helper to sizes below about 3276.
        return fontGetGlyph(ctx, fontRecord(ctx, font), cp, int16_t(size * 10), 0, option);
    }
    FontContext* ctx = nullptr;
    int font = -1;
    Errors errors;
};

TEST_F(FontAtlasTest, FirstGlyphLandsRightOfWhiteRectAndDirtyRectCoversBoth) {
    int dirty[4];
    GlyphRecord* g = glyph('A', GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    // A 2x2 white block sits in the atlas's top left corner, so the first glyph starts at x 2 in
    // the same row.
    EXPECT_EQ(g->x0, 2);
    EXPECT_EQ(g->y0, 0);
    ASSERT_EQ(fontValidateTexture(ctx, dirty), 1);
    EXPECT_EQ(dirty[0], 0);
    EXPECT_EQ(dirty[1], 0);
    EXPECT_EQ(dirty[2], g->x1);
    EXPECT_EQ(dirty[3], g->y1);
    // Asking for the dirty rectangle also resets it, so a second call with nothing drawn in
    // between reports 0.
    EXPECT_EQ(fontValidateTexture(ctx, dirty), 0);
    const uint8_t* px = fontGetTextureData(ctx, nullptr, nullptr);
    EXPECT_EQ(px[0], 255);
    // Texel 513 is row 1, column 1 of the 512 wide texture, the far corner of the white block.
    EXPECT_EQ(px[513], 255);
}

TEST_F(FontAtlasTest, SkylineRejectsFullHeightOnFullWidthNodeButPlacesItBesideTheWhiteRect) {
    SkylineNode nodes[8];
    // A 64x64 atlas with one node in use and room for eight. It keeps a pointer to nodes, so
    // filling in the first node afterwards is enough.
    SkylineAtlas fresh{64, 64, nodes, 1, 8};
    nodes[0] = {0, 0, 64};
    int x, y;
    EXPECT_EQ(atlasAddRect(&fresh, 10, 64, &x, &y), 0);
    EXPECT_EQ(atlasAddRect(&fresh, 2, 2, &x, &y), 1);
    // The 2x2 rectangle has split the skyline, leaving a node 62 wide that starts at x 2. The
    // request refused above now fits there, from the top.
    EXPECT_EQ(atlasAddRect(&fresh, 10, 64, &x, &y), 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 0);
}

TEST_F(FontAtlasTest, RegisteringTheSameNameReplacesInPlaceAndClearsGlyphs) {
    ASSERT_NE(glyph('A', GLYPH_BITMAP_REQUIRED), nullptr);
    EXPECT_EQ(fontGlyphCount(ctx, font), 1);
    int size = 0;
    uint8_t* data = defaultFont(&size);
    // A known name keeps its id, so callers that hold the id go on working. The cached glyphs
    // belonged to the old data and are dropped.
    EXPECT_EQ(fontAddFontMem(ctx, "mono", data, size, 0, 0), font);
    EXPECT_EQ(fontGlyphCount(ctx, font), 0);
    EXPECT_EQ(fontGetFontByName(ctx, "mono"), font);
    EXPECT_EQ(fontGetFontByName(ctx, "none"), -1);
}

TEST_F(FontAtlasTest, RefusedReplacementKeepsTheOldFont) {
    std::vector<uint8_t> junk(64, 0x41);
    // 64 bytes of 0x41 are no font. The refusal must come before the old font is given up, as the
    // next two checks show.
    EXPECT_EQ(fontAddFontMem(ctx, "mono", junk.data(), int(junk.size()), 0, 0), -1);
    EXPECT_NE(fontRecord(ctx, font), nullptr);
    EXPECT_NE(glyph('A', GLYPH_BITMAP_REQUIRED), nullptr);
}

TEST_F(FontAtlasTest, TwentyFirstFallbackIsRefused) {
    // The limit counts entries, not different fonts: the same font is added twenty times and each
    // one takes a place.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(fontAddFallbackFont(ctx, font, font), 1);
    EXPECT_EQ(fontAddFallbackFont(ctx, font, font), 0);
}

TEST_F(FontAtlasTest, MissingCodepointIsCachedAsGlyphZero) {
    GlyphRecord* g = glyph(0x10FFFD, GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    // Glyph 0 is the font's own sign for a missing character. Getting the same record the second
    // time shows that the miss is cached and not looked up again.
    EXPECT_EQ(g->index, 0);
    EXPECT_EQ(glyph(0x10FFFD, GLYPH_BITMAP_REQUIRED), g);
}

TEST_F(FontAtlasTest, SdfPaddingWidensTheRectangleByTenOnEachSide) {
    int size = 0;
    uint8_t* data = defaultFont(&size);
    int sdfFont = fontAddFontMemSdf(ctx, "sdf", data, size, 0, 0, kSdf);
    ASSERT_GE(sdfFont, 0);
    // Copied by value, so that requests for further glyphs cannot change what is compared.
    GlyphRecord plain = *glyph('W', GLYPH_BITMAP_REQUIRED);
    // 200 is size 20.0 in tenths, the same as glyph() uses by default; the two rectangles can be
    // compared only at equal size.
    GlyphRecord* s = fontGetGlyph(ctx, fontRecord(ctx, sdfFont), 'W', 200, 0, GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(s, nullptr);
    // Plain glyphs carry the 2-texel border only.
    EXPECT_EQ(s->x1 - s->x0, plain.x1 - plain.x0 + 20);
    EXPECT_EQ(s->y1 - s->y0, plain.y1 - plain.y0 + 20);
    // The offset moves back by the padding, so the letter itself stays where the plain one is
    // drawn.
    EXPECT_EQ(s->xoff, plain.xoff - 10);
    EXPECT_EQ(s->yoff, plain.yoff - 10);
    EXPECT_EQ(fontGetSdfEnabled(ctx, sdfFont), 1);
    EXPECT_EQ(fontGetSdfSettings(ctx, sdfFont)->padding, 10);
}

TEST_F(FontAtlasTest, OptionalThenRequiredReusesOneEntry) {
    GlyphRecord* a = glyph('B', GLYPH_BITMAP_OPTIONAL);
    ASSERT_NE(a, nullptr);
    // With an optional bitmap the record has its metrics but no place in the atlas, which x0 = -1
    // marks.
    EXPECT_EQ(a->x0, -1);
    int dirty[4];
    // Takes away the dirty area left by the white block, so that the 1 at the end can come only
    // from the bitmap of 'B'.
    fontValidateTexture(ctx, dirty);
    GlyphRecord* b = glyph('B', GLYPH_BITMAP_REQUIRED);
    EXPECT_EQ(a, b);
    EXPECT_GE(b->x0, 0);
    EXPECT_EQ(fontGlyphCount(ctx, font), 1);
    EXPECT_EQ(fontValidateTexture(ctx, dirty), 1);
}

TEST_F(FontAtlasTest, ExpandToSmallerSizeChangesNothing) {
    // A request that is already met counts as a success, and the atlas never shrinks through it.
    EXPECT_EQ(fontExpandAtlas(ctx, 256, 256), 1);
    int w, h;
    fontGetAtlasSize(ctx, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
}

TEST_F(FontAtlasTest, GlyphsKeepTheirPlaceWhenTheAtlasGrows) {
    GlyphRecord g = *glyph('Q', GLYPH_BITMAP_REQUIRED);
    // The texels are copied out first, because growing the atlas may replace its buffer.
    std::vector<uint8_t> before(fontGetTextureData(ctx, nullptr, nullptr),
                                fontGetTextureData(ctx, nullptr, nullptr) + 512 * 512);
    ASSERT_EQ(fontExpandAtlas(ctx, 1024, 512), 1);
    const uint8_t* after = fontGetTextureData(ctx, nullptr, nullptr);
    // The place stays the same but the row length doubles: texel (x, y) moves from y * 512 + x to
    // y * 1024 + x.
    for (int y = g.y0; y < g.y1; ++y)
        for (int x = g.x0; x < g.x1; ++x) ASSERT_EQ(after[y * 1024 + x], before[size_t(y) * 512 + size_t(x)]);
}

TEST_F(FontAtlasTest, StateStackOverflowAndUnderflowAreReported) {
    // One state exists from the start, so kFontMaxStates - 1 pushes fill the stack and the next
    // one overflows.
    for (int i = 1; i < kFontMaxStates; ++i) fontPushState(ctx);
    EXPECT_TRUE(errors.codes.empty());
    fontPushState(ctx);
    ASSERT_EQ(errors.codes.size(), 1u);
    EXPECT_EQ(errors.codes[0], FONT_STATES_OVERFLOW);
    for (int i = 1; i < kFontMaxStates; ++i) fontPopState(ctx);
    // The refused push was not counted: the pops above are already back at the first state, and
    // this one underflows.
    fontPopState(ctx);
    ASSERT_EQ(errors.codes.size(), 2u);
    EXPECT_EQ(errors.codes[1], FONT_STATES_UNDERFLOW);
}

TEST_F(FontAtlasTest, OverlongPathIsNotOpened) {
    // 5 + 295 makes a path of 300 characters.
    std::string path = "/tmp/" + std::string(295, 'f');
    EXPECT_EQ(fontAddFont(ctx, "long", path.c_str(), 0), -1);
    EXPECT_EQ(fontAddFont(ctx, "empty", "", 0), -1);
}

TEST_F(FontAtlasTest, HugeSdfGlyphReportsScratchFullWithoutCrashing) {
    int size = 0;
    uint8_t* data = defaultFont(&size);
    int sdfFont = fontAddFontMemSdf(ctx, "sdf", data, size, 0, 0, kSdf);
    // Grown first, so that room in the atlas is not what runs out.
    ASSERT_EQ(fontExpandAtlas(ctx, 2048, 2048), 1);
    // 8000 is a size of 800 px. The distance field needs more scratch memory than there is, yet a
    // record still comes back and the error goes through the callback.
    GlyphRecord* g = fontGetGlyph(ctx, fontRecord(ctx, sdfFont), 'M', 8000, 0, GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    ASSERT_FALSE(errors.codes.empty());
    EXPECT_EQ(errors.codes.back(), FONT_SCRATCH_FULL);
}

// ---------------------------------------------------------------------------
// Layout.

struct IterResult {
    // Counts successful iterator steps; quads counts those that ended on a whole character with a
    // glyph.
    int steps = 0;
    int quads = 0;
};

IterResult iterate(FontContext* ctx, const char* text, size_t len) {
    TextIterator it;
    GlyphQuad q;
    IterResult r;
    if (!fontTextIterInit(ctx, &it, 0, 0, text, text + len, GLYPH_BITMAP_REQUIRED)) return r;
    while (fontTextIterNext(ctx, &it, &q)) {
        ++r.steps;
        // A step that stops inside a UTF-8 sequence leaves utf8state other than 0, and a step
        // without a glyph leaves prevGlyphIndex at -1. Neither has a quad to draw.
        if (it.utf8state == 0 && it.prevGlyphIndex != -1) ++r.quads;
    }
    return r;
}

TEST_F(FontAtlasTest, IteratorDecodesUtf8) {
    // The Cyrillic letter shows that a step takes a whole sequence: three bytes, two steps. The
    // last literal is split after \xff because b and c are hex digits and would be read as part of
    // the escape.
    struct Case {
        const char* name;
        std::string text;
        int steps;
        int quads;
    } cases[] = {
        {"empty", "", 0, 0},
        {"ascii", "ab", 2, 2},
        {"two-byte letter", "a\xd0\x96", 2, 2},
        {"cut inside a sequence", "a\xd0", 2, 1},
        {"invalid byte rejects the rest", "a\xff" "bc", 2, 1},
    };
    for (const Case& c : cases) {
        IterResult r = iterate(ctx, c.text.data(), c.text.size());
        EXPECT_EQ(r.steps, c.steps) << c.name;
        EXPECT_EQ(r.quads, c.quads) << c.name;
    }
}

TEST_F(FontAtlasTest, TextBoundsOnTheKnownFont) {
    // The monospace advance is 1233/2048 em: 12.04 px at size 20, 12 after rounding.
    float b[4];
    // Five glyphs of 12 px make 60. The result is the advance, so the start at x 10 is not part of
    // it.
    EXPECT_FLOAT_EQ(fontTextBounds(ctx, 10, 50, "Hello", nullptr, b), 60.0f);
    EXPECT_FLOAT_EQ(fontTextBounds(ctx, 10, 50, "", nullptr, b), 0.0f);
    EXPECT_FLOAT_EQ(b[0], 10.0f);
    EXPECT_FLOAT_EQ(b[2], 10.0f);
    EXPECT_FLOAT_EQ(b[1], 50.0f);
    fontSetSpacing(ctx, 1.6f);  // rounded to 2 whole pixels between glyphs
    // Spacing falls only between glyphs: 60 + 4 * 2 = 68.
    EXPECT_FLOAT_EQ(fontTextBounds(ctx, 0, 0, "Hello", nullptr, nullptr), 68.0f);
    fontSetSpacing(ctx, 0.0f);
    fontSetAlign(ctx, ALIGN_RIGHT | ALIGN_BASELINE);
    fontTextBounds(ctx, 100, 0, "Hello", nullptr, b);
    EXPECT_LE(b[2], 100.0f);
    // The text starts at 100 - 60 = 40. The 2 px leave room for a glyph quad that begins slightly
    // left of its pen position.
    EXPECT_GE(b[0], 40.0f - 2.0f);
}

TEST_F(FontAtlasTest, CentredTextStartsHalfTheAdvanceLeft) {
    fontSetAlign(ctx, ALIGN_CENTER | ALIGN_BASELINE);
    float adv = fontTextBounds(ctx, 100, 0, "abc", nullptr, nullptr);
    TextIterator it;
    fontTextIterInit(ctx, &it, 100, 0, "abc", nullptr, GLYPH_BITMAP_OPTIONAL);
    // Three glyphs advance 36 px, so the pen starts at 100 - 18 = 82.
    EXPECT_FLOAT_EQ(it.x, 100 - adv / 2);
}

TEST_F(FontAtlasTest, VerticalAlignmentFirstBitWins) {
    float asc = 0, desc = 0, lineh = 0;
    fontVertMetrics(ctx, &asc, &desc, &lineh);
    EXPECT_GT(asc, 0);
    EXPECT_LT(desc, 0);
    EXPECT_FLOAT_EQ(lineh, asc - desc);
    FontRecord* f = fontRecord(ctx, font);
    // When several bits are set, top wins over bottom and, two lines down, baseline wins over
    // bottom. 200 is again the size in tenths.
    EXPECT_FLOAT_EQ(fontVertAlign(ctx, f, ALIGN_TOP | ALIGN_BOTTOM, 200), asc);
    EXPECT_FLOAT_EQ(fontVertAlign(ctx, f, ALIGN_BOTTOM, 200), desc);
    EXPECT_FLOAT_EQ(fontVertAlign(ctx, f, ALIGN_BASELINE | ALIGN_BOTTOM, 200), 0.0f);
}

TEST_F(FontAtlasTest, QuadOrientationFollowsTheTopLeftFlag) {
    for (uint8_t flags : {uint8_t(FONT_ZERO_TOPLEFT), uint8_t(0)}) {
        // Replaces the context SetUp made, since the orientation is fixed when the context is
        // created.
        make(flags);
        TextIterator it;
        GlyphQuad q;
        fontTextIterInit(ctx, &it, 0, 0, "H", nullptr, GLYPH_BITMAP_REQUIRED);
        ASSERT_EQ(fontTextIterNext(ctx, &it, &q), 1);
        // With the flag y grows downwards and the quad's first y is the smaller one; without it
        // the order is reversed. The texture's s runs left to right in both cases.
        if (flags) EXPECT_LT(q.y0, q.y1);
        else EXPECT_GT(q.y0, q.y1);
        EXPECT_LT(q.s0, q.s1);
    }
}

TEST_F(FontAtlasTest, InvalidFontIdLeavesTextAlone) {
    fontSetFont(ctx, 7);
    TextIterator it;
    EXPECT_EQ(fontTextIterInit(ctx, &it, 0, 0, "a", nullptr, GLYPH_BITMAP_REQUIRED), 0);
    EXPECT_FLOAT_EQ(fontTextBounds(ctx, 0, 0, "a", nullptr, nullptr), 0.0f);
    // Nothing is drawn, so the returned x is the one passed in.
    EXPECT_FLOAT_EQ(fontDrawText(ctx, 5, 0, "a", nullptr), 5.0f);
    float miny = -3, maxy = -3;
    fontLineBounds(ctx, 0, &miny, &maxy);
    // The outputs are left as they were, so a caller has to set them before the call.
    EXPECT_EQ(miny, -3);
}

}  // namespace

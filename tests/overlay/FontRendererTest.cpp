// The text renderer's batching and atlas bookkeeping against a recording
// device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"
#include "overlay/TextMetrics.h"

namespace {

// Stands in for a graphics device: it keeps the size its texture would have and notes each size
// change and the vertex count of each draw. The checks in its overrides run during every test that
// draws.
class RecordingRenderer : public fons::FontRenderer {
public:
    bool createDeviceObjects() override { return true; }
    void releaseDeviceObjects() override {}
    void updateAtlas(int width, int height, const uint8_t*) override {
        // atlasWidth and atlasHeight still hold the previous size during this call, so a
        // difference means that a new texture is needed.
        if (width != atlasWidth || height != atlasHeight) {
            deviceWidth = width;
            deviceHeight = height;
            sizes.push_back({width, height});
        } else {
            // Replacing pixels only works on a texture of exactly that size.
            EXPECT_EQ(width, deviceWidth);
            EXPECT_EQ(height, deviceHeight);
        }
    }
    void setRenderState(float, float) override {}
    void renderDraw() override {
        batches.push_back(vertexCount);
        int w = 0, h = 0;
        fontGetAtlasSize(atlas, &w, &h);
        // Quads were made for the atlas the device now holds.
        EXPECT_EQ(w, deviceWidth);
        EXPECT_EQ(h, deviceHeight);
        EXPECT_EQ(atlasWidth, deviceWidth);
    }
    // Must match the 512 x 512 atlas created in SetUp, as the first upload of that size is taken
    // as a pixel update.
    int deviceWidth = 512, deviceHeight = 512;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> batches;
};

class FontRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        FontContextParams p;
        p.width = p.height = 512;
        p.flags = FONT_ZERO_TOPLEFT;
        r.atlas = fontCreateContext(&p);
        ASSERT_NE(r.atlas, nullptr);
        // The handler is what lets the renderer react to a full atlas; one test below takes it
        // away on purpose.
        fontSetErrorCallback(r.atlas, fons::FontRenderer::onError, &r);
        const Resource* res = findResource("fonts/DejaVuSansMono.ttf");
        ASSERT_NE(res, nullptr);
        r.fontId = fontAddFontMemSdf(r.atlas, "font", const_cast<uint8_t*>(res->data), int(res->size), 0, 0,
                                     FontSdfSettings{1, 127, 10, 8.0f});
        ASSERT_EQ(r.fontId, 0);
        fontSetFont(r.atlas, r.fontId);
        fontSetSize(r.atlas, 14);
    }
    void TearDown() override { fontDeleteContext(r.atlas); }
    float add(const std::string& text) { return r.addText(0, 20, text.size(), text.data()); }
    RecordingRenderer r;
};

TEST_F(FontRendererTest, NoFontDrawsNothing) {
    r.fontId = -1;
    // Without a font the pen stays at its start, here 7, and the flush has nothing to draw.
    EXPECT_FLOAT_EQ(r.addText(7, 0, 3, "abc"), 7.0f);
    r.flush();
    EXPECT_TRUE(r.batches.empty());
}

TEST_F(FontRendererTest, RunLongerThanABatchIsSplitAtTheBatchSize) {
    add(std::string(1000, 'x'));
    r.flush();
    int total = 0;
    for (int n : r.batches) {
        EXPECT_LE(n, fons::FontRenderer::kMaxVertices);
        total += n;
    }
    // Each glyph is a quad of two triangles, so 1000 glyphs make 6000 vertices.
    EXPECT_EQ(total, 6000);
    // A full batch ends at a whole glyph, hence the limit rounded down to a multiple of 6.
    EXPECT_EQ(r.batches.front(), fons::FontRenderer::kMaxVertices - fons::FontRenderer::kMaxVertices % 6);
}

TEST_F(FontRendererTest, ABatchThatWouldOverflowIsDrawnFirst) {
    // 600 glyphs fill 3600 vertices and stay pending. After "zz" there are 3612, and the next 600
    // no longer fit, so the pending ones are drawn and the new run starts a fresh batch. This
    // needs a kMaxVertices that holds 3612 but not 4212.
    add(std::string(600, 'y'));
    EXPECT_TRUE(r.batches.empty());
    add("zz");  // 12 more reserved: 3600 + 12 still fits
    EXPECT_TRUE(r.batches.empty());
    add(std::string(100, 'w'));
    ASSERT_EQ(r.batches.size(), 1u);
    EXPECT_EQ(r.batches[0], 3612);
    EXPECT_EQ(r.vertexCount, 600);
}

TEST_F(FontRendererTest, AtlasGrowsBySmallerSideThenResetsAtTheDeviceLimit) {
    r.maxTextureSize = 1024;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Two growth steps must come first, so the reset is the third size change at the earliest.
    auto sawReset = [&] { return r.sizes.size() >= 3 && r.sizes.back() == std::make_pair(512, 512); };
    // Every new font size needs its own glyphs in the atlas, which fills it step by step; the
    // upper limit ends the loop if no reset happens.
    for (int size = 20; size < 400 && !sawReset(); size += 7) {
        fontSetSize(r.atlas, float(size));
        add(letters);
        r.flush();
    }
    ASSERT_GE(r.sizes.size(), 3u);
    // With equal sides the height doubles first, then the width as the smaller one. At 1024 x 1024
    // neither side may grow further, so the next full atlas starts again at 512 x 512.
    EXPECT_EQ(r.sizes[0], std::make_pair(512, 1024));
    EXPECT_EQ(r.sizes[1], std::make_pair(1024, 1024));
    EXPECT_TRUE(sawReset());
}

TEST_F(FontRendererTest, DeviceTextureFollowsTheAtlasAfterAFailedGlyph) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int size = 20; size < 200 && r.atlasWidth < 1024; size += 7) {
        fontSetSize(r.atlas, float(size));
        add(letters);
        r.flush();
    }
    ASSERT_EQ(r.atlasWidth, 1024);
    // Without a handler a full atlas fails the glyph: the renderer starts over
    // on a 512 x 512 atlas while the device texture is still 1024 wide.
    fontSetErrorCallback(r.atlas, nullptr, nullptr);
    // Sizes not used before keep adding glyphs until the atlas overflows. The width check before
    // the loop guarantees that sizes is not empty here.
    for (int i = 0; i < 40 && r.sizes.back() != std::make_pair(512, 512); ++i) {
        fontSetSize(r.atlas, float(60 + i));
        add(letters);
        r.flush();
    }
    EXPECT_EQ(r.sizes.back(), std::make_pair(512, 512));
    int w = 0, h = 0;
    fontGetAtlasSize(r.atlas, &w, &h);
    // The renderer's own idea of the size must equal the atlas's real one, or later quads would
    // address the wrong part of the texture.
    EXPECT_EQ(r.atlasWidth, w);
    EXPECT_EQ(r.atlasHeight, h);
}

// The compose measures with metrics of its own where the painter's runs end,
// to the bit: both alignments, any start, sizes that make the painter's atlas
// grow and start over, Cyrillic and signs; and nothing without a font.
TEST_F(FontRendererTest, TextMetricsEndWhereThePaintersRunsEnd) {
    // The published font is shared by the whole process, so it is remembered here and put back at
    // the end.
    const std::shared_ptr<const OSD::FontFace> before = OSD::publishedFontFace();
    OSD::publishFontFace(nullptr);
    OSD::TextMetrics metrics;
    EXPECT_FALSE(metrics.follow());
    EXPECT_EQ(metrics.lineHeight(), 0.0f);
    EXPECT_EQ(metrics.penAfter(7.5f, "812", ALIGN_LEFT), 7.5f);

    const Resource* res = findResource("fonts/DejaVuSansMono.ttf");
    ASSERT_NE(res, nullptr);
    // Publishes the same font bytes the painter loaded in SetUp, which exact agreement depends on.
    OSD::publishFontFace(std::make_shared<const OSD::FontFace>(OSD::FontFace{nullptr, res->data, res->size, 1.0f}));
    ASSERT_TRUE(metrics.follow());
    r.maxTextureSize = 1024;
    // Letter spacing moves the pen, so the painter has to use the same spacing as the metrics.
    fontSetSpacing(r.atlas, 1.0f);
    const char* texts[] = {"812", "km/h", "N/A", "\xD0\xA1\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C",
                           "\xE2\x81\xB0 -12.5%", "WAVE To"};
    int compared = 0;
    // Runs through 11 sizes, from 9.5 to about 221, since another factor of 1.37 would pass 300.
    for (float size = 9.5f; size < 300.0f; size *= 1.37f) {
        fontSetSize(r.atlas, size);
        metrics.setSize(size);
        EXPECT_EQ(metrics.lineHeight(), [&] {
            float lh = 0;
            fontVertMetrics(r.atlas, nullptr, nullptr, &lh);
            return lh;
        }()) << size;
        for (const char* text : texts)
            for (int align : {ALIGN_LEFT, ALIGN_RIGHT})
                for (float x : {0.0f, 123.37f}) {
                    fontSetAlign(r.atlas, align | ALIGN_BASELINE);
                    const float painted = r.addText(x, 40.0f, std::strlen(text), text);
                    // EXPECT_EQ compares the floats exactly, without the tolerance of
                    // EXPECT_FLOAT_EQ.
                    EXPECT_EQ(metrics.penAfter(x, text, align), painted) << text << " " << size << " " << align;
                    ++compared;
                }
        r.flush();
    }
    // 11 sizes, 6 texts, 2 alignments and 2 starts make 264 comparisons, so a loop that ends early
    // cannot pass unnoticed.
    EXPECT_EQ(compared, 11 * 6 * 2 * 2);
    EXPECT_GE(r.sizes.size(), 2u) << "the painter's atlas grew on the way";
    OSD::publishFontFace(before);
}

}  // namespace

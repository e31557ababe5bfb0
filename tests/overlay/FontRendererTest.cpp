// The text renderer's batching and atlas bookkeeping against a recording
// device.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"

namespace {

class RecordingRenderer : public fons::FontRenderer {
public:
    bool createDeviceObjects() override { return true; }
    void releaseDeviceObjects() override {}
    void updateAtlas(int width, int height, const uint8_t*) override {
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
    EXPECT_EQ(total, 6000);
    EXPECT_EQ(r.batches.front(), fons::FontRenderer::kMaxVertices - fons::FontRenderer::kMaxVertices % 6);
}

TEST_F(FontRendererTest, ABatchThatWouldOverflowIsDrawnFirst) {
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
    auto sawReset = [&] { return r.sizes.size() >= 3 && r.sizes.back() == std::make_pair(512, 512); };
    for (int size = 20; size < 400 && !sawReset(); size += 7) {
        fontSetSize(r.atlas, float(size));
        add(letters);
        r.flush();
    }
    ASSERT_GE(r.sizes.size(), 3u);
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
    for (int i = 0; i < 40 && r.sizes.back() != std::make_pair(512, 512); ++i) {
        fontSetSize(r.atlas, float(60 + i));
        add(letters);
        r.flush();
    }
    EXPECT_EQ(r.sizes.back(), std::make_pair(512, 512));
    int w = 0, h = 0;
    fontGetAtlasSize(r.atlas, &w, &h);
    EXPECT_EQ(r.atlasWidth, w);
    EXPECT_EQ(r.atlasHeight, h);
}

}  // namespace

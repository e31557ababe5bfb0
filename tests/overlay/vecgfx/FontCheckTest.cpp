// The structure check that stands between outside font files and the
// rasteriser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Resources.h"
#include "overlay/vecgfx/FontAtlas.h"
#include "overlay/vecgfx/FontCheck.h"
#include "TestSupport.h"

namespace {

std::vector<uint8_t> corpusFile(const char* name) {
    std::string text = testsupport::readText(std::string(VORKA_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_font/" + name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> defaultFont() {
    const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
    return r ? std::vector<uint8_t>(r->data, r->data + r->size) : std::vector<uint8_t>();
}

bool check(const std::vector<uint8_t>& bytes, const char** why = nullptr) {
    return fontCheckFile(bytes.data(), bytes.size(), 0, nullptr, why);
}

struct Drawn {
    bool accepted = false;
    int ink = 0;    // atlas texels written
    int stray = 0;  // of those, texels outside every drawn glyph's box
};

// Registers and draws from an exact-size heap copy so ASan sees every stray read.
Drawn registerAndDraw(const std::vector<uint8_t>& bytes) {
    FontContextParams p;
    p.width = p.height = 256;
    p.flags = FONT_ZERO_TOPLEFT;
    FontContext* ctx = fontCreateContext(&p);
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    int id = fontAddFontMemSdf(ctx, "f", copy, int(bytes.size()), 1, 0, FontSdfSettings{1, 127, 10, 8.0f});
    Drawn out;
    out.accepted = id >= 0;
    if (out.accepted) {
        const char* text = "AWgj";
        fontSetFont(ctx, id);
        fontSetSize(ctx, 24);
        fontDrawText(ctx, 0, 30, text, nullptr);
        // The texel boxes of the glyphs drawn, and the context's own white texels.
        std::vector<std::array<long, 4>> boxes = {{0, 0, 2, 2}};
        TextIterator it;
        GlyphQuad q;
        fontTextIterInit(ctx, &it, 0, 30, text, nullptr, GLYPH_BITMAP_OPTIONAL);
        while (fontTextIterNext(ctx, &it, &q))
            boxes.push_back({std::lround(q.s0 * 256), std::lround(q.t0 * 256), std::lround(q.s1 * 256),
                             std::lround(q.t1 * 256)});
        int w = 0, h = 0;
        const uint8_t* tex = fontGetTextureData(ctx, &w, &h);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                if (!tex[y * w + x]) continue;
                ++out.ink;
                const bool inBox = std::any_of(boxes.begin(), boxes.end(), [&](const std::array<long, 4>& b) {
                    return x >= b[0] && y >= b[1] && x < b[2] && y < b[3];
                });
                out.stray += inBox ? 0 : 1;
            }
    }
    fontDeleteContext(ctx);
    return out;
}

TEST(FontCheck, AcceptsRealFontsAndRefusesBrokenOnes) {
    struct Case {
        const char* file;
        bool accepted;
    } cases[] = {
        {"square.ttf", true},           {"composite.ttf", true},
        {"truncated.ttf", false},       {"composite_loop.ttf", false},
        {"table_outside.ttf", false},   {"collection_outside.ttc", false},
        {"noise.bin", false},           {"table_at_zero.ttf", false},
        {"composite_out_of_range.ttf", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = corpusFile(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        const char* why = "";
        EXPECT_EQ(check(bytes, &why), c.accepted) << c.file << ": " << why;
        const Drawn drawn = registerAndDraw(bytes);
        EXPECT_EQ(drawn.accepted, c.accepted) << c.file;
        if (c.accepted) {
            EXPECT_GT(drawn.ink, 20) << c.file;
            EXPECT_EQ(drawn.stray, 0) << c.file;
        }
    }
    std::vector<uint8_t> dejavu = defaultFont();
    EXPECT_TRUE(check(dejavu));
    FontCheckResult result;
    EXPECT_FALSE(fontCheckFile(dejavu.data(), dejavu.size(), 1, &result, nullptr));  // no second face
}

TEST(FontCheck, TruncatedAndMutatedFontsNeverCrash) {
    std::vector<uint8_t> dejavu = defaultFont();
    std::vector<uint8_t> square = corpusFile("square.ttf");
    for (size_t cut : {size_t(0), size_t(4), size_t(12), size_t(100), size_t(1000), dejavu.size() / 2}) {
        std::vector<uint8_t> part(dejavu.begin(), dejavu.begin() + long(cut));
        EXPECT_FALSE(registerAndDraw(part).accepted) << cut;
    }
    // The last byte is table padding: accepted or not, it must not crash.
    EXPECT_EQ(registerAndDraw(std::vector<uint8_t>(dejavu.begin(), dejavu.end() - 1)).stray, 0);
    // A damaged font is refused, or what it draws stays inside its glyphs' boxes.
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = (round % 3 == 0) ? dejavu : square;
        // Damage the header and directory area most: that is what the check reads first.
        size_t span = std::min<size_t>(bytes.size(), round % 2 ? 512 : bytes.size());
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) bytes[rng() % span] = uint8_t(rng());
        const Drawn drawn = registerAndDraw(bytes);
        EXPECT_EQ(drawn.stray, 0) << "round " << round << ": " << drawn.ink << " texels drawn";
        accepted += drawn.accepted ? 1 : 0;
    }
    // Both outcomes were met.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 300);
}

}  // namespace

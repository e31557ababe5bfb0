// The structure check that stands between outside font files and the
// rasteriser.
#include <gtest/gtest.h>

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

// Registers and draws from an exact-size heap copy so ASan sees every stray read.
bool registerAndDraw(const std::vector<uint8_t>& bytes) {
    FontContextParams p;
    p.width = p.height = 256;
    p.flags = FONT_ZERO_TOPLEFT;
    FontContext* ctx = fontCreateContext(&p);
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    int id = fontAddFontMemSdf(ctx, "f", copy, int(bytes.size()), 1, 0, FontSdfSettings{1, 127, 10, 8.0f});
    if (id >= 0) {
        fontSetFont(ctx, id);
        fontSetSize(ctx, 24);
        fontDrawText(ctx, 0, 30, "AWgj", nullptr);
    }
    fontDeleteContext(ctx);
    return id >= 0;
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
        EXPECT_EQ(registerAndDraw(bytes), c.accepted) << c.file;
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
        EXPECT_FALSE(registerAndDraw(part)) << cut;
    }
    // The last byte is table padding: accepted or not, it must not crash.
    registerAndDraw(std::vector<uint8_t>(dejavu.begin(), dejavu.end() - 1));
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = (round % 3 == 0) ? dejavu : square;
        // Damage the header and directory area most: that is what the check reads first.
        size_t span = std::min<size_t>(bytes.size(), round % 2 ? 512 : bytes.size());
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) bytes[rng() % span] = uint8_t(rng());
        registerAndDraw(bytes);
    }
}

}  // namespace

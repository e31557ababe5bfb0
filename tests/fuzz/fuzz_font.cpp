// Font files from outside: the structure check either refuses them or they
// register, lay out and rasterise (coverage and distance field) without
// reading outside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "overlay/vecgfx/FontAtlas.h"
#include "overlay/vecgfx/FontCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 24)) return 0;
    FontContextParams params;
    params.width = params.height = 256;
    params.flags = FONT_ZERO_TOPLEFT;
    FontContext* ctx = fontCreateContext(&params);
    if (!ctx) return 0;
    // An exact-size copy, so any read past the end is caught.
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(copy, data, size);
    bool accepted = fontCheckFile(copy, size, 0, nullptr, nullptr);
    int plain = fontAddFontMem(ctx, "plain", copy, int(size), 1, 0);
    if ((plain >= 0) != accepted) std::abort();
    if (plain >= 0) {
        auto* copy2 = static_cast<uint8_t*>(std::malloc(size));
        std::memcpy(copy2, data, size);
        int sdf = fontAddFontMemSdf(ctx, "sdf", copy2, int(size), 1, 0, FontSdfSettings{1, 127, 10, 8.0f});
        const char* text = "Aa0 \xd0\x96\xe2\x82\xac";
        for (int font : {plain, sdf}) {
            fontSetFont(ctx, font);
            for (float px : {9.0f, 31.0f}) {
                fontSetSize(ctx, px);
                fontTextBounds(ctx, 0, 0, text, nullptr, nullptr);
                fontDrawText(ctx, 0, 40, text, nullptr);
            }
        }
    }
    fontDeleteContext(ctx);
    return 0;
}

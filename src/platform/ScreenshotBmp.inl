#pragma once
// Template body of Win32::encodeBmp.
#include <cstring>

namespace Win32 {

template <class Pixel>
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, Pixel pixel) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out(54 + static_cast<size_t>(pixels), 0);
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, pixels + 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = out.data() + 54 + static_cast<size_t>(height - 1 - row) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t rgb = pixel(x, row);
            line[3 * x] = static_cast<uint8_t>(rgb);
            line[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
            line[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
    return out;
}

}  // namespace Win32

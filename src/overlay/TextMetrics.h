#pragma once
// Advances and line heights of the font the window draws with, for laying
// text out off the thread that paints: the compose measures the groups with
// them. A context of its own on the painter's font bytes, glyph metrics only
// (no atlas, no device).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Lock.h"
#include "overlay/vecgfx/FontAtlas.h"

namespace OSD {

// The distance-field settings the overlay's fonts are loaded with.
constexpr FontSdfSettings kOverlayFontSdf{1, 127, 10, 8.0f};

// The font a painter loaded: its file bytes (shared, never changed) and the
// scale the painter lays text out at.
struct FontFace {
    std::shared_ptr<const std::vector<uint8_t>> owned;  // null for a stored font
    const uint8_t* data = nullptr;
    size_t size = 0;
    float scale = 1.0f;
};

// The face the window draws with now; null before a painter loaded one.
// Any thread.
void publishFontFace(std::shared_ptr<const FontFace> face);
std::shared_ptr<const FontFace> publishedFontFace();

class TextMetrics {
public:
    TextMetrics() = default;
    ~TextMetrics();
    TextMetrics(const TextMetrics&) = delete;
    TextMetrics& operator=(const TextMetrics&) = delete;

    // Takes the published face, when it changed; false while there is none.
    // These calls are made with `lock` held.
    bool follow();
    // Size in page pixels, as the painter sets it.
    void setSize(float size);
    // As the painter's: 0 without a face.
    float lineHeight() const;
    // The pen x after `s` is laid out from x with the alignment (FontAlign),
    // as the painter's text run returns it. Caches the glyphs' metrics.
    float penAfter(float x, const char* s, int align);

    // One measuring thread at a time.
    Mutex<LockRank::TextMeasure> lock;

private:
    void release();
    float layOut(float x, const char* s, size_t length, int align);
    std::shared_ptr<const FontFace> face_;
    FontContext* context_ = nullptr;
    int fontId_ = -1;
    float size_ = 0;
    // Runs already laid out, by text, size, start and alignment: a steady
    // frame measures the same texts again.
    struct Known {
        float x = 0, size = 0, end = 0;
        int align = 0;
        char text[28] = {};
    };
    static constexpr size_t kKnown = 512;
    std::unique_ptr<Known[]> known_;
};

}  // namespace OSD

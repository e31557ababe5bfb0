/*
 * Measures text with a font context separate from the painter's. A face is published under its own
 * lock and picked up by follow(), which rebuilds the context when the pointer changes; setSize
 * must then be called again, since the size lives in the context. penAfter answers repeated short
 * runs from a fixed table and sends the rest to layOut.
 */
#include "overlay/TextMetrics.h"
#include "core/Lock.h"

#include <cstring>

#include "overlay/FontRenderer.h"


namespace OSD {

namespace {

struct PublishedFace {
    Mutex<LockRank::FontFace> lock;
    std::shared_ptr<const FontFace> face;
};
PublishedFace published;

}  // namespace

void publishFontFace(std::shared_ptr<const FontFace> face) {
    std::lock_guard hold(published.lock);
    published.face = std::move(face);
}

std::shared_ptr<const FontFace> publishedFontFace() {
    std::lock_guard hold(published.lock);
    return published.face;
}

TextMetrics::~TextMetrics() { release(); }

void TextMetrics::release() {
    // Deleted before face_ is dropped, because the context was built on its bytes. The remembered
    // runs go too, as they hold for that face alone.
    if (context_) fontDeleteContext(context_);
    context_ = nullptr;
    fontId_ = -1;
    face_.reset();
    known_.reset();
}

bool TextMetrics::follow() {
    std::shared_ptr<const FontFace> now = publishedFontFace();
    // An unchanged face whose setup failed is not tried again: face_ is kept and context_ stays
    // null.
    if (now == face_) return context_ != nullptr;
    release();
    face_ = std::move(now);
    if (!face_ || !face_->data || face_->size == 0) return false;
    // Glyphs are only measured: the smallest atlas will do.
    FontContextParams p;
    p.width = p.height = 16;
    p.flags = FONT_ZERO_TOPLEFT;
    context_ = fontCreateContext(&p);
    if (!context_) return false;
    // The painter's distance-field settings: a glyph's box is checked with them.
    fontId_ = fontAddFontMemSdf(context_, "font", const_cast<uint8_t*>(face_->data), int(face_->size), 0, 0,
                                kOverlayFontSdf);
    if (fontId_ < 0) {
        fontDeleteContext(context_);
        context_ = nullptr;
        return false;
    }
    fontSetFont(context_, fontId_);
    fontSetSpacing(context_, 1.0f);
    known_ = std::make_unique<Known[]>(kKnown);
    return true;
}

void TextMetrics::setSize(float size) {
    if (!context_) return;
    size_ = size;
    fontSetSize(context_, size * face_->scale);
}

float TextMetrics::lineHeight() const {
    float lh = 0;
    if (context_) fontVertMetrics(context_, nullptr, nullptr, &lh);
    return lh;
}

float TextMetrics::penAfter(float x, const char* s, int align) {
    if (!context_ || !s || !*s) return x;
    const size_t length = std::strlen(s);
    // Texts of 28 bytes or more do not fit an entry with their terminator and are laid out each
    // time.
    if (length >= sizeof(Known::text)) return layOut(x, s, length, align);
    uint32_t xBits, sizeBits;
    std::memcpy(&xBits, &x, sizeof x);
    std::memcpy(&sizeBits, &size_, sizeof size_);
    uint64_t h = fons::hashBytes(fons::kHashSeed, s, length);
    h ^= (uint64_t(xBits) << 32 | sizeBits) * 0x9E3779B97F4A7C15ull + uint64_t(align);
    h ^= h >> 29;
    Known& k = known_[h % kKnown];
    // The hash only picks the entry, so the full key is compared, terminator included: "ab" does
    // not match "abc". A different run landing here replaces the old one.
    if (k.x == x && k.size == size_ && k.align == align && std::memcmp(k.text, s, length + 1) == 0) return k.end;
    k.x = x;
    k.size = size_;
    k.align = align;
    std::memcpy(k.text, s, length + 1);
    k.end = layOut(x, s, length, align);
    return k.end;
}

// The painter's text run, without its quads.
float TextMetrics::layOut(float x, const char* s, size_t length, int align) {
    // Layout runs in scaled units and the result is scaled back: at scale 1.25 a start of 100 goes
    // in as 125, and an end of 150 comes back as 120.
    const float scale = face_->scale;
    fontSetAlign(context_, align | ALIGN_BASELINE);
    TextIterator iter;
    GlyphQuad q;
    if (!fontTextIterInit(context_, &iter, x * scale, 0.0f, s, s + length, GLYPH_BITMAP_OPTIONAL)) return x;
    while (fontTextIterNext(context_, &iter, &q)) {
    }
    return iter.nextx / scale;
}

}  // namespace OSD

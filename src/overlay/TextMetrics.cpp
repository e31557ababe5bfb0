#include "overlay/TextMetrics.h"

#include <cstring>


namespace OSD {

namespace {

struct PublishedFace {
    std::mutex lock;
    std::shared_ptr<const FontFace> face;
};
PublishedFace published;

}  // namespace

void publishFontFace(std::shared_ptr<const FontFace> face) {
    std::lock_guard<std::mutex> hold(published.lock);
    published.face = std::move(face);
}

std::shared_ptr<const FontFace> publishedFontFace() {
    std::lock_guard<std::mutex> hold(published.lock);
    return published.face;
}

TextMetrics::~TextMetrics() { release(); }

void TextMetrics::release() {
    if (context_) fontDeleteContext(context_);
    context_ = nullptr;
    fontId_ = -1;
    face_.reset();
}

bool TextMetrics::follow() {
    std::shared_ptr<const FontFace> now = publishedFontFace();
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
    return true;
}

void TextMetrics::setSize(float size) {
    if (context_) fontSetSize(context_, size * face_->scale);
}

float TextMetrics::lineHeight() const {
    float lh = 0;
    if (context_) fontVertMetrics(context_, nullptr, nullptr, &lh);
    return lh;
}

float TextMetrics::penAfter(float x, const char* s, int align) {
    if (!context_ || !s || !*s) return x;
    const float scale = face_->scale;
    fontSetAlign(context_, align | ALIGN_BASELINE);
    TextIterator iter;
    GlyphQuad q;
    if (!fontTextIterInit(context_, &iter, x * scale, 0.0f, s, s + std::strlen(s), GLYPH_BITMAP_OPTIONAL)) return x;
    while (fontTextIterNext(context_, &iter, &q)) {
    }
    return iter.nextx / scale;
}

}  // namespace OSD

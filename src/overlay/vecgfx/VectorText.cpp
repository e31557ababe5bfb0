// Vector engine: fonts, text drawing (coverage or signed distance field),
// glyph positions, line breaking and text boxes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "overlay/vecgfx/VectorGfx.h"

namespace vg {

namespace {

using detail::state;

// Adding a half and truncating rounds a non-negative a to the nearest multiple of d: 1.237 with d
// = 0.01 gives 123.7, then int(124.2) = 124, so about 1.24.
float quantize(float a, float d) { return float(int(a / d + 0.5f)) * d; }

// Averages the lengths of two vectors taken from the transform, so a pure rotation gives 1 and a
// scale of 2 by 3 gives 2.5. The 0.01 step lets nearly equal transforms share one glyph size.
// Beyond the cap of 4 glyphs are no longer made larger; the transform in drawText stretches their
// quads instead.
float getFontScale(const VectorState* s) {
    float sx = sqrtf(s->xform[0] * s->xform[0] + s->xform[2] * s->xform[2]);
    float sy = sqrtf(s->xform[1] * s->xform[1] + s->xform[3] * s->xform[3]);
    return std::min(quantize((sx + sy) * 0.5f, 0.01f), 4.0f);
}

// The pixel ratio is applied after the cap, so the result can pass 4: a capped 4 with a ratio of 2
// gives 8. Callers multiply positions by this value before using the font context and divide what
// comes back.
float fontScaleOf(VectorContext* ctx) { return getFontScale(state(ctx)) * ctx->devicePxRatio; }

// Copies the current state into the font context, with lengths converted to scaled units. The
// public setters only change the state, so this has to run before any glyph walk or metrics query,
// and again after a state change that the query should see.
void applyFontState(VectorContext* ctx, float scale) {
    VectorState* s = state(ctx);
    fontSetSize(ctx->fs, s->fontSize * scale);
    fontSetSpacing(ctx->fs, s->letterSpacing * scale);
    fontSetBlur(ctx->fs, s->fontBlur * scale);
    fontSetAlign(ctx->fs, s->textAlign);
    fontSetFont(ctx->fs, s->fontId);
}

// Uploads only the rectangle of the atlas that changed, given as left, top, right, bottom. It
// targets the texture at fontImageIdx, so it must run before that index moves on and before a draw
// that samples the new glyphs.
void flushTextTexture(VectorContext* ctx) {
    int dirty[4];
    if (fontValidateTexture(ctx->fs, dirty)) {
        int fontImage = ctx->fontImages[ctx->fontImageIdx];
        if (fontImage != 0) {
            int iw, ih;
            const uint8_t* data = fontGetTextureData(ctx->fs, &iw, &ih);
            int x = dirty[0], y = dirty[1];
            int w = dirty[2] - dirty[0], h = dirty[3] - dirty[1];
            ctx->params.renderUpdateTexture(ctx->params.userPtr, fontImage, x, y, w, h, data);
        }
    }
}

// Moves on to the next atlas texture and empties the font atlas. Pending pixels are uploaded
// first, because after the switch they would be lost to the old texture. Returns 0 when the last
// slot is in use or texture creation fails; the index and the atlas are then left as they were.
int allocTextAtlas(VectorContext* ctx) {
    flushTextTexture(ctx);
    if (ctx->fontImageIdx >= kMaxFontImages - 1) return 0;
    int iw, ih;
    // A texture already present in the next slot is reused at its own size.
    if (ctx->fontImages[ctx->fontImageIdx + 1] != 0) {
        imageSize(ctx, ctx->fontImages[ctx->fontImageIdx + 1], &iw, &ih);
    } else {
        imageSize(ctx, ctx->fontImages[ctx->fontImageIdx], &iw, &ih);
        // Doubles the shorter side, or the width when both are equal: 512x512 becomes 1024x512,
        // then 1024x1024.
        if (iw > ih) ih *= 2;
        else iw *= 2;
        // One side over the limit sets both sides to 2048, so 4096x2048 becomes 2048x2048.
        if (iw > 2048 || ih > 2048) iw = ih = 2048;
        int image = ctx->params.renderCreateTexture(ctx->params.userPtr, TEXTURE_ALPHA, iw, ih, 0, nullptr);
        if (image == 0) return 0;
        ctx->fontImages[ctx->fontImageIdx + 1] = image;
    }
    // Advanced only after a texture is known to exist, since drawing and uploading both look it up
    // through this index.
    ++ctx->fontImageIdx;
    fontResetAtlas(ctx->fs, iw, ih);
    return 1;
}

// Next glyph of a walk without bitmaps: incomplete UTF-8 is skipped, and a
// glyph that could not be made is retried once on a new atlas texture.
bool nextMeasured(VectorContext* ctx, TextIterator* iter, TextIterator* prev, GlyphQuad* q) {
    while (fontTextIterNext(ctx->fs, iter, q)) {
        if (iter->utf8state != 0) continue;
        // Going back to prev makes the iterator decode the same glyph again on the emptied atlas.
        // If there is no further atlas or the retry fails too, the glyph is still returned, so a
        // measuring walk does not stop here.
        if (iter->prevGlyphIndex < 0 && allocTextAtlas(ctx)) {
            *iter = *prev;
            fontTextIterNext(ctx->fs, iter, q);
        }
        *prev = *iter;
        return true;
    }
    return false;
}

// Works on a copy of the fill paint, so the atlas image and the multiplied alpha do not leak into
// the state. The texture is the one current at the time of the call, so vertices must be drawn
// before allocTextAtlas moves the index.
void renderText(VectorContext* ctx, VectorVertex* verts, int nverts) {
    VectorState* s = state(ctx);
    VectorPaint paint = s->fill;
    paint.image = ctx->fontImages[ctx->fontImageIdx];
    paint.innerColor.a *= s->alpha;
    paint.outerColor.a *= s->alpha;
    ctx->params.renderTriangles(ctx->params.userPtr, &paint, s->blend, &s->scissor, verts, nverts, ctx->fringeWidth);
}

// Prepares the paint as renderText does, but also hands the renderer the address of sdfOuterEdge
// in the live state.
void renderTextSdf(VectorContext* ctx, VectorVertex* verts, int nverts) {
    VectorState* s = state(ctx);
    VectorPaint paint = s->fill;
    paint.image = ctx->fontImages[ctx->fontImageIdx];
    paint.innerColor.a *= s->alpha;
    paint.outerColor.a *= s->alpha;
    ctx->params.renderTrianglesSdf(ctx->params.userPtr, &paint, s->blend, &s->scissor, verts, nverts,
                                   ctx->fringeWidth, &s->sdfOuterEdge);
}

// The path is chosen once for the whole batch, from the font set in the state. An empty batch
// issues no draw call.
void flushText(VectorContext* ctx, VectorVertex* verts, int nverts) {
    VectorState* s = state(ctx);
    if (nverts <= 0) return;
    if (fontRecord(ctx->fs, s->fontId) && fontGetSdfEnabled(ctx->fs, s->fontId)) renderTextSdf(ctx, verts, nverts);
    else renderText(ctx, verts, nverts);
}

// Classes that decide where breakTextLines may wrap: at the SPACE after a word, or before any
// CJK_CHAR. NEWLINE ends a row regardless of its width.
enum CodepointType { SPACE, NEWLINE, CHAR, CJK_CHAR };

// x offset of a row in a box by the first horizontal alignment bit; false
// (offset 0) when no horizontal bit is set.
bool rowOffset(int halign, float boxWidth, float rowWidth, float* dx) {
    *dx = 0;
    if (halign & ALIGN_LEFT) return true;
    // For a box of 200 and a row of 120, centering gives 100 - 60 = 40 and right alignment gives
    // 80. A row wider than the box gets a negative offset.
    if (halign & ALIGN_CENTER) *dx = boxWidth * 0.5f - rowWidth * 0.5f;
    else if (halign & ALIGN_RIGHT) *dx = boxWidth - rowWidth;
    else return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fonts.

int createFont(VectorContext* ctx, const char* name, const char* filename) {
    return fontAddFont(ctx->fs, name, filename, 0);
}

int createFontAtIndex(VectorContext* ctx, const char* name, const char* filename, int fontIndex) {
    return fontAddFont(ctx->fs, name, filename, fontIndex);
}

int createFontMem(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData) {
    return fontAddFontMem(ctx->fs, name, data, ndata, freeData, 0);
}

int createFontMemAtIndex(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData,
                         int fontIndex) {
    return fontAddFontMem(ctx->fs, name, data, ndata, freeData, fontIndex);
}

// The settings are dereferenced here, so sdf must not be null.
int createFontSdf(VectorContext* ctx, const char* name, const char* filename, const FontSdfSettings* sdf) {
    return fontAddFontSdf(ctx->fs, name, filename, 0, *sdf);
}

int createFontMemSdf(VectorContext* ctx, const char* name, uint8_t* data, int ndata, int freeData,
                     const FontSdfSettings* sdf) {
    return fontAddFontMemSdf(ctx->fs, name, data, ndata, freeData, 0, *sdf);
}

// A null name gives -1, the id that the text functions below treat as "no font" and return early
// on.
int findFont(VectorContext* ctx, const char* name) {
    if (!name) return -1;
    return fontGetFontByName(ctx->fs, name);
}

// Rejecting -1 here lets addFallbackFont pass on lookup results unchecked; a failed lookup ends as
// a return of 0.
int addFallbackFontId(VectorContext* ctx, int baseFont, int fallbackFont) {
    if (baseFont == -1 || fallbackFont == -1) return 0;
    return fontAddFallbackFont(ctx->fs, baseFont, fallbackFont);
}

int addFallbackFont(VectorContext* ctx, const char* baseFont, const char* fallbackFont) {
    return addFallbackFontId(ctx, findFont(ctx, baseFont), findFont(ctx, fallbackFont));
}

void resetFallbackFontsId(VectorContext* ctx, int baseFont) { fontResetFallbackFont(ctx->fs, baseFont); }

void resetFallbackFonts(VectorContext* ctx, const char* baseFont) {
    resetFallbackFontsId(ctx, findFont(ctx, baseFont));
}

// This setter and those below only store into the current state, in user units. Scaling happens
// when text is drawn or measured, so a later change of transform still affects the size used.
void fontSize(VectorContext* ctx, float size) { state(ctx)->fontSize = size; }
void fontBlur(VectorContext* ctx, float blur) { state(ctx)->fontBlur = blur; }
void textLetterSpacing(VectorContext* ctx, float spacing) { state(ctx)->letterSpacing = spacing; }
// A factor on the font's own line height, not a distance; textBox and textBoxBounds multiply the
// two.
void textLineHeight(VectorContext* ctx, float lineHeight) { state(ctx)->lineHeight = lineHeight; }
void textAlign(VectorContext* ctx, int align) { state(ctx)->textAlign = align; }
void fontFaceId(VectorContext* ctx, int font) { state(ctx)->fontId = font; }
// A null name stores -1, which turns later text calls into early returns until a font is set.
void fontFace(VectorContext* ctx, const char* font) { state(ctx)->fontId = findFont(ctx, font); }
void sdfTextOuterEdge(VectorContext* ctx, float edge) { state(ctx)->sdfOuterEdge = edge; }
void sdfTextOutlineEdge(VectorContext* ctx, float edge) { state(ctx)->sdfOutlineEdge = edge; }
void sdfTextOutlineIntensity(VectorContext* ctx, float intensity) { state(ctx)->sdfOutlineIntensity = intensity; }

// ---------------------------------------------------------------------------
// Text.

float drawText(VectorContext* ctx, float x, float y, const char* string, const char* end) {
    VectorState* s = state(ctx);
    // Without a font the pen does not move, so the caller gets its own x back.
    if (s->fontId == -1) return x;
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    if (!end) end = string + strlen(string);
    applyFontState(ctx, scale);

    // Six vertices for each byte is an upper bound, since a UTF-8 character takes at least one
    // byte: "abc" reserves 18. The minimum of two glyphs keeps the request above zero for an empty
    // string.
    int cverts = std::max(2, int(end - string)) * 6;
    if (!detail::allocTempVerts(ctx, cverts)) return x;
    VectorVertex* verts = ctx->cache->verts;
    int nverts = 0;
    // A negative determinant means the transform flips the text, which would reverse the winding
    // of the triangles.
    bool mirrored = (s->xform[0] * s->xform[3] - s->xform[2] * s->xform[1]) < 0.0f;

    TextIterator iter, prevIter;
    GlyphQuad q;
    fontTextIterInit(ctx->fs, &iter, x * scale, y * scale, string, end, GLYPH_BITMAP_REQUIRED);
    // prevIter holds the position after the last finished glyph, the point to return to when the
    // atlas fills up.
    prevIter = iter;
    while (fontTextIterNext(ctx->fs, &iter, &q)) {
        float c[4 * 2];
        if (iter.utf8state != 0) continue;  // cut or invalid UTF-8: no glyph
        if (iter.prevGlyphIndex == -1) {
            // The atlas is full: draw what we have and continue on a new atlas texture.
            if (nverts != 0) {
                // The collected vertices refer to the old atlas, so its pixels are uploaded and
                // the batch is drawn before allocTextAtlas switches textures. The vertex buffer is
                // then filled again from the start.
                flushTextTexture(ctx);
                flushText(ctx, verts, nverts);
                nverts = 0;
            }
            // With no further atlas the walk ends; the glyphs before this one have already been
            // drawn.
            if (!allocTextAtlas(ctx)) break;
            iter = prevIter;
            fontTextIterNext(ctx->fs, &iter, &q);
            // A glyph that fails even on an empty atlas ends the walk, so the same glyph is not
            // retried forever.
            if (iter.prevGlyphIndex == -1) break;
        }
        prevIter = iter;
        // Swapping y and t together keeps each edge on its own texture row and only reverses the
        // corner order, which cancels the flip made by the transform.
        if (mirrored) {
            std::swap(q.y0, q.y1);
            std::swap(q.t0, q.t1);
        }
        // Quads come back in scaled units. They are reduced to user units first because the
        // transform contains the scale already. The corners run (x0,y0), (x1,y0), (x1,y1),
        // (x0,y1).
        transformPoint(&c[0], &c[1], s->xform, q.x0 * invscale, q.y0 * invscale);
        transformPoint(&c[2], &c[3], s->xform, q.x1 * invscale, q.y0 * invscale);
        transformPoint(&c[4], &c[5], s->xform, q.x1 * invscale, q.y1 * invscale);
        transformPoint(&c[6], &c[7], s->xform, q.x0 * invscale, q.y1 * invscale);
        if (nverts + 6 <= cverts) {
            // Two triangles, corners 0-2-1 and 0-3-2, share the diagonal from corner 0 to corner 2
            // and wind the same way.
            verts[nverts++] = VectorVertex{c[0], c[1], q.s0, q.t0};
            verts[nverts++] = VectorVertex{c[4], c[5], q.s1, q.t1};
            verts[nverts++] = VectorVertex{c[2], c[3], q.s1, q.t0};
            verts[nverts++] = VectorVertex{c[0], c[1], q.s0, q.t0};
            verts[nverts++] = VectorVertex{c[6], c[7], q.s0, q.t1};
            verts[nverts++] = VectorVertex{c[4], c[5], q.s1, q.t1};
        }
    }
    // Glyphs added during the walk must reach the texture before the last batch samples it.
    flushTextTexture(ctx);
    flushText(ctx, verts, nverts);
    // The pen position after the last glyph, in user units and before the transform, so it can be
    // passed as x to a following call.
    return iter.nextx / scale;
}

// Walks the text as drawText does but without requiring bitmaps, and stores one entry per decoded
// glyph. The count can be lower than the number of bytes, because a multi-byte character yields
// one entry. The str pointers refer to the caller's text, which must outlive them.
int textGlyphPositions(VectorContext* ctx, float x, float y, const char* string, const char* end,
                       VectorGlyphPosition* positions, int maxPositions) {
    VectorState* s = state(ctx);
    if (s->fontId == -1 || !string) return 0;
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    if (!end) end = string + strlen(string);
    if (string == end) return 0;
    applyFontState(ctx, scale);

    TextIterator iter, prevIter;
    GlyphQuad q;
    int npos = 0;
    fontTextIterInit(ctx->fs, &iter, x * scale, y * scale, string, end, GLYPH_BITMAP_OPTIONAL);
    prevIter = iter;
    while (nextMeasured(ctx, &iter, &prevIter, &q)) {
        positions[npos].str = iter.str;
        positions[npos].x = iter.x * invscale;
        // The extent joins the pen range with the quad, so a glyph that overhangs its advance on
        // either side is covered.
        positions[npos].minx = std::min(iter.x, q.x0) * invscale;
        positions[npos].maxx = std::max(iter.nextx, q.x1) * invscale;
        npos++;
        if (npos >= maxPositions) break;
    }
    return npos;
}

// Fills up to maxRows rows in one greedy pass and returns their number. To go on with a longer
// text, callers pass the next pointer of the last row as the new string; 0 means nothing is left.
// Rows point into the caller's text and do not copy it.
int breakTextLines(VectorContext* ctx, const char* string, const char* end, float breakRowWidth,
                   VectorTextRow* rows, int maxRows) {
    VectorState* s = state(ctx);
    if (maxRows == 0 || s->fontId == -1 || !string) return 0;
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    if (!end) end = string + strlen(string);
    if (string == end) return 0;
    applyFontState(ctx, scale);
    // The iterator reports scaled positions, so the limit is brought to the same units once
    // instead of converting each glyph.
    breakRowWidth *= scale;

    TextIterator iter, prevIter;
    GlyphQuad q;
    int nrows = 0;
    // Row width and extents are relative to rowStartX, while the word and glyph positions below
    // are measured from the start of the walk.
    float rowStartX = 0, rowWidth = 0, rowMinX = 0, rowMaxX = 0;
    const char* rowStart = nullptr;
    const char* rowEnd = nullptr;
    // The start of the latest word, where the next row begins if this word does not fit.
    const char* wordStart = nullptr;
    float wordStartX = 0, wordMinX = 0;
    // The latest place where the row may end. While it equals rowStart, the row has no usable
    // break point.
    const char* breakEnd = nullptr;
    float breakWidth = 0, breakMaxX = 0;
    int type = SPACE, ptype = SPACE;
    uint32_t pcodepoint = 0;

    // Rows are stored with sizes back in user units.
    auto emit = [&](const char* start, const char* stop, float width, float minx, float maxx, const char* next) {
        // Returns true once the array is full, which makes the walk return at once. The stored
        // next pointer is enough for a later call to resume.
        rows[nrows] = VectorTextRow{start, stop, next, width * invscale, minx * invscale, maxx * invscale};
        return ++nrows >= maxRows;
    };
    // A row starting with the current glyph, or with the word that began at
    // (x, str) whose leftmost extent is minx.
    auto startRow = [&](float x, const char* str, float minx) {
        // Reads iter and q by reference, so both must still hold the current glyph. When x is an
        // earlier word start, the width spans from there to the end of this glyph, and no
        // characters need to be walked again.
        rowStartX = x;
        rowStart = str;
        rowEnd = iter.next;
        rowWidth = iter.nextx - rowStartX;
        rowMinX = minx - rowStartX;
        rowMaxX = q.x1 - rowStartX;
        wordStart = str;
        wordStartX = x;
        wordMinX = minx;
    };

    fontTextIterInit(ctx->fs, &iter, 0, 0, string, end, GLYPH_BITMAP_OPTIONAL);
    prevIter = iter;
    while (nextMeasured(ctx, &iter, &prevIter, &q)) {
        switch (iter.codepoint) {
        case 9:
        case 11:
        case 12:
        case 32:
        case 0x00a0: type = SPACE; break;
        case 10: type = pcodepoint == 13 ? SPACE : NEWLINE; break;
        case 13: type = pcodepoint == 10 ? SPACE : NEWLINE; break;
        case 0x0085: type = NEWLINE; break;
        default:
            // Characters in these ranges are break points themselves, so text without spaces can
            // still wrap between them.
            if ((iter.codepoint >= 0x4E00 && iter.codepoint <= 0x9FFF) ||
                (iter.codepoint >= 0x3000 && iter.codepoint <= 0x30FF) ||
                (iter.codepoint >= 0xFF00 && iter.codepoint <= 0xFFEF) ||
                (iter.codepoint >= 0x1100 && iter.codepoint <= 0x11FF) ||
                (iter.codepoint >= 0x3130 && iter.codepoint <= 0x318F) ||
                (iter.codepoint >= 0xAC00 && iter.codepoint <= 0xD7AF))
                type = CJK_CHAR;
            else
                type = CHAR;
            break;
        }

        if (type == NEWLINE) {
            // With no row open, start and stop both fall on the newline, giving an empty row of
            // width 0. Blank lines thus still take up a row, and next points past the newline.
            if (emit(rowStart != nullptr ? rowStart : iter.str, rowEnd != nullptr ? rowEnd : iter.str, rowWidth,
                     rowMinX, rowMaxX, iter.next))
                return nrows;
            breakEnd = rowStart;
            breakWidth = 0.0;
            breakMaxX = 0.0;
            rowStart = nullptr;
            rowEnd = nullptr;
            rowWidth = 0;
            rowMinX = rowMaxX = 0;
        } else if (rowStart == nullptr) {
            // Spaces ahead of the first visible character are left out of the row. That character
            // is accepted without a width test, so even a limit of 0 puts one glyph in a row and
            // the walk keeps advancing.
            if (type == CHAR || type == CJK_CHAR) {
                startRow(iter.x, iter.str, q.x0);
                breakEnd = rowStart;
                breakWidth = 0.0;
                breakMaxX = 0.0;
            }
        } else {
            float nextWidth = iter.nextx - rowStartX;
            // Spaces do not extend the row end or width, so trailing spaces count neither in
            // alignment nor in the stored row.
            if (type == CHAR || type == CJK_CHAR) {
                rowEnd = iter.next;
                rowWidth = iter.nextx - rowStartX;
                rowMaxX = q.x1 - rowStartX;
            }
            if (((ptype == CHAR || ptype == CJK_CHAR) && type == SPACE) || type == CJK_CHAR) {
                breakEnd = iter.str;
                breakWidth = rowWidth;
                breakMaxX = rowMaxX;
            }
            if ((ptype == SPACE && (type == CHAR || type == CJK_CHAR)) || type == CJK_CHAR) {
                wordStart = iter.str;
                wordStartX = iter.x;
                wordMinX = q.x0;
            }
            // Only a visible glyph can force a wrap. With every glyph 10 wide and a limit of 35,
            // "aa bb" saves a break of width 20 at the space; the first b reaches 40, so "aa" is
            // emitted and the new row starts at x = 30 with width 10.
            if ((type == CHAR || type == CJK_CHAR) && nextWidth > breakRowWidth) {
                if (breakEnd == rowStart) {
                    // The word is longer than a row: break it at this character.
                    if (emit(rowStart, iter.str, rowWidth, rowMinX, rowMaxX, iter.str)) return nrows;
                    startRow(iter.x, iter.str, q.x0);
                } else {
                    if (emit(rowStart, breakEnd, breakWidth, rowMinX, breakMaxX, wordStart)) return nrows;
                    startRow(wordStartX, wordStart, wordMinX);
                }
                // The new row has no break point yet, so the marker returns to its start.
                breakEnd = rowStart;
                breakWidth = 0.0;
                breakMaxX = 0.0;
            }
        }
        pcodepoint = iter.codepoint;
        ptype = type;
    }
    // Text that does not end in a newline leaves a row open. Its next is end, so a resumed call
    // finds an empty range and returns 0. Text made only of spaces opens no row.
    if (rowStart != nullptr) emit(rowStart, rowEnd, rowWidth, rowMinX, rowMaxX, end);
    return nrows;
}

// Returns the advance width in user units and, if bounds is given, fills it as left, top, right,
// bottom. Without a font it returns 0 and leaves bounds untouched.
float textBounds(VectorContext* ctx, float x, float y, const char* string, const char* end, float* bounds) {
    VectorState* s = state(ctx);
    if (s->fontId == -1) return 0;
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    applyFontState(ctx, scale);
    float width = fontTextBounds(ctx->fs, x * scale, y * scale, string, end, bounds);
    if (bounds) {
        // Overwrites the top and bottom with those of the line, so the height does not vary with
        // the letters in the string. This comes before the division because all four values are
        // still scaled.
        fontLineBounds(ctx->fs, y * scale, &bounds[1], &bounds[3]);
        bounds[0] *= invscale;
        bounds[1] *= invscale;
        bounds[2] *= invscale;
        bounds[3] *= invscale;
    }
    return width * invscale;
}

// Each output may be null. Without a font none is written, so callers should set their variables
// beforehand.
void textMetrics(VectorContext* ctx, float* ascender, float* descender, float* lineh) {
    VectorState* s = state(ctx);
    if (s->fontId == -1) return;
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    applyFontState(ctx, scale);
    float a = 0, d = 0, l = 0;
    fontVertMetrics(ctx->fs, &a, &d, &l);
    if (ascender) *ascender = a * invscale;
    if (descender) *descender = d * invscale;
    if (lineh) *lineh = l * invscale;
}

// Breaks and draws the text two rows at a time, so a small fixed array serves text of any length.
void textBox(VectorContext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end) {
    VectorState* s = state(ctx);
    if (s->fontId == -1) return;
    VectorTextRow rows[2];
    int oldAlign = s->textAlign;
    int halign = s->textAlign & (ALIGN_LEFT | ALIGN_CENTER | ALIGN_RIGHT);
    int valign = s->textAlign & (ALIGN_TOP | ALIGN_MIDDLE | ALIGN_BOTTOM | ALIGN_BASELINE);
    float lineh = 0;
    textMetrics(ctx, nullptr, nullptr, &lineh);
    // Horizontal alignment is done here through rowOffset, against the box width. Leaving it in
    // the state would make drawText shift each row a second time. The vertical bits stay in
    // effect, and the caller's value is restored after the loop.
    s->textAlign = ALIGN_LEFT | valign;
    int nrows;
    while ((nrows = breakTextLines(ctx, string, end, breakRowWidth, rows, 2))) {
        for (int i = 0; i < nrows; i++) {
            VectorTextRow* row = &rows[i];
            float dx;
            if (rowOffset(halign, breakRowWidth, row->width, &dx)) drawText(ctx, x + dx, y, row->start, row->end);
            // A font line height of 20 with a factor of 1.5 moves the next row down by 30.
            y += lineh * s->lineHeight;
        }
        // Resumes after the last row. A null end works too, as breakTextLines then finds the end
        // of the remaining text on each call.
        string = rows[nrows - 1].next;
    }
    s->textAlign = oldAlign;
}

// Follows the same row layout as textBox without drawing, so the two must be changed together.
void textBoxBounds(VectorContext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                   float* bounds) {
    VectorState* s = state(ctx);
    if (s->fontId == -1) {
        if (bounds) bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return;
    }
    VectorTextRow rows[2];
    float scale = fontScaleOf(ctx);
    float invscale = 1.0f / scale;
    int oldAlign = s->textAlign;
    int haling = s->textAlign & (ALIGN_LEFT | ALIGN_CENTER | ALIGN_RIGHT);
    int valign = s->textAlign & (ALIGN_TOP | ALIGN_MIDDLE | ALIGN_BOTTOM | ALIGN_BASELINE);
    float lineh = 0, rminy = 0, rmaxy = 0;
    textMetrics(ctx, nullptr, nullptr, &lineh);
    s->textAlign = ALIGN_LEFT | valign;
    // The box starts as the single point (x, y) and only grows, so empty text gives a zero-size
    // box there.
    float minx = x, maxx = x;
    float miny = y, maxy = y;
    applyFontState(ctx, scale);
    // Measured at y = 0, these are offsets that can be added to the y of each row. The font state
    // is applied again first because the alignment has just changed.
    fontLineBounds(ctx->fs, 0, &rminy, &rmaxy);
    rminy *= invscale;
    rmaxy *= invscale;
    int nrows;
    while ((nrows = breakTextLines(ctx, string, end, breakRowWidth, rows, 2))) {
        for (int i = 0; i < nrows; i++) {
            VectorTextRow* row = &rows[i];
            float dx;
            rowOffset(haling, breakRowWidth, row->width, &dx);
            // Row extents are relative to the row's start, so the box origin and the alignment
            // offset are both added.
            float rminx = x + row->minx + dx;
            float rmaxx = x + row->maxx + dx;
            minx = std::min(minx, rminx);
            maxx = std::max(maxx, rmaxx);
            miny = std::min(miny, y + rminy);
            maxy = std::max(maxy, y + rmaxy);
            y += lineh * s->lineHeight;
        }
        string = rows[nrows - 1].next;
    }
    // Both the breaking and the measuring above need the temporary left alignment, so it is undone
    // only after the last row.
    s->textAlign = oldAlign;
    if (bounds) {
        bounds[0] = minx;
        bounds[1] = miny;
        bounds[2] = maxx;
        bounds[3] = maxy;
    }
}

}  // namespace vg

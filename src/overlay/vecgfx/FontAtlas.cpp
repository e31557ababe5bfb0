// Font atlas, glyph cache and text layout.
//
// Index:
//   1. rasteriser set-up (scratch allocator)
//   2. skyline packer
//   3. context, atlas and state
//   4. font registration
//   5. glyphs
//   6. text layout
#include "overlay/vecgfx/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Util.h"
#include "overlay/vecgfx/FontCheck.h"
#include "overlay/vecgfx/GrowArray.h"

// ---------------------------------------------------------------------------
// 1. Rasteriser set-up. Our own static copy so its temporary memory comes from
// the context's scratch buffer and its asserts never end the process.
static void* fontScratchAlloc(size_t size, void* up);
// Does nothing because scratch blocks are not given back one by one; they all go at once when
// nscratch is set back.
static void fontScratchFree(void*, void*) {}
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// The second argument is the font's userdata, which fontAddFontMemSdf sets to the FontContext;
// that is how the rasteriser's requests reach the right scratch buffer.
#define STBTT_malloc(x, u) fontScratchAlloc(x, u)
#define STBTT_free(x, u) fontScratchFree(x, u)
#define STBTT_assert(x) ((void)0)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// One registered font together with its glyph cache. Records are allocated one by one and stay at
// their index in fonts, so that index serves as the font id.
struct FontRecord {
    stbtt_fontinfo font;
    // The key for fontGetFontByName; kept whole up to 63 bytes plus the terminator.
    char name[64];
    // Null marks an empty slot: fontRecord and the fallback search in fontGetGlyph pass over it.
    // The rasteriser reads the font from this memory for as long as the slot is in use.
    uint8_t* data;
    int32_t dataSize;
    // Non-zero when this record must free data, on replacement as well as on deletion.
    uint8_t freeData;
    // The three metrics are fractions of the line height, so a size in pixels multiplies them
    // directly: 0.75 at size 20 gives 15 pixels.
    float ascender;
    float descender;
    float lineh;
    GlyphRecord* glyphs;
    int32_t cglyphs;
    int32_t nglyphs;
    // Heads of the hash chains, as indices into glyphs with -1 for an empty chain. Indices are
    // used because glyphs can move when it grows.
    int32_t lut[kFontHashSize];
    // Font ids in the order they are tried. They are checked when a glyph is looked up, not when
    // they are added.
    int32_t fallbacks[kFontMaxFallbacks];
    int32_t nfallbacks;
    FontSdfSettings sdfSettings;
};

// Bump allocator over the context's scratch buffer. Sizes are rounded up to 16 bytes so that
// successive blocks stay evenly spaced: 20 bytes take 32.
static void* fontScratchAlloc(size_t size, void* up) {
    auto* s = static_cast<FontContext*>(up);
    size = (size + 0xf) & ~size_t(0xf);
    if (size_t(s->nscratch) + size > size_t(kFontScratchSize)) {
        // Reports the total that would have been needed. The request fails whatever the handler
        // does, and nscratch stays as it was.
        if (s->handleError) s->handleError(s->errorUptr, FONT_SCRATCH_FULL, s->nscratch + int(size));
        return nullptr;
    }
    uint8_t* ptr = s->scratch + s->nscratch;
    s->nscratch += int(size);
    return ptr;
}

static int scratchLeft(const FontContext* s) { return kFontScratchSize - s->nscratch; }
// Must round exactly as fontScratchAlloc does, or the needs worked out in fontRenderGlyphBitmap
// would not match what is really taken.
static int round16(long long n) { return int((n + 0xf) & ~0xfLL); }

// ---------------------------------------------------------------------------
// 2. Skyline packer.

static SkylineAtlas* atlasCreate(int w, int h, int nnodes) {
    // The skyline is a list of segments, ordered by x, that together span the atlas width; each
    // one's y is the first free row below what is already packed there. An empty atlas is a single
    // segment at row 0.
    auto* atlas = static_cast<SkylineAtlas*>(calloc(1, sizeof(SkylineAtlas)));
    if (!atlas) return nullptr;
    atlas->width = w;
    atlas->height = h;
    atlas->nodes = static_cast<SkylineNode*>(calloc(size_t(nnodes), sizeof(SkylineNode)));
    if (!atlas->nodes) {
        free(atlas);
        return nullptr;
    }
    atlas->cnodes = nnodes;
    atlas->nnodes = 1;
    // Nodes hold 16-bit values, which is why the context functions refuse sides above 32767.
    atlas->nodes[0] = SkylineNode{0, 0, int16_t(w)};
    return atlas;
}

static void atlasDelete(SkylineAtlas* atlas) {
    // Null is accepted because fontDeleteContext also cleans up a context whose atlas was never
    // made.
    if (!atlas) return;
    free(atlas->nodes);
    free(atlas);
}

static int atlasInsertNode(SkylineAtlas* atlas, int idx, int x, int y, int w) {
    // Growth comes first, so a failed allocation leaves the skyline unchanged.
    if (!vg::growArray(atlas->nodes, atlas->cnodes, atlas->nnodes + 1, atlas->cnodes == 0 ? 8 : atlas->cnodes * 2))
        return 0;
    // Moves from the end backwards so that no node is overwritten before it has been copied.
    for (int i = atlas->nnodes; i > idx; i--) atlas->nodes[i] = atlas->nodes[i - 1];
    atlas->nodes[idx] = SkylineNode{int16_t(x), int16_t(y), int16_t(w)};
    atlas->nnodes++;
    return 1;
}

static void atlasRemoveNode(SkylineAtlas* atlas, int idx) {
    if (atlas->nnodes == 0) return;
    for (int i = idx; i < atlas->nnodes - 1; i++) atlas->nodes[i] = atlas->nodes[i + 1];
    atlas->nnodes--;
}

static void atlasExpand(SkylineAtlas* atlas, int w, int h) {
    // The added columns are empty, so they join as a new segment at row 0. Existing segments are
    // untouched and packed rectangles keep their places; extra height needs no node, only the
    // higher limit.
    if (w > atlas->width) atlasInsertNode(atlas, atlas->nnodes, atlas->width, 0, w - atlas->width);
    atlas->width = w;
    atlas->height = h;
}

static void atlasReset(SkylineAtlas* atlas, int w, int h) {
    atlas->width = w;
    atlas->height = h;
    // Forgets every packed rectangle. The node array itself is kept, with at least the one entry
    // written here.
    atlas->nnodes = 0;
    atlas->nodes[0] = SkylineNode{0, 0, int16_t(w)};
    atlas->nnodes++;
}

static int atlasAddSkylineLevel(SkylineAtlas* atlas, int idx, int x, int y, int w, int h) {
    // Lays the rectangle's lower edge into the skyline, then trims what it covers. Placing 30 x 10
    // at the start of {0,0,100} inserts {0,10,30} and cuts the old segment to {30,0,70}.
    if (atlasInsertNode(atlas, idx, x, y + h, w) == 0) return 0;
    for (int i = idx + 1; i < atlas->nnodes; i++) {
        SkylineNode& prev = atlas->nodes[i - 1];
        SkylineNode& cur = atlas->nodes[i];
        if (cur.x < prev.x + prev.width) {
            int shrink = prev.x + prev.width - cur.x;
            cur.x = int16_t(cur.x + shrink);
            cur.width = int16_t(cur.width - shrink);
            // A segment covered completely is removed and its index looked at again, since the
            // next one has moved into it. The first segment that keeps some width ends the loop,
            // as those after it start further right.
            if (cur.width <= 0) {
                atlasRemoveNode(atlas, i);
                i--;
            } else {
                break;
            }
        } else {
            break;
        }
    }
    // Joins neighbours at the same row so the list stays short. Stepping back compares the joined
    // segment with its new neighbour too.
    for (int i = 0; i < atlas->nnodes - 1; i++) {
        if (atlas->nodes[i].y == atlas->nodes[i + 1].y) {
            atlas->nodes[i].width = int16_t(atlas->nodes[i].width + atlas->nodes[i + 1].width);
            atlasRemoveNode(atlas, i + 1);
            i--;
        }
    }
    return 1;
}

// Gives the row at which a w x h rectangle can sit with its left edge on segment i, or -1. It must
// clear the lowest-reaching segment it spans: over {0,10,30} and {30,0,70}, a width of 40 starting
// at 0 yields row 10.
static int atlasRectFits(const SkylineAtlas* atlas, int i, int w, int h) {
    int x = atlas->nodes[i].x;
    int y = atlas->nodes[i].y;
    if (x + w > atlas->width) return -1;
    int spaceLeft = w;
    while (spaceLeft > 0) {
        // Tested before the node is read, so the walk cannot run past the end of the list.
        if (i == atlas->nnodes) return -1;
        y = std::max(y, int(atlas->nodes[i].y));
        if (y + h > atlas->height) return -1;
        spaceLeft -= atlas->nodes[i].width;
        ++i;
    }
    return y;
}

// Tries the left edge of each segment and takes the position whose lower edge ends highest up in
// the atlas; on a tie the narrower segment wins, leaving wider ones for wider glyphs.
int atlasAddRect(SkylineAtlas* atlas, int rw, int rh, int* rx, int* ry) {
    int besth = atlas->height, bestw = atlas->width, besti = -1;
    int bestx = -1, besty = -1;
    for (int i = 0; i < atlas->nnodes; i++) {
        int y = atlasRectFits(atlas, i, rw, rh);
        if (y != -1) {
            if (y + rh < besth || (y + rh == besth && atlas->nodes[i].width < bestw)) {
                besti = i;
                bestw = atlas->nodes[i].width;
                besth = y + rh;
                bestx = atlas->nodes[i].x;
                besty = y;
            }
        }
    }
    // When nothing fits, rx and ry are not written and the skyline is unchanged.
    if (besti == -1) return 0;
    if (atlasAddSkylineLevel(atlas, besti, bestx, besty, rw, rh) == 0) return 0;
    *rx = bestx;
    *ry = besty;
    return 1;
}

// ---------------------------------------------------------------------------
// 3. Context, atlas and state.

static void addWhiteRect(FontContext* stash, int w, int h) {
    // Fills a packed rectangle with full coverage, so that plain shapes can be drawn with the font
    // texture. On an empty atlas it lands at (0,0), which fontDrawDebug counts on.
    int gx, gy;
    if (atlasAddRect(stash->atlas, w, h, &gx, &gy) == 0) return;
    uint8_t* dst = &stash->texData[gx + gy * stash->params.width];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) dst[x] = 0xff;
        dst += stash->params.width;
    }
    // The dirty rectangle is left, top, right, bottom with the last two exclusive; each change
    // widens it to the union.
    stash->dirtyRect[0] = std::min(stash->dirtyRect[0], gx);
    stash->dirtyRect[1] = std::min(stash->dirtyRect[1], gy);
    stash->dirtyRect[2] = std::max(stash->dirtyRect[2], gx + w);
    stash->dirtyRect[3] = std::max(stash->dirtyRect[3], gy + h);
}

FontContext* fontCreateContext(const FontContextParams* params) {
    if (!params || params->width <= 0 || params->height <= 0 || params->width > 32767 || params->height > 32767)
        return nullptr;
    // Zeroed memory lets each error exit below use fontDeleteContext, which then meets null
    // pointers and a zero font count for whatever was not built yet. From the copy of params on,
    // renderDelete can therefore run even if renderCreate failed or was not reached.
    auto* stash = static_cast<FontContext*>(calloc(1, sizeof(FontContext)));
    if (!stash) return nullptr;
    stash->params = *params;
    stash->scratch = static_cast<uint8_t*>(malloc(kFontScratchSize));
    if (!stash->scratch) goto error;
    if (stash->params.renderCreate &&
        stash->params.renderCreate(stash->params.userPtr, stash->params.width, stash->params.height) == 0)
        goto error;
    stash->atlas = atlasCreate(stash->params.width, stash->params.height, 256);
    if (!stash->atlas) goto error;
    stash->fonts = static_cast<FontRecord**>(calloc(4, sizeof(FontRecord*)));
    if (!stash->fonts) goto error;
    stash->cfonts = 4;
    stash->nfonts = 0;
    stash->itw = 1.0f / float(stash->params.width);
    stash->ith = 1.0f / float(stash->params.height);
    stash->texData = static_cast<uint8_t*>(calloc(size_t(stash->params.width) * size_t(stash->params.height), 1));
    if (!stash->texData) goto error;
    // An inverted rectangle means nothing is dirty: the first min and max against it simply take
    // over the new area.
    stash->dirtyRect[0] = stash->params.width;
    stash->dirtyRect[1] = stash->params.height;
    stash->dirtyRect[2] = 0;
    stash->dirtyRect[3] = 0;
    addWhiteRect(stash, 2, 2);
    // The setters and fontClearState work on the top state, so one must exist before
    // fontClearState can run.
    fontPushState(stash);
    fontClearState(stash);
    return stash;
error:
    fontDeleteContext(stash);
    return nullptr;
}

// Font data is freed only when the record owns it; otherwise it remains the caller's.
static void freeFont(FontRecord* font) {
    if (!font) return;
    free(font->glyphs);
    if (font->freeData && font->data) free(font->data);
    free(font);
}

void fontDeleteContext(FontContext* stash) {
    if (!stash) return;
    // Runs before anything is freed, so the callback still finds the context whole.
    if (stash->params.renderDelete) stash->params.renderDelete(stash->params.userPtr);
    for (int i = 0; i < stash->nfonts; ++i) freeFont(stash->fonts[i]);
    atlasDelete(stash->atlas);
    free(stash->fonts);
    free(stash->texData);
    free(stash->scratch);
    free(stash);
}

// With no handler set, failures show only in return values. FONT_ATLAS_FULL is special:
// fontGetGlyph packs once more after the handler returns, so a handler can make room.
void fontSetErrorCallback(FontContext* stash, void (*callback)(void*, int, int), void* uptr) {
    if (!stash) return;
    stash->handleError = callback;
    stash->errorUptr = uptr;
}

void fontGetAtlasSize(FontContext* stash, int* width, int* height) {
    if (!stash) return;
    *width = stash->params.width;
    *height = stash->params.height;
}

int fontExpandAtlas(FontContext* stash, int width, int height) {
    if (!stash) return 0;
    // Neither side shrinks: asking for 256 x 1024 on a 512 x 512 atlas gives 512 x 1024. If
    // nothing would grow, the call succeeds without touching anything.
    width = std::max(width, stash->params.width);
    height = std::max(height, stash->params.height);
    if (width == stash->params.width && height == stash->params.height) return 1;
    if (width > 32767 || height > 32767) return 0;
    // Queued vertices carry texture coordinates scaled for the old size, and the pending upload
    // describes the old buffer, so both must go out before the size changes.
    fontFlush(stash);
    if (stash->params.renderResize && stash->params.renderResize(stash->params.userPtr, width, height) == 0)
        return 0;
    auto* data = static_cast<uint8_t*>(malloc(size_t(width) * size_t(height)));
    if (!data) return 0;
    // Rows are copied one at a time because the row length changes; the new columns to the right
    // are cleared.
    for (int i = 0; i < stash->params.height; i++) {
        uint8_t* dst = &data[size_t(i) * size_t(width)];
        const uint8_t* src = &stash->texData[size_t(i) * size_t(stash->params.width)];
        memcpy(dst, src, size_t(stash->params.width));
        if (width > stash->params.width) memset(dst + stash->params.width, 0, size_t(width - stash->params.width));
    }
    if (height > stash->params.height)
        memset(&data[size_t(stash->params.height) * size_t(width)], 0,
               size_t(height - stash->params.height) * size_t(width));
    free(stash->texData);
    stash->texData = data;
    atlasExpand(stash->atlas, width, height);
    // The furthest row any segment reaches bounds all packed pixels, so rows from maxy down need
    // no upload.
    int maxy = 0;
    for (int i = 0; i < stash->atlas->nnodes; i++) maxy = std::max(maxy, int(stash->atlas->nodes[i].y));
    // Marks everything packed so far for upload to the resized texture. The old width is enough
    // here, which is why this comes before params.width is updated.
    stash->dirtyRect[0] = 0;
    stash->dirtyRect[1] = 0;
    stash->dirtyRect[2] = stash->params.width;
    stash->dirtyRect[3] = maxy;
    stash->params.width = width;
    stash->params.height = height;
    stash->itw = 1.0f / float(stash->params.width);
    stash->ith = 1.0f / float(stash->params.height);
    return 1;
}

// Empties the atlas and sets its size, which may also be smaller than before. Fonts stay
// registered, and their glyphs are rendered again when next asked for.
int fontResetAtlas(FontContext* stash, int width, int height) {
    if (!stash || width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
    // Text already queued refers to glyphs about to be wiped, so it is drawn first.
    fontFlush(stash);
    if (stash->params.renderResize && stash->params.renderResize(stash->params.userPtr, width, height) == 0)
        return 0;
    auto* data = static_cast<uint8_t*>(realloc(stash->texData, size_t(width) * size_t(height)));
    if (!data) return 0;
    atlasReset(stash->atlas, width, height);
    stash->texData = data;
    // The old pixels mean nothing at the new row length, so the whole buffer is cleared.
    memset(stash->texData, 0, size_t(width) * size_t(height));
    stash->dirtyRect[0] = width;
    stash->dirtyRect[1] = height;
    stash->dirtyRect[2] = 0;
    stash->dirtyRect[3] = 0;
    for (int i = 0; i < stash->nfonts; i++) {
        FontRecord* font = stash->fonts[i];
        // Cached rectangles point into the wiped atlas. Emptying the count and the chains forces
        // new entries, while the glyph array keeps its capacity.
        font->nglyphs = 0;
        for (int j = 0; j < kFontHashSize; j++) font->lut[j] = -1;
    }
    stash->params.width = width;
    stash->params.height = height;
    stash->itw = 1.0f / float(stash->params.width);
    stash->ith = 1.0f / float(stash->params.height);
    // Must follow the new width, which gives the row length, and come before any glyph, so that
    // the white block lands at (0,0) again.
    addWhiteRect(stash, 2, 2);
    return 1;
}

// The pixels belong to the context; the pointer goes stale once fontExpandAtlas or fontResetAtlas
// replaces the buffer.
const uint8_t* fontGetTextureData(FontContext* stash, int* width, int* height) {
    if (width) *width = stash->params.width;
    if (height) *height = stash->params.height;
    return stash->texData;
}

// Hands the changed area to a caller that uploads for itself, and marks it clean, so a later
// fontFlush does not send it again. On 0 the caller's array is left unwritten.
int fontValidateTexture(FontContext* stash, int* dirty) {
    if (stash->dirtyRect[0] < stash->dirtyRect[2] && stash->dirtyRect[1] < stash->dirtyRect[3]) {
        for (int i = 0; i < 4; i++) dirty[i] = stash->dirtyRect[i];
        stash->dirtyRect[0] = stash->params.width;
        stash->dirtyRect[1] = stash->params.height;
        stash->dirtyRect[2] = 0;
        stash->dirtyRect[3] = 0;
        return 1;
    }
    return 0;
}

// Needs at least one state on the stack: fontCreateContext pushes the first and fontPopState
// refuses to remove the last.
static FontState* getState(FontContext* stash) { return &stash->states[stash->nstates - 1]; }

void fontSetSize(FontContext* stash, float size) { getState(stash)->size = size; }
void fontSetColor(FontContext* stash, uint32_t color) { getState(stash)->color = color; }
void fontSetSpacing(FontContext* stash, float spacing) { getState(stash)->spacing = spacing; }
void fontSetBlur(FontContext* stash, float blur) { getState(stash)->blur = blur; }
void fontSetAlign(FontContext* stash, int align) { getState(stash)->align = align; }
void fontSetFont(FontContext* stash, int font) { getState(stash)->font = font; }

void fontPushState(FontContext* stash) {
    if (stash->nstates >= kFontMaxStates) {
        if (stash->handleError) stash->handleError(stash->errorUptr, FONT_STATES_OVERFLOW, 0);
        return;
    }
    // A new state starts as a copy of the one below, so changes made after a push are undone by
    // the matching pop.
    if (stash->nstates > 0) stash->states[stash->nstates] = stash->states[stash->nstates - 1];
    else stash->states[0] = FontState{};
    stash->nstates++;
}

void fontPopState(FontContext* stash) {
    if (stash->nstates <= 1) {
        if (stash->handleError) stash->handleError(stash->errorUptr, FONT_STATES_UNDERFLOW, 0);
        return;
    }
    stash->nstates--;
}

void fontClearState(FontContext* stash) {
    FontState* state = getState(stash);
    // Only the top state is reset; those below keep their values. Font 0 is the first font
    // registered.
    state->size = 12.0f;
    state->color = 0xffffffff;
    state->font = 0;
    state->blur = 0;
    state->spacing = 0;
    state->align = ALIGN_LEFT | ALIGN_BASELINE;
}

// ---------------------------------------------------------------------------
// 4. Font registration.

int fontAddFontMemSdf(FontContext* stash, const char* name, uint8_t* data, int dataSize, int ownsData, int fontIndex,
                      FontSdfSettings sdf) {
    // With ownsData set, this function takes over data whatever the outcome: each failure path
    // frees it, so the caller must not. Otherwise the caller keeps it alive while the font is in
    // use.
    if (!stash || !name || !data || dataSize <= 0) {
        if (ownsData) free(data);
        return -1;
    }
    FontCheckResult check;
    const char* why = "";
    // Checked before any slot is touched, so a refused file leaves an existing font of the same
    // name working.
    if (!fontCheckFile(data, size_t(dataSize), fontIndex, &check, &why)) {
        logPrintf("WARNING: FONS: Font \"%s\" refused: %s\n", name, why);
        if (ownsData) free(data);
        return -1;
    }

    int idx = fontGetFontByName(stash, name);
    FontRecord* font = nullptr;
    if (idx != -1) {
        // Replaced in its slot: ids of other fonts and fallback lists stay valid.
        font = stash->fonts[idx];
        if (font->freeData && font->data) free(font->data);
        font->data = nullptr;
        font->dataSize = 0;
        font->freeData = 0;
        // The cached glyphs were drawn from the old data. Their atlas space is not given back
        // until fontResetAtlas.
        font->nglyphs = 0;
    } else {
        if (!vg::growArray(stash->fonts, stash->cfonts, stash->nfonts + 1,
                           stash->cfonts == 0 ? 8 : stash->cfonts * 2)) {
            if (ownsData) free(data);
            return -1;
        }
        font = static_cast<FontRecord*>(calloc(1, sizeof(FontRecord)));
        if (!font) {
            if (ownsData) free(data);
            return -1;
        }
        font->glyphs = static_cast<GlyphRecord*>(calloc(256, sizeof(GlyphRecord)));
        if (!font->glyphs) {
            free(font);
            if (ownsData) free(data);
            return -1;
        }
        font->cglyphs = 256;
        font->nglyphs = 0;
        idx = stash->nfonts;
        // Counted only once both the record and its glyph array exist, so a failed allocation
        // leaves no half-built font in the list.
        stash->fonts[stash->nfonts++] = font;
    }

    font->sdfSettings = sdf;
    snprintf(font->name, sizeof(font->name), "%s", name);
    // Needed for new records as well: the zeros from calloc would name glyph 0 rather than an
    // empty chain.
    for (int i = 0; i < kFontHashSize; ++i) font->lut[i] = -1;
    font->dataSize = dataSize;
    font->data = data;
    font->freeData = uint8_t(ownsData);
    stash->nscratch = 0;

    // Set before the rasteriser runs, since its allocations go through this pointer;
    // fontRenderGlyphBitmap also gets the context from it.
    font->font.userdata = stash;
    if (!stbtt_InitFont(&font->font, data, int(check.fontStart))) {
        logPrintf("WARNING: FONS: Font \"%s\" refused: the rasteriser cannot read it\n", name);
        // Kept as an empty slot (no data): lookups and text skip it.
        if (font->freeData) free(font->data);
        // The name stays in the slot, so a later call with the same name refills it instead of
        // adding another font.
        font->data = nullptr;
        font->dataSize = 0;
        font->freeData = 0;
        font->nglyphs = 0;
        return -1;
    }
    // Only the checked kern table is used for kerning.
    font->font.gpos = 0;
    // With both offsets zero the rasteriser reports no kerning, and the font is laid out by its
    // advances alone.
    if (!check.kernUsable) font->font.kern = 0;

    int ascent, descent, lineGap;
    stbtt_GetFontVMetrics(&font->font, &ascent, &descent, &lineGap);
    // The line gap is counted as part of the ascent. With ascent 1400, gap 100 and descent -500,
    // the height is 2000, giving an ascender of 0.75, a descender of -0.25 and a line height of 1.
    ascent += lineGap;
    int fh = ascent - descent;
    // Keeps the divisions below defined for a font whose metrics cancel out.
    if (fh == 0) fh = 1;
    font->ascender = float(ascent) / float(fh);
    font->descender = float(descent) / float(fh);
    font->lineh = font->ascender - font->descender;
    return idx;
}

// Paths that need more than 259 UTF-16 code units are not opened.
int fontAddFontSdf(FontContext* stash, const char* name, const char* path, int fontIndex, FontSdfSettings sdf) {
    if (!path || !*path || Util::utf8ToWide(path).size() > 259) return -1;
    std::vector<uint8_t> bytes;
    if (Util::readBinaryFile(bytes, path, kFontMaxFileSize) == 0) return -1;
    // Copied out of the vector because the font record releases its data with free.
    auto* data = static_cast<uint8_t*>(malloc(bytes.size()));
    if (!data) return -1;
    memcpy(data, bytes.data(), bytes.size());
    // Ownership passes on here, so there is nothing to free when registration fails.
    return fontAddFontMemSdf(stash, name, data, int(bytes.size()), 1, fontIndex, sdf);
}

int fontAddFont(FontContext* stash, const char* name, const char* path, int fontIndex) {
    return fontAddFontSdf(stash, name, path, fontIndex, FontSdfSettings{});
}

int fontAddFontMem(FontContext* stash, const char* name, uint8_t* data, int dataSize, int ownsData, int fontIndex) {
    return fontAddFontMemSdf(stash, name, data, dataSize, ownsData, fontIndex, FontSdfSettings{});
}

// Also finds a slot whose data was refused; text drawn with that id is skipped by fontRecord.
int fontGetFontByName(FontContext* s, const char* name) {
    if (!s || !name) return -1;
    for (int i = 0; i < s->nfonts; i++)
        if (strcmp(s->fonts[i]->name, name) == 0) return i;
    return -1;
}

int fontAddFallbackFont(FontContext* stash, int base, int fallback) {
    if (base < 0 || base >= stash->nfonts) return 0;
    FontRecord* baseFont = stash->fonts[base];
    if (baseFont->nfallbacks < kFontMaxFallbacks) {
        // Glyphs already cached for the base font are not looked up again, so a new fallback
        // affects only characters not yet cached.
        baseFont->fallbacks[baseFont->nfallbacks++] = fallback;
        return 1;
    }
    return 0;
}

void fontResetFallbackFont(FontContext* stash, int base) {
    if (base < 0 || base >= stash->nfonts) return;
    FontRecord* baseFont = stash->fonts[base];
    baseFont->nfallbacks = 0;
    // Cached glyphs may have been drawn from the fonts being removed, so the whole cache of this
    // font is dropped.
    baseFont->nglyphs = 0;
    for (int i = 0; i < kFontHashSize; i++) baseFont->lut[i] = -1;
}

// These two getters index directly and need a valid font id, unlike fontRecord, which checks it.
uint8_t fontGetSdfEnabled(FontContext* stash, int font) { return stash->fonts[font]->sdfSettings.enabled; }
const FontSdfSettings* fontGetSdfSettings(FontContext* stash, int font) { return &stash->fonts[font]->sdfSettings; }

int fontGlyphCount(FontContext* s, int font) {
    if (!s || font < 0 || font >= s->nfonts) return 0;
    return s->fonts[font]->nglyphs;
}

// The gate for text operations: an id out of range and a slot without data both give null.
FontRecord* fontRecord(FontContext* s, int font) {
    if (!s || font < 0 || font >= s->nfonts || !s->fonts[font]->data) return nullptr;
    return s->fonts[font];
}

// ---------------------------------------------------------------------------
// 5. Glyphs.

static uint32_t hashInt(uint32_t a) {
    // Mixes all bits into the low ones, because fontGetGlyph keeps only those; neighbouring
    // characters then spread over different chains.
    a += ~(a << 15);
    a ^= (a >> 10);
    a += (a << 3);
    a ^= (a >> 6);
    a += ~(a << 11);
    a ^= (a >> 16);
    return a;
}

// A glyph index the cmap gives beyond the glyph count would index the metrics
// tables out of range.
static int glyphIndexOf(FontRecord* font, uint32_t codepoint) {
    int g = stbtt_FindGlyphIndex(&font->font, int(codepoint));
    // Index 0 is the font's missing-glyph shape, so an out-of-range index is treated as a
    // character the font lacks and the fallbacks get their turn.
    return (g < 0 || g >= font->font.numGlyphs) ? 0 : g;
}

// Renders the glyph's coverage or distance field. Scratch needs are worked
// out before the rasteriser runs: some of its allocations are used unchecked.
void fontRenderGlyphBitmap(FontRecord* font, uint8_t* output, int outWidth, int outHeight, int outStride,
                           float scaleX, float scaleY, int glyph, const FontSdfSettings* sdf) {
    auto* stash = static_cast<FontContext*>(font->font.userdata);
    if (outWidth <= 0 || outHeight <= 0) return;
    // Remembers the fill level, so the shape's own cost can be measured and, for a distance field,
    // given back.
    int level = stash->nscratch;
    stbtt_vertex* vertices = nullptr;
    int nverts = stbtt_GetGlyphShape(&font->font, glyph, &vertices);
    // Blank characters such as a space have no outline; the output is left as it is.
    if (nverts <= 0) return;
    if (sdf && sdf->enabled) {
        // The field builds the shape again, then its bitmap and a float per vertex.
        long long need = (stash->nscratch - level) + round16((long long)outWidth * outHeight) +
                         round16((long long)nverts * 4);
        // For example, a 40 x 40 field takes 1600 bytes and 30 vertices take 120, rounded to 128,
        // on top of the shape. The comparison is against the space from level on, because the
        // first shape is released before the field is built.
        if (need > kFontScratchSize - level) {
            if (stash->handleError) stash->handleError(stash->errorUptr, FONT_SCRATCH_FULL, int(std::min(need + level, 0x7fffffffLL)));
            return;
        }
        stash->nscratch = level;  // the field rebuilds the shape itself
        int w = 0, h = 0, xoff = 0, yoff = 0;
        uint8_t* field = stbtt_GetGlyphSDF(&font->font, scaleX, glyph, sdf->padding, sdf->onEdgeValue,
                                           sdf->pixelDistScale, &w, &h, &xoff, &yoff);
        if (!field) return;
        w = std::min(w, outWidth);
        h = std::min(h, outHeight);
        for (int y = 0; y < h; ++y) memcpy(output + size_t(y) * size_t(outStride), field + size_t(y) * size_t(w), size_t(w));
        return;
    }
    // Only the box's top-left corner is used: it shifts the outline so that the glyph starts at
    // the first output pixel.
    int ix0, iy0, ix1, iy1;
    stbtt_GetGlyphBitmapBoxSubpixel(&font->font, glyph, scaleX, scaleY, 0, 0, &ix0, &iy0, &ix1, &iy1);
    // Points straight at the output, so coverage is written in place with the caller's row length
    // and no copy is needed.
    stbtt__bitmap gbm{outWidth, outHeight, outStride, output};
    // Curves are flattened in font units while the tolerance is 0.35 pixel, hence the division: at
    // a scale of 0.01 that is 35 units. The smaller scale is used when the two differ.
    float scale = scaleX > scaleY ? scaleY : scaleX;
    int windingCount = 0;
    int* windingLengths = nullptr;
    stbtt__point* windings =
        stbtt_FlattenCurves(vertices, nverts, 0.35f / scale, &windingLengths, &windingCount, stash);
    if (!windings) return;
    // A closed contour has as many edges as points, so the sum of the lengths is an upper bound;
    // the extra one is the rasteriser's end marker.
    int edges = 0;
    for (int i = 0; i < windingCount; ++i) edges += windingLengths[i];
    long long need = round16((long long)sizeof(stbtt__edge) * (edges + 1));
    // Up to 64 pixels the rasteriser keeps its scan line on the stack. Beyond that it allocates:
    // width 100 needs 201 floats, 804 bytes, rounded to 816.
    if (outWidth > 64) need += round16((long long)(outWidth * 2 + 1) * (long long)sizeof(float));
    if (need > scratchLeft(stash)) {
        if (stash->handleError) stash->handleError(stash->errorUptr, FONT_SCRATCH_FULL, int(std::min(stash->nscratch + need, 0x7fffffffLL)));
        return;
    }
    // The 1 before the context turns the image over, since font outlines have y going up and
    // bitmap rows go down.
    stbtt__rasterize(&gbm, windings, windingLengths, windingCount, scaleX, scaleY, 0, 0, ix0, iy0, 1, stash);
}

// Smears each row with a running average z that has 7 fraction bits, once rightwards and once
// leftwards so that neither side is favoured. With alpha 32768, a 255 after zeros makes z 16320
// and writes 127; a following 0 gives 8160 and writes 63. The product fits an int while alpha is
// at most 65536.
static void blurCols(uint8_t* dst, int w, int h, int dstStride, int alpha) {
    for (int y = 0; y < h; y++) {
        int z = 0;
        for (int x = 1; x < w; x++) {
            z += (alpha * ((int(dst[x]) << 7) - z)) >> 16;
            dst[x] = uint8_t(z >> 7);
        }
        // The outermost texels are forced to zero, so blurred glyphs do not bleed into their
        // neighbours in the atlas.
        dst[w - 1] = 0;
        z = 0;
        for (int x = w - 2; x >= 0; x--) {
            z += (alpha * ((int(dst[x]) << 7) - z)) >> 16;
            dst[x] = uint8_t(z >> 7);
        }
        dst[0] = 0;
        dst += dstStride;
    }
}

// The same filter run along each column; y is a byte offset that moves by whole rows, not a row
// number.
static void blurRows(uint8_t* dst, int w, int h, int dstStride, int alpha) {
    for (int x = 0; x < w; x++) {
        int z = 0;
        for (int y = dstStride; y < h * dstStride; y += dstStride) {
            z += (alpha * ((int(dst[y]) << 7) - z)) >> 16;
            dst[y] = uint8_t(z >> 7);
        }
        dst[(h - 1) * dstStride] = 0;
        z = 0;
        for (int y = (h - 2) * dstStride; y >= 0; y -= dstStride) {
            z += (alpha * ((int(dst[y]) << 7) - z)) >> 16;
            dst[y] = uint8_t(z >> 7);
        }
        dst[0] = 0;
        dst++;
    }
}

static void blurGlyph(uint8_t* dst, int w, int h, int dstStride, int blur) {
    if (blur < 1) return;
    // A larger blur gives a smaller alpha and so a longer tail: blur 4 makes alpha about half of
    // 65536. Running both directions twice brings the result nearer to a smooth bell shape.
    float sigma = float(blur) * 0.57735f;
    int alpha = int((1 << 16) * (1.0f - expf(-2.3f / (sigma + 1.0f))));
    blurRows(dst, w, h, dstStride, alpha);
    blurCols(dst, w, h, dstStride, alpha);
    blurRows(dst, w, h, dstStride, alpha);
    blurCols(dst, w, h, dstStride, alpha);
}

// Growing can move the array, so glyph pointers obtained earlier may go stale; indices stay right.
static GlyphRecord* allocGlyph(FontRecord* font) {
    if (!vg::growArray(font->glyphs, font->cglyphs, font->nglyphs + 1, font->cglyphs == 0 ? 8 : font->cglyphs * 2))
        return nullptr;
    font->nglyphs++;
    return &font->glyphs[font->nglyphs - 1];
}

// Finds or makes the cache entry for a character at one size and blur. The pointer returned leads
// into the font's glyph array and holds only until another glyph is added. Null means no usable
// size, no room or no memory.
GlyphRecord* fontGetGlyph(FontContext* stash, FontRecord* font, uint32_t codepoint, int16_t isize, int16_t iblur,
                          int bitmapOption) {
    // Sizes are in tenths of a pixel, so anything under 0.2 pixel is refused.
    if (!font || !font->data || isize < 2) return nullptr;
    if (iblur > 20) iblur = 20;
    // Padding on every side: the blur's reach, plus two texels for the cleared frame and for
    // filtering. A glyph 10 wide without blur takes 14.
    int pad = iblur + 2;
    // Nothing from the previous glyph is still needed, so the whole scratch buffer becomes free
    // again.
    stash->nscratch = 0;

    // The mask picks a chain correctly only while kFontHashSize is a power of two.
    uint32_t h = hashInt(codepoint) & (kFontHashSize - 1);
    GlyphRecord* glyph = nullptr;
    int i = font->lut[h];
    while (i != -1) {
        GlyphRecord& g = font->glyphs[i];
        if (g.codepoint == codepoint && g.size == isize && g.blur == iblur) {
            glyph = &g;
            // Measuring needs only the metrics, so any entry will do; drawing needs one that has a
            // place in the atlas.
            if (bitmapOption == GLYPH_BITMAP_OPTIONAL || (g.x0 >= 0 && g.y0 >= 0)) return glyph;
            break;  // cached without a bitmap: complete it below
        }
        i = g.next;
    }

    int g = glyphIndexOf(font, codepoint);
    FontRecord* renderFont = font;
    // Fallbacks are tried in order, without following their own fallbacks. If none has the
    // character, g stays 0 and the base font's missing-glyph shape is used.
    if (g == 0) {
        for (int k = 0; k < font->nfallbacks; ++k) {
            int fb = font->fallbacks[k];
            if (fb < 0 || fb >= stash->nfonts || !stash->fonts[fb]->data) continue;
            FontRecord* fallback = stash->fonts[fb];
            int fallbackIndex = glyphIndexOf(fallback, codepoint);
            if (fallbackIndex != 0) {
                g = fallbackIndex;
                renderFont = fallback;
                break;
            }
        }
    }
    float size = float(isize) / 10.0f;
    float scale = stbtt_ScaleForMappingEmToPixels(&renderFont->font, size);
    int advance, lsb, x0, y0, x1, y1;
    stbtt_GetGlyphHMetrics(&renderFont->font, g, &advance, &lsb);
    stbtt_GetGlyphBitmapBox(&renderFont->font, g, scale, scale, &x0, &y0, &x1, &y1);
    const FontSdfSettings& sdf = renderFont->sdfSettings;
    // A distance field reaches beyond the outline by its padding on every side, so the box grows
    // to hold it.
    if (sdf.enabled) {
        x0 -= sdf.padding;
        y0 -= sdf.padding;
        x1 += sdf.padding;
        y1 += sdf.padding;
    }
    // Worked out in 64 bits and then limited, because glyph records and skyline nodes store 16-bit
    // values. A blank glyph still gets a rectangle made of padding alone, 4 x 4 without blur.
    long long gwl = (long long)x1 - x0 + pad * 2;
    long long ghl = (long long)y1 - y0 + pad * 2;
    if (gwl > 32767 || ghl > 32767 || gwl <= 0 || ghl <= 0) return nullptr;
    int gw = int(gwl), gh = int(ghl);

    // These values stay at -1 when only metrics are wanted, which marks the entry as having no
    // bitmap. Its width and height are still right, being differences.
    int gx = -1, gy = -1;
    if (bitmapOption == GLYPH_BITMAP_REQUIRED) {
        int added = atlasAddRect(stash->atlas, gw, gh, &gx, &gy);
        if (added == 0 && stash->handleError) {
            // The handler may make room, for instance with fontExpandAtlas, so packing is tried
            // once more. It can replace the pixel buffer and its width, which is why both are read
            // only after this point.
            stash->handleError(stash->errorUptr, FONT_ATLAS_FULL, 0);
            added = atlasAddRect(stash->atlas, gw, gh, &gx, &gy);
        }
        if (added == 0) return nullptr;
    }

    if (!glyph) {
        glyph = allocGlyph(font);
        if (!glyph) return nullptr;
        glyph->codepoint = codepoint;
        glyph->size = isize;
        glyph->blur = iblur;
        // The chain head is read afresh, because a handler that reset the atlas has emptied the
        // chains.
        glyph->next = font->lut[h];
        font->lut[h] = font->nglyphs - 1;
    }
    glyph->index = g;
    glyph->x0 = int16_t(gx);
    glyph->y0 = int16_t(gy);
    glyph->x1 = int16_t(gx + gw);
    glyph->y1 = int16_t(gy + gh);
    // Kept in tenths of a pixel: 1234 units at a scale of 0.01 are 12.34 pixels, stored as 123.
    // The clamp keeps the conversion to 16 bits defined.
    glyph->xadv = int16_t(std::clamp(scale * float(advance) * 10.0f, -32768.0f, 32767.0f));
    // The offsets run from the pen position to the padded rectangle, not to the visible outline.
    glyph->xoff = int16_t(x0 - pad);
    glyph->yoff = int16_t(y0 - pad);
    if (bitmapOption == GLYPH_BITMAP_OPTIONAL) return glyph;

    // The glyph is drawn inside its padding, straight into the atlas.
    uint8_t* dst = &stash->texData[size_t(glyph->x0 + pad) + size_t(glyph->y0 + pad) * size_t(stash->params.width)];
    fontRenderGlyphBitmap(renderFont, dst, gw - pad * 2, gh - pad * 2, stash->params.width, scale, scale, g, &sdf);

    // Clears a one-texel frame, so that filtered sampling at the edge does not pick up a
    // neighbouring glyph. The blur also starts from this frame as zero.
    dst = &stash->texData[size_t(glyph->x0) + size_t(glyph->y0) * size_t(stash->params.width)];
    for (int y = 0; y < gh; y++) {
        dst[size_t(y) * size_t(stash->params.width)] = 0;
        dst[size_t(gw - 1) + size_t(y) * size_t(stash->params.width)] = 0;
    }
    for (int x = 0; x < gw; x++) {
        dst[x] = 0;
        dst[size_t(x) + size_t(gh - 1) * size_t(stash->params.width)] = 0;
    }
    if (iblur > 0) {
        stash->nscratch = 0;
        blurGlyph(dst, gw, gh, stash->params.width, iblur);
    }
    stash->dirtyRect[0] = std::min(stash->dirtyRect[0], int(glyph->x0));
    stash->dirtyRect[1] = std::min(stash->dirtyRect[1], int(glyph->y0));
    stash->dirtyRect[2] = std::max(stash->dirtyRect[2], int(glyph->x1));
    stash->dirtyRect[3] = std::max(stash->dirtyRect[3], int(glyph->y1));
    return glyph;
}

// Uploads come before drawing, because the queued vertices may use glyphs that have only just been
// rendered.
void fontFlush(FontContext* stash) {
    if (stash->dirtyRect[0] < stash->dirtyRect[2] && stash->dirtyRect[1] < stash->dirtyRect[3]) {
        if (stash->params.renderUpdate)
            stash->params.renderUpdate(stash->params.userPtr, stash->dirtyRect, stash->texData);
        stash->dirtyRect[0] = stash->params.width;
        stash->dirtyRect[1] = stash->params.height;
        stash->dirtyRect[2] = 0;
        stash->dirtyRect[3] = 0;
    }
    if (stash->nverts > 0) {
        if (stash->params.renderDraw)
            stash->params.renderDraw(stash->params.userPtr, stash->verts, stash->tcoords, stash->colors,
                                     stash->nverts);
        stash->nverts = 0;
    }
}

// ---------------------------------------------------------------------------
// 6. Text layout.

// Table-driven UTF-8 automaton: byte classes, then transitions (state + class).
static const uint8_t kUtf8d[] = {
    // byte classes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    // transitions
    0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 0, 12, 12, 12, 12, 12, 0, 12, 0, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
static_assert(sizeof(kUtf8d) == 256 + 108, "decoder table size");

// Feeds one byte and returns the new state: 0 means codep holds a finished character, anything
// else that it must not be used. The state must start at 0. Each continuation byte adds six bits:
// 0xA9 after lead bits 3 gives 0x29 | 3 << 6, which is 0xE9.
uint32_t fontDecodeUtf8(uint32_t* state, uint32_t* codep, uint32_t byte) {
    uint32_t type = kUtf8d[byte & 0xff];
    *codep = (*state != 0) ? (byte & 0x3fu) | (*codep << 6) : (0xffu >> type) & byte;
    *state = kUtf8d[256 + *state + type];
    return *state;
}

static float getVertAlign(FontContext* stash, FontRecord* font, int align, int16_t isize) {
    float sign = (stash->params.flags & FONT_ZERO_TOPLEFT) ? 1.0f : -1.0f;
    if (align & ALIGN_TOP) return sign * font->ascender * float(isize) / 10.0f;
    if (align & ALIGN_MIDDLE) return sign * (font->ascender + font->descender) / 2.0f * float(isize) / 10.0f;
    if (align & ALIGN_BASELINE) return 0.0f;
    if (align & ALIGN_BOTTOM) return sign * font->descender * float(isize) / 10.0f;
    return 0.0f;
}

float fontVertAlign(FontContext* stash, FontRecord* font, int align, int16_t isize) {
    return getVertAlign(stash, font, align, isize);
}

void fontGetQuad(FontContext* stash, FontRecord* font, int prevGlyphIndex, GlyphRecord* glyph, float scale,
                 float spacing, float* x, float* y, GlyphQuad* q) {
    // Kerning and spacing apply only between two glyphs, so the first one starts exactly at the
    // pen. The sum becomes whole pixels: 1.2 of kerning plus 1 of spacing moves the pen by 2.
    if (prevGlyphIndex != -1) {
        float adv = float(stbtt_GetGlyphKernAdvance(&font->font, prevGlyphIndex, glyph->index)) * scale;
        *x += float(int(adv + spacing + 0.5f));
    }
    // Leaves out the cleared outer frame: a 14-texel rectangle gives a 12-pixel quad, with padding
    // still around the shape for filtering.
    float xoff = float(int16_t(glyph->xoff + 1));
    float yoff = float(int16_t(glyph->yoff + 1));
    float x0 = float(glyph->x0 + 1);
    float y0 = float(glyph->y0 + 1);
    float x1 = float(glyph->x1 - 1);
    float y1 = float(glyph->y1 - 1);
    if (stash->params.flags & FONT_ZERO_TOPLEFT) {
        // Whole-pixel positions keep one texel on one pixel, so text stays sharp.
        float rx = floorf(*x + xoff);
        float ry = floorf(*y + yoff);
        q->x0 = rx;
        q->y0 = ry;
        q->x1 = rx + x1 - x0;
        q->y1 = ry + y1 - y0;
    } else {
        float rx = floorf(*x + xoff);
        // With y going up, the offset is subtracted and y1 ends up below y0.
        float ry = floorf(*y - yoff);
        q->x0 = rx;
        q->y0 = ry;
        q->x1 = rx + x1 - x0;
        q->y1 = ry - y1 + y0;
    }
    // Valid only for the present atlas size, so quads must be drawn before the atlas is resized.
    q->s0 = x0 * stash->itw;
    q->t0 = y0 * stash->ith;
    q->s1 = x1 * stash->itw;
    q->t1 = y1 * stash->ith;
    *x += float(int(float(glyph->xadv) / 10.0f + 0.5f));
}

static FontRecord* stateFont(FontContext* stash) {
    if (!stash || stash->nstates <= 0) return nullptr;
    FontState* state = getState(stash);
    return fontRecord(stash, state->font);
}

// What every text operation takes from the top state.
struct TextSetup {
    FontRecord* font;
    FontState* state;
    int16_t isize;
    int16_t iblur;
    float scale;
};

static bool textSetup(FontContext* stash, TextSetup* t) {
    // On false the other members are not set, so callers must return at once.
    t->font = stateFont(stash);
    if (!t->font) return false;
    t->state = getState(stash);
    // Size 12.5 becomes 125. The cache compares these whole numbers, so sizes that agree to a
    // tenth of a pixel share their glyphs.
    t->isize = int16_t(t->state->size * 10.0f);
    t->iblur = int16_t(t->state->blur);
    t->scale = stbtt_ScaleForMappingEmToPixels(&t->font->font, float(t->isize) / 10.0f);
    return true;
}

// Start x of a text under the state's horizontal alignment.
static float alignedStart(FontContext* stash, const FontState* state, float x, float y, const char* str,
                          const char* end) {
    if (state->align & ALIGN_LEFT) return x;
    // The text is measured first and the pen moved back by its advance. Measuring asks for metrics
    // only and takes no atlas space.
    if (state->align & ALIGN_RIGHT) return x - fontTextBounds(stash, x, y, str, end, nullptr);
    if (state->align & ALIGN_CENTER) return x - fontTextBounds(stash, x, y, str, end, nullptr) * 0.5f;
    return x;
}

int fontTextIterInit(FontContext* stash, TextIterator* iter, float x, float y, const char* str, const char* end,
                     int bitmapOption) {
    // On failure the iterator stays all zero, with next equal to end, so fontTextIterNext on it
    // simply returns 0.
    memset(iter, 0, sizeof(*iter));
    TextSetup t;
    if (!textSetup(stash, &t)) return 0;
    FontState* state = t.state;
    iter->font = t.font;
    iter->isize = t.isize;
    iter->iblur = t.iblur;
    iter->scale = t.scale;
    // Alignment is settled once for the whole text; from here on the pen only follows the glyphs.
    x = alignedStart(stash, state, x, y, str, end);
    y += getVertAlign(stash, t.font, state->align, iter->isize);
    if (!end) end = str + strlen(str);
    iter->x = iter->nextx = x;
    iter->y = iter->nexty = y;
    iter->spacing = state->spacing;
    iter->str = str;
    iter->next = str;
    iter->end = end;
    iter->codepoint = 0;
    iter->prevGlyphIndex = -1;
    iter->bitmapOption = bitmapOption;
    return 1;
}

// Steps over one character, whose bytes then lie from str up to next. A return of 1 does not
// promise a quad: it is left unwritten when the glyph is unavailable or the text ends within a
// character.
int fontTextIterNext(FontContext* stash, TextIterator* iter, GlyphQuad* quad) {
    const char* str = iter->next;
    iter->str = iter->next;
    if (str == iter->end) return 0;
    for (; str != iter->end; str++) {
        if (fontDecodeUtf8(&iter->utf8state, &iter->codepoint, uint8_t(*str))) continue;
        str++;
        // x and y show the pen before this character, nextx and nexty the pen after it.
        iter->x = iter->nextx;
        iter->y = iter->nexty;
        GlyphRecord* glyph =
            fontGetGlyph(stash, iter->font, iter->codepoint, iter->isize, iter->iblur, iter->bitmapOption);
        if (glyph)
            fontGetQuad(stash, iter->font, iter->prevGlyphIndex, glyph, iter->scale, iter->spacing, &iter->nextx,
                        &iter->nexty, quad);
        // After a glyph that could not be had, the next one gets neither kerning nor spacing.
        iter->prevGlyphIndex = glyph ? glyph->index : -1;
        break;
    }
    iter->next = str;
    return 1;
}

// Measures as if left-aligned and returns the advance, which can differ from the width of the box.
// Without a usable font it returns 0 and leaves bounds unwritten.
float fontTextBounds(FontContext* stash, float x, float y, const char* str, const char* end, float* bounds) {
    TextSetup t;
    if (!textSetup(stash, &t)) return 0;
    FontRecord* font = t.font;
    FontState* state = t.state;
    int16_t isize = t.isize, iblur = t.iblur;
    float scale = t.scale;
    uint32_t codepoint = 0, utf8state = 0;
    GlyphQuad q;
    int prevGlyphIndex = -1;
    y += getVertAlign(stash, font, state->align, isize);
    // The box starts as a point on the baseline, so empty text gives an empty box there.
    float minx = x, maxx = x, miny = y, maxy = y;
    float startx = x;
    if (!end) end = str + strlen(str);
    for (; str != end; ++str) {
        if (fontDecodeUtf8(&utf8state, &codepoint, uint8_t(*str))) continue;
        GlyphRecord* glyph = fontGetGlyph(stash, font, codepoint, isize, iblur, GLYPH_BITMAP_OPTIONAL);
        if (glyph) {
            fontGetQuad(stash, font, prevGlyphIndex, glyph, scale, state->spacing, &x, &y, &q);
            if (q.x0 < minx) minx = q.x0;
            if (q.x1 > maxx) maxx = q.x1;
            // The corners swap roles with the direction of y, so that miny stays the smaller
            // value.
            if (stash->params.flags & FONT_ZERO_TOPLEFT) {
                if (q.y0 < miny) miny = q.y0;
                if (q.y1 > maxy) maxy = q.y1;
            } else {
                if (q.y1 < miny) miny = q.y1;
                if (q.y0 > maxy) maxy = q.y0;
            }
        }
        prevGlyphIndex = glyph ? glyph->index : -1;
    }
    float advance = x - startx;
    // Moves the measured box to where the text will really be: right-aligned at x 200 with an
    // advance of 100, it goes from 200..300 to 100..200. Left is tested first, as in alignedStart.
    if (state->align & ALIGN_LEFT) {
    } else if (state->align & ALIGN_RIGHT) {
        minx -= advance;
        maxx -= advance;
    } else if (state->align & ALIGN_CENTER) {
        minx -= advance * 0.5f;
        maxx -= advance * 0.5f;
    }
    if (bounds) {
        bounds[0] = minx;
        bounds[1] = miny;
        bounds[2] = maxx;
        bounds[3] = maxy;
    }
    return advance;
}

// Gives the metrics in pixels for the current font and size. Each pointer may be null, and nothing
// is written without a usable font.
void fontVertMetrics(FontContext* stash, float* ascender, float* descender, float* lineh) {
    FontRecord* font = stateFont(stash);
    if (!font) return;
    FontState* state = getState(stash);
    int16_t isize = int16_t(state->size * 10.0f);
    if (ascender) *ascender = font->ascender * float(isize) / 10.0f;
    if (descender) *descender = font->descender * float(isize) / 10.0f;
    if (lineh) *lineh = font->lineh * float(isize) / 10.0f;
}

// Depends on the font's metrics and not on the text, so lines keep even heights. With y going
// down, a baseline at 100, size 20 and ascender 0.75 gives 85 to 105. Both pointers are required
// once a font is set.
void fontLineBounds(FontContext* stash, float y, float* miny, float* maxy) {
    FontRecord* font = stateFont(stash);
    if (!font) return;
    FontState* state = getState(stash);
    int16_t isize = int16_t(state->size * 10.0f);
    y += getVertAlign(stash, font, state->align, isize);
    if (stash->params.flags & FONT_ZERO_TOPLEFT) {
        *miny = y - font->ascender * float(isize) / 10.0f;
        *maxy = *miny + font->lineh * float(isize) / 10.0f;
    } else {
        *maxy = y + font->descender * float(isize) / 10.0f;
        *miny = *maxy - font->lineh * float(isize) / 10.0f;
    }
}

// Does not check for space; callers flush first when the vertices they are about to add would not
// fit.
static void vertex(FontContext* stash, float x, float y, float s, float t, uint32_t c) {
    stash->verts[stash->nverts * 2 + 0] = x;
    stash->verts[stash->nverts * 2 + 1] = y;
    stash->tcoords[stash->nverts * 2 + 0] = s;
    stash->tcoords[stash->nverts * 2 + 1] = t;
    stash->colors[stash->nverts] = c;
    stash->nverts++;
}

// Draws the text and returns the pen position after it, from which more text can continue. Without
// a usable font it draws nothing and returns x unchanged.
float fontDrawText(FontContext* stash, float x, float y, const char* str, const char* end) {
    TextSetup t;
    if (!textSetup(stash, &t)) return x;
    FontRecord* font = t.font;
    FontState* state = t.state;
    int16_t isize = t.isize, iblur = t.iblur;
    float scale = t.scale;
    uint32_t codepoint = 0, utf8state = 0;
    GlyphQuad q;
    int prevGlyphIndex = -1;
    if (!end) end = str + strlen(str);
    x = alignedStart(stash, state, x, y, str, end);
    y += getVertAlign(stash, font, state->align, isize);
    for (; str != end; ++str) {
        if (fontDecodeUtf8(&utf8state, &codepoint, uint8_t(*str))) continue;
        // Must come before the quad is worked out: getting the glyph can make the error handler
        // resize the atlas, and the coordinates then have to use the new size.
        GlyphRecord* glyph = fontGetGlyph(stash, font, codepoint, isize, iblur, GLYPH_BITMAP_REQUIRED);
        if (glyph) {
            fontGetQuad(stash, font, prevGlyphIndex, glyph, scale, state->spacing, &x, &y, &q);
            // Checked for six vertices at a time, so the two triangles of a glyph stay in one draw
            // call.
            if (stash->nverts + 6 > kFontVertexCount) fontFlush(stash);
            vertex(stash, q.x0, q.y0, q.s0, q.t0, state->color);
            vertex(stash, q.x1, q.y1, q.s1, q.t1, state->color);
            vertex(stash, q.x1, q.y0, q.s1, q.t0, state->color);
            vertex(stash, q.x0, q.y0, q.s0, q.t0, state->color);
            vertex(stash, q.x0, q.y1, q.s0, q.t1, state->color);
            vertex(stash, q.x1, q.y1, q.s1, q.t1, state->color);
        }
        prevGlyphIndex = glyph ? glyph->index : -1;
    }
    // Nothing is left queued on return, so the caller may change drawing settings between texts.
    fontFlush(stash);
    return x;
}

void fontDrawDebug(FontContext* stash, float x, float y) {
    int w = stash->params.width;
    int h = stash->params.height;
    // One texel in from the corner is the middle of the white 2 x 2 block, so shapes using (u, v)
    // come out in their plain vertex colour.
    float u = w == 0 ? 0 : 1.0f / float(w);
    float v = h == 0 ? 0 : 1.0f / float(h);
    // Room for both quads that follow, the backdrop and the atlas itself.
    if (stash->nverts + 6 + 6 > kFontVertexCount) fontFlush(stash);
    vertex(stash, x + 0, y + 0, u, v, 0x0fffffff);
    vertex(stash, x + float(w), y + float(h), u, v, 0x0fffffff);
    vertex(stash, x + float(w), y + 0, u, v, 0x0fffffff);
    vertex(stash, x + 0, y + 0, u, v, 0x0fffffff);
    vertex(stash, x + 0, y + float(h), u, v, 0x0fffffff);
    vertex(stash, x + float(w), y + float(h), u, v, 0x0fffffff);

    // The whole texture, one texel to a pixel, drawn over the backdrop.
    vertex(stash, x + 0, y + 0, 0, 0, 0xffffffff);
    vertex(stash, x + float(w), y + float(h), 1, 1, 0xffffffff);
    vertex(stash, x + float(w), y + 0, 1, 0, 0xffffffff);
    vertex(stash, x + 0, y + 0, 0, 0, 0xffffffff);
    vertex(stash, x + 0, y + float(h), 0, 1, 0xffffffff);
    vertex(stash, x + float(w), y + float(h), 1, 1, 0xffffffff);

    // Draws each skyline segment as a line one pixel high, showing where the free space begins.
    for (int i = 0; i < stash->atlas->nnodes; i++) {
        SkylineNode* n = &stash->atlas->nodes[i];
        if (stash->nverts + 6 > kFontVertexCount) fontFlush(stash);
        float nx = x + float(n->x), ny = y + float(n->y), nw = float(n->width);
        vertex(stash, nx + 0, ny + 0, u, v, 0xc00000ff);
        vertex(stash, nx + nw, ny + 1, u, v, 0xc00000ff);
        vertex(stash, nx + nw, ny + 0, u, v, 0xc00000ff);
        vertex(stash, nx + 0, ny + 0, u, v, 0xc00000ff);
        vertex(stash, nx + 0, ny + 1, u, v, 0xc00000ff);
        vertex(stash, nx + nw, ny + 1, u, v, 0xc00000ff);
    }
    fontFlush(stash);
}

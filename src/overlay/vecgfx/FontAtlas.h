/*
 * Declares the records and free functions that take a string from font data to textured quads.
 * FontContext is the state they share: the 8-bit texture, the skyline that places rectangles in
 * it, the font list, one fixed vertex batch and a fixed stack of text states. Size, colour, blur
 * and alignment are set on the context, and fontDrawText and fontTextBounds take none of them as
 * arguments, so set them before drawing or measuring. The renderer is reached through the function
 * pointers in FontContextParams.
 */
#pragma once
// Font atlas: fonts by name, glyphs rasterised on demand (coverage or signed
// distance field) into one 8-bit texture image, and text layout into quads.
// Plain records and free functions; no locks, no logging except refused fonts.
#include <cstddef>
#include <cstdint>

enum FontFlags : uint8_t { FONT_ZERO_TOPLEFT = 1 };

// Each value is its own bit, so a horizontal and a vertical choice combine with a bitwise or:
// ALIGN_CENTER | ALIGN_MIDDLE is 2 + 16 = 18. Such a sum names no single enumerator, so alignment
// travels as a plain int.
enum FontAlign : int32_t {
    ALIGN_LEFT = 1,
    ALIGN_CENTER = 2,
    ALIGN_RIGHT = 4,
    ALIGN_TOP = 8,
    ALIGN_MIDDLE = 16,
    ALIGN_BOTTOM = 32,
    ALIGN_BASELINE = 64,
};

// Numbering starts at 1, which leaves zero free to mean no error.
enum FontErrorCode : int32_t {
    FONT_ATLAS_FULL = 1,
    FONT_SCRATCH_FULL = 2,
    FONT_STATES_OVERFLOW = 3,
    FONT_STATES_UNDERFLOW = 4,
};

enum GlyphBitmap : int32_t { GLYPH_BITMAP_OPTIONAL = 1, GLYPH_BITMAP_REQUIRED = 2 };

constexpr int kFontScratchSize = 96000;
// The state stack is an array inside FontContext and cannot grow, so this is a hard limit on
// nesting.
constexpr int kFontMaxStates = 20;
constexpr int kFontMaxFallbacks = 20;
// Sizes three arrays inside every FontContext, at two floats, two floats and one 32-bit colour per
// vertex: 1024 * (8 + 8 + 4) = 20480 bytes.
constexpr int kFontVertexCount = 1024;
constexpr int kFontHashSize = 256;
// Font files above this size are not read.
constexpr size_t kFontMaxFileSize = 256u * 1024u * 1024u;

// Registration takes this by value, so later changes to the caller's copy do not reach the font.
struct FontSdfSettings {
    uint8_t enabled = 0;
    uint8_t onEdgeValue = 0;
    int32_t padding = 0;
    float pixelDistScale = 0.0f;
};

// The callbacks start out null, so a caller fills them in before handing this to
// fontCreateContext. Each takes an opaque pointer first, which lets a plain function find its
// renderer object.
struct FontContextParams {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flags = 0;
    void* userPtr = nullptr;
    int (*renderCreate)(void* uptr, int width, int height) = nullptr;
    int (*renderResize)(void* uptr, int width, int height) = nullptr;
    void (*renderUpdate)(void* uptr, int* rect, const uint8_t* data) = nullptr;
    // nverts counts vertices, not floats: verts and tcoords hold two floats for each, colors one
    // value.
    void (*renderDraw)(void* uptr, const float* verts, const float* tcoords, const uint32_t* colors, int nverts) = nullptr;
    void (*renderDelete)(void* uptr) = nullptr;
};

// No field has a default, so whoever creates a record must fill them all. Positions and sizes are
// 16 bits wide, so nothing above 32767 can be stored although the atlas dimensions are 32-bit.
struct GlyphRecord {
    uint32_t codepoint;
    int32_t index;
    int32_t next;
    int16_t size;
    int16_t blur;
    int16_t x0, y0, x1, y1;
    int16_t xadv;
    int16_t xoff, yoff;
};

struct SkylineNode {
    int16_t x, y, width;
};

// Copying this struct copies the nodes pointer and not the array, so both copies would refer to
// the same nodes.
struct SkylineAtlas {
    int32_t width, height;
    SkylineNode* nodes;
    int32_t nnodes;
    int32_t cnodes;
};

struct FontState {
    int32_t font;
    int32_t align;
    float size;
    uint32_t color;
    float blur;
    float spacing;
};

struct FontRecord;  // font file parser state, name, glyph cache

// Mixes raw pointers with large inline arrays and has no destructor, so treat it as one object
// living from fontCreateContext to fontDeleteContext and do not copy it.
struct FontContext {
    FontContextParams params;
    float itw, ith;
    uint8_t* texData;
    int32_t dirtyRect[4];
    FontRecord** fonts;
    int32_t cfonts;
    int32_t nfonts;
    SkylineAtlas* atlas;
    float verts[kFontVertexCount * 2];
    float tcoords[kFontVertexCount * 2];
    uint32_t colors[kFontVertexCount];
    int32_t nverts;
    uint8_t* scratch;
    int32_t nscratch;
    FontState states[kFontMaxStates];
    int32_t nstates;
    void (*handleError)(void* uptr, int error, int val);
    void* errorUptr;
};

struct GlyphQuad {
    float x0, y0, s0, t0;
    float x1, y1, s1, t1;
};

// Carries the place in the text from one fontTextIterNext call to the next. It holds raw pointers
// to the text and the font, so both must stay alive and unmoved until the walk ends.
struct TextIterator {
    float x, y, nextx, nexty, scale, spacing;
    uint32_t codepoint;
    int16_t isize, iblur;
    FontRecord* font;
    int32_t prevGlyphIndex;
    const char* str;
    const char* next;
    const char* end;
    // Kept between bytes because one character can take several; it is back at 0 when a character
    // is complete.
    uint32_t utf8state;
    int32_t bitmapOption;
};

// Context and atlas.
FontContext* fontCreateContext(const FontContextParams* params);
void fontDeleteContext(FontContext* s);
void fontSetErrorCallback(FontContext* s, void (*callback)(void* uptr, int error, int val), void* uptr);
void fontGetAtlasSize(FontContext* s, int* width, int* height);
int fontExpandAtlas(FontContext* s, int width, int height);
int fontResetAtlas(FontContext* stash, int width, int height);
const uint8_t* fontGetTextureData(FontContext* stash, int* width, int* height);
int fontValidateTexture(FontContext* s, int* dirty);

// Fonts. Registration checks the file's structure first; a refused file is
// logged and gives -1.
int fontAddFontMemSdf(FontContext* s, const char* name, uint8_t* data, int dataSize, int ownsData, int fontIndex,
                      FontSdfSettings sdf);
int fontAddFontSdf(FontContext* s, const char* name, const char* path, int fontIndex, FontSdfSettings sdf);
int fontAddFont(FontContext* s, const char* name, const char* path, int fontIndex);
int fontAddFontMem(FontContext* s, const char* name, uint8_t* data, int dataSize, int ownsData, int fontIndex);
int fontGetFontByName(FontContext* s, const char* name);
int fontAddFallbackFont(FontContext* s, int base, int fallback);
void fontResetFallbackFont(FontContext* s, int base);
uint8_t fontGetSdfEnabled(FontContext* s, int font);
const FontSdfSettings* fontGetSdfSettings(FontContext* s, int font);
// Cached glyph count of a font (0 for an unknown id).
int fontGlyphCount(FontContext* s, int font);

// State.
void fontSetSize(FontContext* s, float size);
void fontSetColor(FontContext* s, uint32_t color);
void fontSetSpacing(FontContext* s, float spacing);
void fontSetBlur(FontContext* s, float blur);
void fontSetAlign(FontContext* s, int align);
void fontSetFont(FontContext* s, int font);
void fontPushState(FontContext* s);
void fontPopState(FontContext* s);
void fontClearState(FontContext* s);

// Glyphs.
GlyphRecord* fontGetGlyph(FontContext* s, FontRecord* font, uint32_t codepoint, int16_t isize, int16_t iblur,
                          int bitmapOption);
// The font of an id, null for an unknown id or a slot without data.
FontRecord* fontRecord(FontContext* s, int font);
void fontRenderGlyphBitmap(FontRecord* font, uint8_t* output, int outWidth, int outHeight, int outStride,
                           float scaleX, float scaleY, int glyph, const FontSdfSettings* sdf);
void fontFlush(FontContext* s);
// Skyline placement; 1 and the position when the rectangle fits.
int atlasAddRect(SkylineAtlas* atlas, int rw, int rh, int* rx, int* ry);

// Text layout.
int fontTextIterInit(FontContext* s, TextIterator* iter, float x, float y, const char* str, const char* end,
                     int bitmapOption);
int fontTextIterNext(FontContext* s, TextIterator* iter, GlyphQuad* quad);
float fontTextBounds(FontContext* s, float x, float y, const char* str, const char* end, float* bounds);
void fontLineBounds(FontContext* s, float y, float* miny, float* maxy);
void fontVertMetrics(FontContext* s, float* ascender, float* descender, float* lineh);
float fontVertAlign(FontContext* s, FontRecord* font, int align, int16_t isize);
void fontGetQuad(FontContext* s, FontRecord* font, int prevGlyphIndex, GlyphRecord* glyph, float scale,
                 float spacing, float* x, float* y, GlyphQuad* q);
float fontDrawText(FontContext* s, float x, float y, const char* str, const char* end);
void fontDrawDebug(FontContext* s, float x, float y);

// Decoder step of the table-driven UTF-8 automaton (0 accept, 12 reject).
uint32_t fontDecodeUtf8(uint32_t* state, uint32_t* codep, uint32_t byte);

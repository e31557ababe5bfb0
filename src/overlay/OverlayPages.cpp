// The pages of the own overlay window: status line, indicator groups with
// their boxes and rows, benchmark page and vehicle-information page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/AppState.h"
#include "indicators/Group.h"
#include "indicators/GroupRows.h"
#include "indicators/Indicator.h"
#include "overlay/GroupLayout.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayRender.h"
#include "overlay/TextMetrics.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

namespace {

constexpr uint32_t kPageColor = 0xff00ff00;

// Compose side: the palette in the settings.
uint32_t settingsColor(uint32_t index) {
    const Settings& s = settings();
    return index < s.colors.size() ? s.colors[index].color : 0xffffffffu;
}

float linear(float u) { return u <= 0.04045f ? u / 12.92f : std::pow((u + 0.055f) / 1.055f, 2.4f); }

// Relative luminance of an 0..1 colour.
float luminance(float r, float g, float b) { return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b); }

float channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFFu) / 255.0f; }

// The game picture under the overlay, as greys from black to white.
constexpr int kGreySteps = 16;

float contrast(float la, float lb) { return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f); }

// The colours drawn on a group's box, each with the contrast it needs
// (names and values 4.5:1, units 3:1).
struct BoxTexts {
    static constexpr size_t kMax = 64;
    uint32_t color[kMax];
    float needed[kMax];
    float lum[kMax];   // luminance of an opaque colour
    size_t n = 0;
    void add(uint32_t c, float need) {
        if ((c >> 24) == 0) return;  // never shows
        for (size_t i = 0; i < n; ++i)
            if (color[i] == c) {
                needed[i] = std::max(needed[i], need);
                return;
            }
        if (n == kMax) return;
        color[n] = c;
        needed[n] = need;
        lum[n] = luminance(channel(c, 16), channel(c, 8), channel(c, 0));
        ++n;
    }
    void addTriple(uint32_t name, uint32_t value, uint32_t units) {
        add(settingsColor(name), 4.5f);
        add(settingsColor(value), 4.5f);
        add(settingsColor(units), 3.0f);
    }
};

// How far the texts clear what they need (1 and more is enough) on a box
// of colour rgb at opacity a, at their worst over any grey game picture:
// the box blended over the picture as a compositor blends the overlay, the
// text over the box. Without a compositor the overlay shows as if over
// black.
float textMargin(const float rgb[3], float a, const BoxTexts& texts) {
    float lowest = 1e9f;
    for (int step = 0; step <= kGreySteps; ++step) {
        const float under = float(step) / float(kGreySteps);
        float b[3];
        for (int k = 0; k < 3; ++k) b[k] = a * rgb[k] + (1.0f - a) * under;
        const float lb = luminance(b[0], b[1], b[2]);
        for (size_t i = 0; i < texts.n; ++i) {
            const uint32_t c = texts.color[i];
            const float ta = channel(c, 24);
            float lt = texts.lum[i];
            if (ta < 1.0f) {
                float t[3];
                for (int k = 0; k < 3; ++k) t[k] = ta * channel(c, 16 - 8 * k) + (1.0f - ta) * b[k];
                lt = luminance(t[0], t[1], t[2]);
            }
            lowest = std::min(lowest, contrast(lt, lb) / texts.needed[i]);
        }
    }
    return lowest;
}

// The texts a group's box carries: the row colours in force and those of
// every alert range its indicators may switch to, so the box stays the same
// when an alert comes.
void boxTexts(const Groups::Group& g, BoxTexts& out) {
    out.n = 0;
    const Settings& s = settings();
    out.addTriple(s.name_color, s.value_color, s.units_color);
    for (int32_t id : g.indicatorIds) {
        const Indicator* ind = Groups::findLiveIndicator(id).def;
        if (!ind) continue;
        if (s.color_scheme_style != 0) out.addTriple(ind->name_color, ind->value_color, ind->units_color);
        for (const Indicator::Range& r : ind->alert_ranges) out.addTriple(r.name_color, r.value_color, r.units_color);
    }
}

// The box as drawn: its own colour and opacity where the texts are readable
// on it over any game. Otherwise the opacity nearest its own at which they
// are; where no opacity does it (a light box under light text over a light
// game), the colour is also taken the least way toward black (or white, for
// dark text) that lets them. Kept per group for the colours it was worked
// out for.
uint32_t backdropColor(size_t groupIndex, uint32_t box, const BoxTexts& texts) {
    struct Known {
        bool known = false;
        uint32_t box = 0, out = 0;
        uint64_t texts = 0;
    };
    static Known cache[Groups::kMaxGroups];
    uint64_t key = fons::hashBytes(fons::kHashSeed, texts.color, texts.n * sizeof texts.color[0]);
    key = fons::hashBytes(key, texts.needed, texts.n * sizeof texts.needed[0]);
    Known* slot = groupIndex < Groups::kMaxGroups ? &cache[groupIndex] : nullptr;
    if (slot && slot->known && slot->box == box && slot->texts == key) return slot->out;
    const float own[3] = {channel(box, 16), channel(box, 8), channel(box, 0)};
    const float ownAlpha = channel(box, 24);
    // A little above enough, for the rounding to whole bytes.
    constexpr float kEnough = 1.02f;
    float bestRgb[3] = {own[0], own[1], own[2]};
    float bestAlpha = ownAlpha;
    float bestMargin = textMargin(own, ownAlpha, texts);
    bool found = bestMargin >= kEnough;
    constexpr int kMixSteps = 20;
    for (int step = 0; step <= kMixSteps && !found; ++step) {
        const float m = float(step) / float(kMixSteps);
        for (const float toward : {0.0f, 1.0f}) {
            if (step == 0 && toward > 0.0f) break;
            float rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = (1.0f - m) * own[k] + m * toward;
            for (int i = 0; i <= 255; ++i) {
                const float a = float(i) / 255.0f;
                const float margin = textMargin(rgb, a, texts);
                const bool enough = margin >= kEnough;
                const bool take = enough ? !found || std::fabs(a - ownAlpha) < std::fabs(bestAlpha - ownAlpha)
                                         : !found && margin > bestMargin;
                if (!take) continue;
                found = enough;
                bestMargin = margin;
                bestAlpha = a;
                for (int k = 0; k < 3; ++k) bestRgb[k] = rgb[k];
            }
        }
    }
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t out = byte(bestAlpha) << 24 | byte(bestRgb[0]) << 16 | byte(bestRgb[1]) << 8 | byte(bestRgb[2]);
    if (slot) *slot = Known{true, box, out, key};
    return out;
}

}  // namespace

uint32_t boxColor(size_t groupIndex, const Groups::Group& g) {
    uint32_t c = settingsColor(uint32_t(g.color));
    if (g.frame == 1) {
        static BoxTexts texts;
        boxTexts(g, texts);
        c = backdropColor(groupIndex, c, texts);
    }
    return c;
}

namespace {

// The halo tone a colour stands out from most: white for a dark colour.
float haloTone(uint32_t argb) {
    const float l = luminance(channel(argb, 16), channel(argb, 8), channel(argb, 0));
    return contrast(l, 1.0f) > contrast(l, 0.0f) ? 1.0f : 0.0f;
}

// Text on a filled box that reads on it takes the player's outline; text
// on the game itself (no box, or only a frame line), and text the box
// cannot carry, a halo, opaque over about a pixel and a half: black behind
// light text, white behind dark, so it reads 4.5:1 and more over any game.
constexpr float kOutlineWidth = 0.025f;
constexpr float kHaloWidth = 0.1f;

}  // namespace

// The painter as the layout's pen.
struct Painter::Pen {
    Painter& p;
    void setSize(float size) { p.setSize(size); }
    float lineHeight() const { return p.lineHeightNow(); }
    float put(float x, float y, const char* s, uint32_t argb, int align, float need) {
        return p.put(x, y, s, argb, align, need);
    }
    void draw(float x, float y, const char* s, uint32_t argb, int align, float need) {
        p.put(x, y, s, argb, align, need);
    }
    float putIn(float x, float y, const char* s, uint32_t argb, int align, float need, float x0, float x1) {
        return p.put(x, y, s, argb, align, need, x0, x1);
    }
    float advance(const char* s) const { return p.advance(s); }
    uint32_t color(uint32_t index) const { return p.paletteColor(index); }
    void rowColors(const Row& row, uint32_t& name, uint32_t& value, uint32_t& units) const {
        name = (row.blinkOff & BlinkName) ? 0 : color(row.nameColor);
        value = (row.blinkOff & BlinkValue) ? 0 : color(row.valueColor);
        units = (row.blinkOff & BlinkUnits) ? 0 : color(row.unitsColor);
    }
};

Painter::~Painter() {
    if (textRenderer && textRenderer->atlas) fontDeleteContext(textRenderer->atlas);
    if (textRenderer) textRenderer->atlas = nullptr;
}

uint32_t Painter::paletteColor(uint32_t index) const {
    return painted_ ? painted_->paletteColor(index) : 0xffffffffu;
}

fons::FontRenderer* Painter::text() const {
    fons::FontRenderer* r = textRenderer.get();
    return (r && r->ready && r->atlas) ? r : nullptr;
}

void Painter::setSize(float size) {
    if (fons::FontRenderer* r = text()) fontSetSize(r->atlas, size * r->scale);
}

float Painter::lineHeightNow() const {
    float lh = 0;
    if (fons::FontRenderer* r = text()) fontVertMetrics(r->atlas, nullptr, nullptr, &lh);
    return lh;
}

// Draws a text at the current size, nothing of it outside [clipX0, clipX1];
// returns the pen x after it.
float Painter::put(float x, float y, const char* s, uint32_t argb, int align, float need, float clipX0,
                   float clipX1) {
    fons::FontRenderer* r = text();
    if (!r || !s || !*s) return x;
    if ((argb >> 24) != 0) useLookFor(argb, need);
    fontSetAlign(r->atlas, align | ALIGN_BASELINE);
    r->currentColor = fons::toVertexColor(argb);
    r->clipX0 = clipX0;
    r->clipX1 = clipX1;
    const float end = r->addText(x, y, strlen(s), s);
    r->clipX0 = -fons::FontRenderer::kNoClip;
    r->clipX1 = fons::FontRenderer::kNoClip;
    drawnAreas.add(r->runX0, r->runY0, r->runX1, r->runY1);
    return end;
}

// The advance of a text at the current size.
float Painter::advance(const char* s) const {
    fons::FontRenderer* r = text();
    if (!r || !s || !*s) return 0.0f;
    return fontTextBounds(r->atlas, 0.0f, 0.0f, s, nullptr, nullptr) / r->scale;
}

void Painter::ensureRenderState() {
    if (renderStateApplied_) return;
    renderStateApplied_ = true;
    if (fons::FontRenderer* r = text()) r->setRenderState(float(surfaceWidth), float(surfaceHeight));
}

void Painter::setOutline(fons::FontRenderer& r, bool halo, float tone) {
    r.outlineWidth = halo ? kHaloWidth : kOutlineWidth;
    r.outlineIntensity = painted_ ? float(painted_->look.fontOutline) : 0.0f;
    r.outlineOpacity = halo ? 1.0f : 0.0f;
    r.outlineTone = halo ? tone : 0.0f;
}

void Painter::useHalo(bool on, float tone) {
    fons::FontRenderer* r = text();
    if (!on) tone = 0.0f;
    if (!r || ((r->outlineOpacity > 0.0f) == on && r->outlineTone == tone)) return;
    // The texts batched so far are drawn with the state they were laid out in.
    ensureRenderState();
    r->flush();
    setOutline(*r, on, tone);
    r->setRenderState(float(surfaceWidth), float(surfaceHeight));
}

// Whether a text of this colour reads on the box as drawn over any game.
bool Painter::boxCarries(uint32_t box, uint32_t argb, float need) {
    for (size_t i = 0; i < carriedCount_; ++i) {
        const Carried& k = carried_[i];
        if (k.box == box && k.argb == argb && k.need == need) return k.carries;
    }
    BoxTexts one;
    one.add(argb, need);
    const float rgb[3] = {channel(box, 16), channel(box, 8), channel(box, 0)};
    const bool carries = textMargin(rgb, channel(box, 24), one) >= 1.0f;
    carried_[carriedNext_] = Carried{box, argb, need, carries};
    carriedNext_ = (carriedNext_ + 1) % std::size(carried_);
    if (carriedCount_ < std::size(carried_)) ++carriedCount_;
    return carries;
}

// Sets the outline a text of this colour needs on what lies behind it
// (need: the contrast it must reach).
void Painter::useLookFor(uint32_t argb, float need) {
    useHalo(!backdrop_.box || !boxCarries(backdrop_.color, argb, need), haloTone(argb));
}

void Painter::drawBox(const GroupLook& g) {
    if (!vectorContext || g.frame == 0) return;
    const uint32_t c = g.boxColor;
    // Edges are anti-aliased a pixel out; an outline reaches half its width
    // to each side and leaves the inside undrawn.
    const float x0 = float(g.x), y0 = float(g.y), x1 = x0 + g.w, y1 = y0 + g.h;
    if (g.frame == 1) {
        drawnAreas.add(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f);
    } else {
        const float d = 1.0f + float(g.frameLineWidth) * 0.5f;
        drawnAreas.add(x0 - d, y0 - d, x1 + d, y0 + d);
        drawnAreas.add(x0 - d, y1 - d, x1 + d, y1 + d);
        drawnAreas.add(x0 - d, y0 + d, x0 + d, y1 - d);
        drawnAreas.add(x1 - d, y0 + d, x1 + d, y1 - d);
    }
    renderStateApplied_ = false;
    vg::VectorColor color = vg::colorRgba(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24));
    vg::VectorContext* v = vectorContext;
    vg::beginFrame(v, float(surfaceWidth), float(surfaceHeight), 1.0f);
    vg::beginPath(v);
    float x = float(g.x), y = float(g.y);
    if (g.frame == 1) {
        vg::rect(v, x, y, g.w, g.h);
        vg::fillColor(v, color);
        vg::fill(v);
    } else {
        vg::strokeColor(v, color);
        vg::strokeWidth(v, float(g.frameLineWidth));
        vg::moveTo(v, x, y);
        vg::lineTo(v, x + g.w, y);
        vg::lineTo(v, x + g.w, y + g.h);
        vg::lineTo(v, x, y + g.h);
        vg::lineTo(v, x, y);
        vg::stroke(v);
    }
    vg::endFrame(v);
}

// Returns the group's row state after its rows.
RowState Painter::drawGroup(const Page& page, const PageItem& item) {
    Pen pen{*this};
    return layGroup(pen, page.groups[item.group], page.look, page.rows.rows.data(), item.first, item.end);
}

void Painter::drawStatusLine(const Page& page, const PageItem& item) {
    setSize(item.scale * page.look.fontSize);
    float lh = lineHeightNow();
    put(float(item.x) + lh * 0.25f, float(item.y) + std::floor(lh), item.text, item.color, ALIGN_LEFT, 4.5f);
}

// Where the benchmark page goes: below the last group, or beside it when
// that would run past the bottom of the texture.
struct Painter::BenchAnchor {
    bool group = false;
    float x = 0, y = 0;          // first baseline below the last group's rows
    uint32_t rows = 0;           // rows the last group drew
    float boxX = 0, boxY = 0, boxW = 0;  // the last group's box
};

namespace {

// Calls draw(line, y offset) for each line of a page, one row step apart.
template <typename Draw>
void eachLine(const Page& page, const PageItem& item, float r, Draw draw) {
    float dy = 0;
    uint32_t row = 0;
    for (size_t i = item.first; i < item.end; ++i) {
        const PageLine& line = page.lines[i];
        for (; row < line.row; ++row) dy += r;
        draw(line, dy);
    }
}

}  // namespace

void Painter::drawBenchmarkPage(const Page& page, const PageItem& item, const BenchAnchor& a) {
    if (item.first == item.end) return;
    setSize(item.fontSize);
    const float lh = lineHeightNow();
    const float r = (item.fontSize + 1.0f + float(page.look.fontVspace)) * 1.125f;

    // Labels and values are two columns, measured when composed.
    const float cw = cellWidth(lh);
    float last = 0;
    eachLine(page, item, r, [&](const PageLine&, float dy) { last = dy; });
    const float width = item.width;
    // Glyphs reach below the baseline, their drawn edges a little further.
    const float descent = std::ceil(lh * 0.6f);
    const float texW = float(surfaceWidth), texH = float(surfaceHeight);
    const float top = std::floor(lh);

    float x = a.x, y = a.y;
    if (a.group && a.rows != 0) y += 2 * r;
    if (a.group && y + last + descent > texH) {
        // Beside the last group, from its first line.
        y = a.boxY + top;
        x = a.boxX + a.boxW + cw;
        if (x + width > texW && a.boxX - cw - width >= 0) x = a.boxX - cw - width;
    }
    y = std::max(top, std::min(y, texH - descent - last));
    x = std::max(0.0f, std::min(x, texW - width));

    const float valueX = x + item.labelWidth + cw;
    eachLine(page, item, r, [&](const PageLine& line, float dy) {
        put(x, y + dy, line.label, kPageColor, ALIGN_LEFT, 4.5f);
        if (line.value) put(valueX, y + dy, line.value, kPageColor, ALIGN_LEFT, 4.5f);
    });
}

// Vehicle-information page: the value column follows the widest entry label
// of this frame, measured when composed.
void Painter::drawVehiclePage(const Page& page, const PageItem& item) {
    setSize(item.fontSize);
    const float lh = lineHeightNow();
    const float r = (item.fontSize + 1.0f + float(page.look.fontVspace)) * 1.125f;
    const float labelX = float(item.x) + lh * 0.25f;
    const float y = float(item.y) + std::floor(lh);
    bool entries = false;
    eachLine(page, item, r, [&](const PageLine& line, float) { entries = entries || line.entry; });
    const float labelEnd = entries ? labelX + item.labelWidth : 0.0f;
    const float valueX = 2.0f * cellWidth(lh) + labelEnd;
    eachLine(page, item, r, [&](const PageLine& line, float dy) {
        put(labelX, y + dy, line.label, kPageColor, ALIGN_LEFT, 4.5f);
        if (line.value) put(valueX, y + dy, line.value, kPageColor, ALIGN_LEFT, 4.5f);
    });
}

void Painter::paintPage(const Page& page) {
    painted_ = &page;
    fons::FontRenderer* r = text();
    renderStateApplied_ = false;
    if (r) {
        static const float kEdges[3] = {0.484f, 0.47f, 0.49f};
        int style = page.look.fontStyle;
        r->outerEdge = kEdges[style >= 0 && style <= 2 ? style : 0];
        setOutline(*r, true, 0.0f);
        renderStateApplied_ = true;
        r->setRenderState(float(surfaceWidth), float(surfaceHeight));
        fontClearState(r->atlas);
        fontSetFont(r->atlas, r->fontId);
        r->currentColor = 0x0fffffff;
        r->vertexCount = 0;
        r->drawCount = 0;
        fontSetAlign(r->atlas, ALIGN_LEFT | ALIGN_BASELINE);
        fontSetSpacing(r->atlas, 1.0f);
    }
    backdrop_ = Backdrop{};
    BenchAnchor anchor;
    for (const PageItem& item : page.items) {
        switch (item.kind) {
            case PageItem::Status:
                backdrop_ = Backdrop{};
                drawStatusLine(page, item);
                break;
            case PageItem::Group: {
                const GroupLook& g = page.groups[item.group];
                drawBox(g);
                backdrop_ = Backdrop{g.frame == 1, g.boxColor};
                ensureRenderState();
                RowState rs = drawGroup(page, item);
                anchor.group = true;
                anchor.x = rs.columnX;
                anchor.y = rs.penY;
                anchor.rows = rs.rowCounter;
                anchor.boxX = rs.x;
                anchor.boxY = rs.y;
                anchor.boxW = rs.w;
                if (fons::FontRenderer* t = text()) t->flush();
                break;
            }
            case PageItem::Benchmark:
                if (!anchor.group) {
                    // No group to follow: start at the top left, first line
                    // inside the texture.
                    setSize(item.fontSize);
                    const float lh = lineHeightNow();
                    anchor.x = lh * 0.25f;
                    anchor.y = std::floor(lh);
                }
                backdrop_ = Backdrop{};
                ensureRenderState();
                drawBenchmarkPage(page, item, anchor);
                break;
            case PageItem::Vehicle:
                backdrop_ = Backdrop{};
                drawVehiclePage(page, item);
                break;
        }
    }
    if (fons::FontRenderer* t = text()) t->flush();
    painted_ = nullptr;
}

std::atomic<uint64_t> windowPaints{0};

void Painter::paint(const Page* page) {
    windowPaints.fetch_add(1);
    drawnAreas.clear();
    if (page) paintPage(*page);
}

bool Painter::frameChanged(const Page& frame, bool force) {
    fons::FontRenderer* r = text();
    uint64_t h = fons::kHashSeed;
    auto add = [&h](const auto& v) { h = fons::hashBytes(h, &v, sizeof v); };
    const uint32_t size[2] = {surfaceWidth, surfaceHeight};
    add(size);
    h = fons::hashBytes(h, frame.look.clearColor, sizeof frame.look.clearColor);
    if (frame.shown) {
        // The page and the painter's state it is drawn with.
        if (r) {
            add(r->fontId);
            add(r->scale);
        }
        add(vectorContext != nullptr);
        add(frame.hash);
    }
    const bool changed = force || !r || r->atlasDirty || h != shown_;
    shown_ = h;
    return changed;
}

}  // namespace OSD

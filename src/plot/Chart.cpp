/*
 * Draws interactive line plots with Dear ImGui in immediate mode. beginPlot looks up the plot's
 * lasting state by ID and lays out its rectangles; the setup calls and plotLine then only record
 * into the shared gCur, and endPlot fits the axes, draws everything and handles the mouse. Ranges,
 * flags and legend choices live in gStates across frames, so input taken at the end of one frame
 * shows in the next. Setup, plotLine and drag-and-drop calls belong between beginPlot and endPlot
 * and do nothing outside them. Colour maps, a shared style and the last drawn geometry are served
 * separately.
 */
#include "plot/Chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui_internal.h>

#include "plot/PlotTexts.h"

namespace chart {
namespace {

// ---- colour maps -----------------------------------------------------------

struct Colormap {
    const char* name;
    std::vector<ImU32> keys;
};

// Takes 0xRRGGBB and lets IM_COL32 put the channels in ImGui's own order, fully opaque.
constexpr ImU32 rgb(uint32_t hex) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

const std::vector<Colormap>& colormaps() {
    // Built once, on first use. Position in this list is the index that gStyle.colormap and the
    // colormap functions use, so inserting or reordering entries changes what a stored index
    // selects. Every map needs at least one key, because colormapColor takes a remainder by the
    // key count.
    static const std::vector<Colormap> maps = {
        {"Deep", {rgb(0x4C72B0), rgb(0xDD8452), rgb(0x55A868), rgb(0xC44E52), rgb(0x8172B3), rgb(0x937860),
                  rgb(0xDA8BC3), rgb(0x8C8C8C), rgb(0xCCB974), rgb(0x64B5CD)}},
        {"Dark", {rgb(0xE41A1C), rgb(0x377EB8), rgb(0x4DAF4A), rgb(0x984EA3), rgb(0xFF7F00), rgb(0xFFFF33),
                  rgb(0xA65628), rgb(0xF781BF), rgb(0x999999)}},
        {"Pastel", {rgb(0xFBB4AE), rgb(0xB3CDE3), rgb(0xCCEBC5), rgb(0xDECBE4), rgb(0xFED9A6), rgb(0xFFFFCC),
                    rgb(0xE5D8BD), rgb(0xFDDAEC), rgb(0xF2F2F2)}},
        {"Paired", {rgb(0xA6CEE3), rgb(0x1F78B4), rgb(0xB2DF8A), rgb(0x33A02C), rgb(0xFB9A99), rgb(0xE31A1C),
                    rgb(0xFDBF6F), rgb(0xFF7F00), rgb(0xCAB2D6), rgb(0x6A3D9A), rgb(0xFFFF99), rgb(0xB15928)}},
        {"Viridis", {rgb(0x440154), rgb(0x472C7A), rgb(0x3B518B), rgb(0x2C718E), rgb(0x21908D), rgb(0x27AD81),
                     rgb(0x5CC863), rgb(0xAADC32), rgb(0xFDE725)}},
        {"Plasma", {rgb(0x0D0887), rgb(0x5302A3), rgb(0x8B0AA5), rgb(0xB83289), rgb(0xDB5C68), rgb(0xF48849),
                    rgb(0xFEBC2A), rgb(0xF0F921)}},
        {"Hot", {rgb(0x000000), rgb(0x600000), rgb(0xC00000), rgb(0xFF2000), rgb(0xFF8000), rgb(0xFFE000),
                 rgb(0xFFFF80), rgb(0xFFFFFF)}},
        {"Cool", {rgb(0x00FFFF), rgb(0x33CCFF), rgb(0x6699FF), rgb(0x9966FF), rgb(0xCC33FF), rgb(0xFF00FF)}},
        {"Pink", {rgb(0x1E0000), rgb(0x7A4F4F), rgb(0xA87070), rgb(0xC7A38C), rgb(0xDDC8A3), rgb(0xF1E6C6),
                  rgb(0xFFFFFF)}},
        {"Jet", {rgb(0x000080), rgb(0x0000FF), rgb(0x0080FF), rgb(0x00FFFF), rgb(0x80FF80), rgb(0xFFFF00),
                 rgb(0xFF8000), rgb(0xFF0000), rgb(0x800000)}},
        {"Twilight", {rgb(0xE2D9E2), rgb(0x9EBBC9), rgb(0x6585C1), rgb(0x5A4E9B), rgb(0x2F1436), rgb(0x7E2A4E),
                      rgb(0xB5574E), rgb(0xD4A093), rgb(0xE2D9E2)}},
        {"RdBu", {rgb(0x67001F), rgb(0xB2182B), rgb(0xD6604D), rgb(0xF4A582), rgb(0xF7F7F7), rgb(0x92C5DE),
                  rgb(0x4393C3), rgb(0x2166AC), rgb(0x053061)}},
        {"BrBG", {rgb(0x543005), rgb(0x8C510A), rgb(0xBF812D), rgb(0xDFC27D), rgb(0xF5F5F5), rgb(0x80CDC1),
                  rgb(0x35978F), rgb(0x01665E), rgb(0x003C30)}},
        {"PiYG", {rgb(0x8E0152), rgb(0xC51B7D), rgb(0xDE77AE), rgb(0xF1B6DA), rgb(0xF7F7F7), rgb(0xB8E186),
                  rgb(0x7FBC41), rgb(0x4D9221), rgb(0x276419)}},
        {"Spectral", {rgb(0x9E0142), rgb(0xD53E4F), rgb(0xF46D43), rgb(0xFDAE61), rgb(0xFFFFBF), rgb(0xABDDA4),
                      rgb(0x66C2A5), rgb(0x3288BD), rgb(0x5E4FA2)}},
        {"Greys", {rgb(0xFFFFFF), rgb(0xD9D9D9), rgb(0xA6A6A6), rgb(0x737373), rgb(0x404040), rgb(0x000000)}},
    };
    return maps;
}

// ---- per-plot state --------------------------------------------------------

// Data facts of one line, kept across frames and extended as a column grows.
struct ItemCache {
    // The two pointers and the count identify the data scanned so far; updateCache starts over
    // when a pointer differs or the count shrinks.
    const float* xs = nullptr;
    const float* ys = nullptr;
    int count = 0;
    // Holds while no x is smaller than the one before it, which is what allows drawItem to use
    // binary search.
    bool sorted = true;
    // Stays false until a sample with both values finite is seen; the four extents mean nothing
    // before that.
    bool any = false;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

struct PlotState {
    // Set by the first endPlot that draws. Until then setupAxisLimits applies its limits whatever
    // the condition.
    bool initialised = false;
    double min[2] = {0.0, 0.0};
    double max[2] = {1.0, 1.0};
    // Each passed value remembers what the caller last gave. Only a different argument overwrites
    // the working value, so a choice made in the context menu survives a caller that repeats the
    // same flags every frame. The -1 makes the first call differ from ordinary flag values.
    int flags = 0, passedFlags = -1;
    int legendLoc = LocNorthWest, passedLoc = -1;
    int legendFlags = 0, passedLegendFlags = -1;
    // One rectangle per item in plotting order, filled by endPlot and read in the following frame
    // by beginDragDropSourceItem.
    std::vector<ImRect> legendRects;
    std::unordered_map<ImGuiID, ItemCache> items;
    // Set by a double click in endPlot and consumed by the next beginPlot that gets past its
    // visibility checks.
    bool fitRequest = false;
};

struct Item {
    std::string label;
    // The samples are borrowed, not copied: both arrays must stay alive and in place until endPlot
    // has drawn them.
    const float* xs;
    const float* ys;
    int count;
    ImU32 color;
    // Points into PlotState::items. Elements of an unordered_map keep their address when it grows,
    // so adding further lines does not invalidate it.
    ItemCache* cache;
};

struct Current {
    bool active = false;
    ImGuiID id = 0;
    // Left set after endPlot, so the flag and legend getters still answer; the next beginPlot
    // clears it first.
    PlotState* state = nullptr;
    std::string title;
    std::string label[2];
    bool fit[2] = {false, false};
    ImRect frame, plot, axisRect[2];
    std::vector<Item> items;
    int lastItem = -1;
};

Style gStyle;
std::unordered_map<ImGuiID, PlotState> gStates;
Current gCur;
// Fit requests for a plot that has not begun yet, indexed by axis.
bool gNextFit[2] = {false, false};
ImRect gLastPlot;
ImRect gLastAxis[2];
double gLastMin[2] = {0.0, 0.0};
double gLastMax[2] = {1.0, 1.0};
// Scratch buffer of screen points shared by all lines; clearing it keeps its storage, which avoids
// an allocation per line and frame.
std::vector<ImVec2> gPoints;

const char* labelEnd(const char* text) {
    // Follows ImGui's label rule: the text from "##" on counts for the ID but is not shown.
    // "Speed##left" displays as "Speed", and a label starting with "##" displays nothing.
    const char* hash = std::strstr(text, "##");
    return hash ? hash : text + std::strlen(text);
}

void updateCache(ItemCache& c, const float* xs, const float* ys, int count) {
    int from = c.count;
    // New arrays or a shorter count restart the scan. Otherwise only the added samples are read:
    // growing from 1000 to 1200 costs 200 steps. This relies on samples already counted keeping
    // their values.
    if (c.xs != xs || c.ys != ys || count < c.count) {
        c = ItemCache{};
        c.xs = xs;
        c.ys = ys;
        from = 0;
    }
    for (int i = from; i < count; ++i) {
        const float x = xs[i];
        const float y = ys[i];
        // For the first added sample this compares with the last old one, so order is checked
        // across the seam as well.
        if (i > 0 && x < xs[i - 1]) c.sorted = false;
        // A sample with either value non-finite is left out of both extents, as it cannot be
        // drawn.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (!c.any) {
            c.any = true;
            c.xmin = c.xmax = x;
            c.ymin = c.ymax = y;
        } else {
            c.xmin = std::min(c.xmin, x);
            c.xmax = std::max(c.xmax, x);
            c.ymin = std::min(c.ymin, y);
            c.ymax = std::max(c.ymax, y);
        }
    }
    c.count = count;
}

// Rounds the raw step to 1, 2, 5 or 10 times a power of ten. A range of 10 with 6 ticks gives
// 1.67, whose factor lies between 1.5 and 3, so the step is 2; 0.7 with 5 ticks gives 0.14 and a
// step of 0.1. The negated test also turns NaN away, and the fallback of 1 keeps the tick loops
// moving.
double niceStep(double range, int targetTicks) {
    if (!(range > 0.0) || targetTicks < 1) return 1.0;
    const double raw = range / targetTicks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double nice = f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0;
    return nice * mag;
}

void addTextVertical(ImDrawList* dl, ImVec2 center, ImU32 col, const char* begin, const char* end) {
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    // Marks where this text's vertices begin, so that only they are turned and earlier drawing
    // stays put.
    const int start = dl->VtxBuffer.Size;
    // Laid out level first: no glyph may be culled before it is turned.
    dl->PushClipRectFullScreen();
    dl->AddText(ImVec2(center.x - size.x * 0.5f, center.y - size.y * 0.5f), col, begin, end);
    dl->PopClipRect();
    // Turn the glyphs a quarter counter-clockwise about the centre.
    for (int i = start; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const float dx = p.x - center.x;
        const float dy = p.y - center.y;
        // Screen y grows downwards, so a point 10 to the right of the centre lands 10 above it and
        // the text reads from bottom to top.
        p = ImVec2(center.x + dy, center.y - dx);
    }
}

// Converts between data and screen coordinates. Y is flipped, so y0 sits on the bottom edge. For a
// plot 200 pixels wide starting at 100 with x from 0 to 10, px(5) is 200 and dx(200) is 5. Both
// ranges and the rectangle need a non-zero extent, as they are divisors.
struct Mapper {
    ImRect r;
    double x0, x1, y0, y1;
    float px(double x) const { return static_cast<float>(r.Min.x + (x - x0) / (x1 - x0) * r.GetWidth()); }
    float py(double y) const { return static_cast<float>(r.Max.y - (y - y0) / (y1 - y0) * r.GetHeight()); }
    double dx(float px) const { return x0 + (px - r.Min.x) / r.GetWidth() * (x1 - x0); }
    double dy(float py) const { return y0 + (r.Max.y - py) / r.GetHeight() * (y1 - y0); }
};

void flushPolyline(ImDrawList* dl, ImU32 color, float weight) {
    // Bounded chunks keep each call within 16-bit vertex indices.
    constexpr size_t kChunk = 4000;
    // Advancing by one less than the chunk makes neighbouring chunks share a point, without which
    // the line would show gaps. With 5000 points the first call draws 0 to 3999 and the second
    // 3999 to 4999. A lone point draws nothing.
    for (size_t start = 0; start + 1 < gPoints.size(); start += kChunk - 1) {
        const size_t n = std::min(kChunk, gPoints.size() - start);
        dl->AddPolyline(gPoints.data() + start, static_cast<int>(n), color, 0, weight);
    }
    gPoints.clear();
}

void pushPoint(const Mapper& m, float x, float y, ImDrawList* dl, ImU32 color, float weight) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        // A non-finite sample ends the current stretch, leaving a gap in the line instead of a
        // bridge across it.
        flushPolyline(dl, color, weight);
        return;
    }
    gPoints.emplace_back(m.px(x), m.py(y));
}

// Draws one line; with sorted X and more points than pixel columns, each
// column contributes its lowest and highest sampled value only.
void drawItem(ImDrawList* dl, const Mapper& m, const Item& it, float weight) {
    gPoints.clear();
    const int n = it.count;
    if (n <= 0) return;
    int i0 = 0;
    int i1 = n;
    if (it.cache->sorted) {
        const float lo = static_cast<float>(m.x0);
        const float hi = static_cast<float>(m.x1);
        // One sample is kept beyond each side of the view, so that the segments crossing its edges
        // are drawn; the clip rectangle in endPlot trims them. The clamps below handle views that
        // reach past the data.
        i0 = static_cast<int>(std::lower_bound(it.xs, it.xs + n, lo) - it.xs) - 1;
        i1 = static_cast<int>(std::upper_bound(it.xs, it.xs + n, hi) - it.xs) + 1;
        i0 = std::max(i0, 0);
        i1 = std::min(i1, n);
    }
    const int columns = std::max(1, static_cast<int>(m.r.GetWidth()));
    // Up to four samples per pixel column are drawn directly: a plot 500 pixels wide reduces only
    // beyond 2000 visible samples.
    if (!it.cache->sorted || i1 - i0 <= columns * 4) {
        // Unsorted data is drawn whole, up to a bound that keeps the frame alive.
        const int step = it.cache->sorted ? 1 : std::max(1, (i1 - i0) / 200000);
        for (int i = i0; i < i1; i += step) pushPoint(m, it.xs[i], it.ys[i], dl, it.color, weight);
        flushPolyline(dl, it.color, weight);
        return;
    }
    constexpr int kSamples = 32;
    int a = i0;
    for (int c = 0; c < columns && a < i1; ++c) {
        // Right edge of this pixel column in data units; the samples from a up to the first one
        // past it belong to the column.
        const double edge = m.dx(m.r.Min.x + static_cast<float>(c + 1));
        int b = static_cast<int>(std::upper_bound(it.xs + a, it.xs + i1, static_cast<float>(edge)) - it.xs);
        // The last column takes whatever is left, including the extra sample right of the view, so
        // rounding of the edge cannot drop it.
        if (c == columns - 1) b = i1;
        if (b <= a) continue;
        const int span = b - a;
        // Bounds the work per column: 100 samples give a step of 3, and no column looks at more
        // than 64.
        const int step = span <= kSamples ? 1 : span / kSamples;
        int iMin = -1, iMax = -1;
        // Both indices are set by the first finite sample, so testing iMin alone later tells
        // whether the column had one.
        auto consider = [&](int i) {
            if (!std::isfinite(it.ys[i]) || !std::isfinite(it.xs[i])) return;
            if (iMin < 0 || it.ys[i] < it.ys[iMin]) iMin = i;
            if (iMax < 0 || it.ys[i] > it.ys[iMax]) iMax = i;
        };
        for (int i = a; i < b; i += step) consider(i);
        // The stride may jump over the column's last sample, so it is looked at separately.
        consider(b - 1);
        if (iMin >= 0) {
            // The two extremes go out in index order, which keeps x from running backwards. If
            // they are the same sample it is pushed once.
            const int first = std::min(iMin, iMax);
            const int second = std::max(iMin, iMax);
            pushPoint(m, it.xs[first], it.ys[first], dl, it.color, weight);
            if (second != first) pushPoint(m, it.xs[second], it.ys[second], dl, it.color, weight);
        }
        a = b;
    }
    flushPolyline(dl, it.color, weight);
}

void drawTicks(ImDrawList* dl, const Mapper& m, const ImRect& frame, bool frameOn) {
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.15f);
    const float fh = ImGui::GetFontSize();
    char buf[32];
    // Aims at one tick per 90 pixels, but no fewer than two. At 450 pixels the target is 5; a view
    // from 0.3 to 9.7 then gets a step of 2 and ticks at 2, 4, 6 and 8.
    const double sx = niceStep(m.x1 - m.x0, std::max(2, static_cast<int>(m.r.GetWidth() / 90.0f)));
    // Starts at the first multiple of the step inside the view. The tiny allowance at the end
    // keeps a tick that falls on the upper limit when repeated addition has overshot it slightly.
    for (double v = std::ceil(m.x0 / sx) * sx; v <= m.x1 + sx * 1e-9; v += sx) {
        const float x = m.px(v);
        dl->AddLine(ImVec2(x, m.r.Min.y), ImVec2(x, m.r.Max.y), grid);
        // Rounding can leave a tiny remainder where zero is meant; it is printed as 0 rather than
        // in exponent form.
        std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < sx * 1e-6 ? 0.0 : v);
        const float w = ImGui::CalcTextSize(buf).x;
        dl->AddText(ImVec2(x - w * 0.5f, m.r.Max.y + 3.0f), text, buf);
    }
    // Vertical spacing follows the font, about one tick per three text heights, so that labels do
    // not crowd.
    const double sy = niceStep(m.y1 - m.y0, std::max(2, static_cast<int>(m.r.GetHeight() / (fh * 3.0f))));
    for (double v = std::ceil(m.y0 / sy) * sy; v <= m.y1 + sy * 1e-9; v += sy) {
        const float y = m.py(v);
        dl->AddLine(ImVec2(m.r.Min.x, y), ImVec2(m.r.Max.x, y), grid);
        std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < sy * 1e-6 ? 0.0 : v);
        const ImVec2 s = ImGui::CalcTextSize(buf);
        dl->AddText(ImVec2(m.r.Min.x - s.x - 4.0f, y - s.y * 0.5f), text, buf);
    }
    (void)frame;
    (void)frameOn;
}

// Edits the plot's stored flags directly. The changes last because beginPlot and setupLegend
// overwrite them only when the caller passes a different value than before.
void legendMenu(PlotState& st) {
    using plottext::label;
    if (ImGui::BeginMenu(label(plottext::Legend, "Legend"))) {
        static const struct {
            plottext::Id name;
            int loc;
        } places[] = {{plottext::NorthWest, LocNorthWest}, {plottext::North, LocNorth},
                      {plottext::NorthEast, LocNorthEast}, {plottext::West, LocWest},
                      {plottext::Center, LocCenter},       {plottext::East, LocEast},
                      {plottext::SouthWest, LocSouthWest}, {plottext::South, LocSouth},
                      {plottext::SouthEast, LocSouthEast}};
        for (const auto& p : places) {
            if (ImGui::MenuItem(label(p.name, plottext::english(p.name)), nullptr, st.legendLoc == p.loc))
                st.legendLoc = p.loc;
        }
        ImGui::Separator();
        bool horizontal = (st.legendFlags & LegendHorizontal) != 0;
        // MenuItem flips only the local copy, so the stored bit is flipped alongside it.
        if (ImGui::MenuItem(label(plottext::Horizontal, "Horizontal"), nullptr, &horizontal))
            st.legendFlags ^= LegendHorizontal;
        ImGui::EndMenu();
    }
    struct Toggle {
        plottext::Id name;
        const char* key;
        int flag;
    };
    static const Toggle toggles[] = {{plottext::Title, "Title", PlotNoTitle},
                                     {plottext::Legend, "LegendShown", PlotNoLegend},
                                     {plottext::MousePosition, "Mouse Position", PlotNoMouseText},
                                     {plottext::Frame, "Frame", PlotNoFrame}};
    for (const Toggle& t : toggles) {
        // The flags say what is hidden while the menu ticks what is shown, hence the inverted
        // test.
        bool shown = (st.flags & t.flag) == 0;
        if (ImGui::MenuItem(label(t.name, t.key), nullptr, &shown)) st.flags ^= t.flag;
    }
}

}  // namespace

Style& style() { return gStyle; }

int colormapCount() { return static_cast<int>(colormaps().size()); }

const char* colormapName(int map) {
    // Out-of-range indices give an empty string, never null, so the result can go straight to
    // ImGui.
    if (map < 0 || map >= colormapCount()) return "";
    return colormaps()[static_cast<size_t>(map)].name;
}

int colormapIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < colormapCount(); ++i) {
        if (std::strcmp(colormaps()[static_cast<size_t>(i)].name, name) == 0) return i;
    }
    return -1;
}

ImU32 colormapColor(int map, int n) {
    if (map < 0 || map >= colormapCount()) map = 0;
    const auto& keys = colormaps()[static_cast<size_t>(map)].keys;
    const int count = static_cast<int>(keys.size());
    // Wraps in both directions, since % keeps the sign of a negative n: with 10 keys, 12 gives key
    // 2 and -1 gives key 9.
    return keys[static_cast<size_t>(((n % count) + count) % count)];
}

bool colormapSelector(const char* label) {
    bool changed = false;
    // Repairs an out-of-range index before it is used for the preview; this alone does not count
    // as a change.
    if (gStyle.colormap < 0 || gStyle.colormap >= colormapCount()) gStyle.colormap = 0;
    if (ImGui::BeginCombo(label, colormapName(gStyle.colormap))) {
        const float fh = ImGui::GetFontSize();
        for (int i = 0; i < colormapCount(); ++i) {
            // Every row uses the same "##map" label, so the index is pushed to tell their IDs
            // apart.
            ImGui::PushID(i);
            // Taken before Selectable moves the cursor on, as the swatches and the name are
            // painted over that row afterwards.
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            if (ImGui::Selectable("##map", i == gStyle.colormap, 0, ImVec2(0, fh))) {
                gStyle.colormap = i;
                changed = true;
            }
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const auto& keys = colormaps()[static_cast<size_t>(i)].keys;
            const float width = ImGui::GetContentRegionAvail().x;
            const float swatch = std::max(40.0f, width * 0.5f);
            const float cell = swatch / static_cast<float>(keys.size());
            for (size_t k = 0; k < keys.size(); ++k) {
                const float x = pos.x + cell * static_cast<float>(k);
                dl->AddRectFilled(ImVec2(x, pos.y + 2), ImVec2(x + cell, pos.y + fh - 2), keys[k]);
            }
            dl->AddText(ImVec2(pos.x + swatch + 6.0f, pos.y), ImGui::GetColorU32(ImGuiCol_Text), colormapName(i));
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The request waits for the next beginPlot, which takes it over and clears it even if that plot
// turns out not to be visible.
void setNextAxisToFit(Axis axis) { gNextFit[axis] = true; }

bool beginPlot(const char* titleId, ImVec2 size, int flags) {
    // Reset field by field: the item list keeps its storage between frames.
    gCur.active = false;
    gCur.id = 0;
    gCur.state = nullptr;
    gCur.label[0].clear();
    gCur.label[1].clear();
    gCur.items.clear();
    gCur.lastItem = -1;
    gCur.fit[0] = gNextFit[0];
    gCur.fit[1] = gNextFit[1];
    gNextFit[0] = gNextFit[1] = false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both early returns leave gCur inactive, so the setup calls, plotLine and endPlot that may
    // follow simply return.
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(titleId);
    PlotState& st = gStates[id];
    if (flags != st.passedFlags) {
        st.flags = flags;
        st.passedFlags = flags;
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // A size of zero or less fills the space left in that direction.
    if (size.x <= 0.0f) size.x = avail.x;
    if (size.y <= 0.0f) size.y = avail.y;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect frame(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, 0)) return false;

    gCur.active = true;
    gCur.id = id;
    gCur.state = &st;
    gCur.title.assign(titleId, labelEnd(titleId));
    gCur.frame = frame;
    // A double click in the previous frame fits both axes, in addition to what setNextAxisToFit
    // asked for.
    if (st.fitRequest) {
        gCur.fit[0] = gCur.fit[1] = true;
        st.fitRequest = false;
    }
    const float fh = ImGui::GetFontSize();
    const bool title = !gCur.title.empty() && !(st.flags & PlotNoTitle);
    // The margins follow the font. At a text height of 13 a title puts the plot 23 pixels below
    // the frame's top, and the bottom keeps 38 for the tick numbers and the axis label. The left
    // side holds the turned label and a sample number's width.
    const float top = frame.Min.y + 6.0f + (title ? fh + 4.0f : 0.0f);
    const float left = frame.Min.x + 8.0f + fh + ImGui::CalcTextSize("-0000.00").x;
    const float bottom = frame.Max.y - 8.0f - 2.0f * fh - 4.0f;
    const float right = frame.Max.x - 12.0f;
    // At least 10 pixels remain each way however small the frame is, since Mapper divides by the
    // width and height.
    gCur.plot = ImRect(ImVec2(left, top), ImVec2(std::max(left + 10.0f, right), std::max(top + 10.0f, bottom)));
    // The strips below and left of the plot, where ticks and labels are drawn, also serve as drop
    // targets.
    gCur.axisRect[AxisX] = ImRect(ImVec2(gCur.plot.Min.x, gCur.plot.Max.y), ImVec2(gCur.plot.Max.x, frame.Max.y));
    gCur.axisRect[AxisY] = ImRect(ImVec2(frame.Min.x, gCur.plot.Min.y), ImVec2(gCur.plot.Min.x, gCur.plot.Max.y));
    return true;
}

void setupLegend(int location, int flags) {
    if (!gCur.active) return;
    PlotState& st = *gCur.state;
    if (location != st.passedLoc) {
        st.legendLoc = location;
        st.passedLoc = location;
    }
    if (flags != st.passedLegendFlags) {
        st.legendFlags = flags;
        st.passedLegendFlags = flags;
    }
}

void setupAxis(Axis axis, const char* label) {
    if (gCur.active) gCur.label[axis] = label ? label : "";
}

void setupAxisLimits(Axis axis, double min, double max, Cond cond) {
    if (!gCur.active) return;
    PlotState& st = *gCur.state;
    // With CondAlways the limits return every frame and undo any panning or zooming; otherwise
    // they hold only until the plot has been drawn once. A fit in endPlot comes later and wins
    // over both.
    if (cond == CondAlways || !st.initialised) {
        st.min[axis] = min;
        st.max[axis] = max;
    }
}

void plotLine(const char* label, const float* xs, const float* ys, int count, ImU32 color) {
    if (!gCur.active) return;
    // The ID selects the cache, so labels must differ within a plot; a "##" suffix sets apart two
    // lines with the same visible name.
    const ImGuiID itemId = ImGui::GetID(label);
    ItemCache& cache = gCur.state->items[itemId];
    updateCache(cache, xs, ys, std::max(count, 0));
    gCur.items.push_back(Item{label, xs, ys, std::max(count, 0), color, &cache});
    gCur.lastItem = static_cast<int>(gCur.items.size()) - 1;
}

// Makes the legend entry of the line plotted last a drag source, so it belongs right after its
// plotLine. The rectangle comes from the previous frame's legend, because this frame's is laid out
// only in endPlot; a newly added line therefore has to wait a frame. After true the caller must
// call ImGui::EndDragDropSource.
bool beginDragDropSourceItem() {
    if (!gCur.active || gCur.lastItem < 0 || (gCur.state->flags & PlotNoLegend)) return false;
    const auto& rects = gCur.state->legendRects;
    if (static_cast<size_t>(gCur.lastItem) >= rects.size()) return false;
    const ImRect& r = rects[static_cast<size_t>(gCur.lastItem)];
    const ImGuiID id = ImGui::GetID(gCur.items[static_cast<size_t>(gCur.lastItem)].label.c_str());
    if (!ImGui::ItemAdd(r, id)) return false;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    return ImGui::BeginDragDropSource(ImGuiDragDropFlags_None);
}

bool beginDragDropTargetAxis(Axis axis) {
    if (!gCur.active) return false;
    // The offset gives each axis its own ID, distinct from the plot's, which endPlot uses for its
    // button. After true the caller must call ImGui::EndDragDropTarget.
    return ImGui::BeginDragDropTargetCustom(gCur.axisRect[axis], gCur.id + 1 + static_cast<ImGuiID>(axis));
}

// These three also answer after endPlot, until the next beginPlot; without a state they return the
// defaults.
int plotFlags() { return gCur.state ? gCur.state->flags : 0; }
int legendLocation() { return gCur.state ? gCur.state->legendLoc : LocNorthWest; }
int legendFlags() { return gCur.state ? gCur.state->legendFlags : 0; }

void endPlot() {
    if (!gCur.active) return;
    PlotState& st = *gCur.state;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float fh = ImGui::GetFontSize();
    const ImRect& plot = gCur.plot;
    gLastPlot = plot;

    // Fit to the data of this frame.
    for (int a = 0; a < 2; ++a) {
        if (!gCur.fit[a]) continue;
        bool any = false;
        double lo = 0.0, hi = 0.0;
        for (const Item& it : gCur.items) {
            // Lines without a finite sample have no extents to offer. If no line has any, the axis
            // keeps its present range.
            if (!it.cache->any) continue;
            const double l = a == 0 ? it.cache->xmin : it.cache->ymin;
            const double h = a == 0 ? it.cache->xmax : it.cache->ymax;
            lo = any ? std::min(lo, l) : l;
            hi = any ? std::max(hi, h) : h;
            any = true;
        }
        if (any) {
            // A constant line has no height to fit, so the range is widened around it: all values
            // at 3 give 2.5 to 3.5.
            if (hi - lo < 1e-12) {
                lo -= 0.5;
                hi += 0.5;
            }
            st.min[a] = lo;
            st.max[a] = hi;
        }
    }
    for (int a = 0; a < 2; ++a) {
        // An empty or reversed range becomes one unit wide from its minimum, 5..5 as well as 5..2
        // turning into 5..6, because Mapper divides by the difference.
        if (!(st.max[a] > st.min[a])) st.max[a] = st.min[a] + 1.0;
        gLastAxis[a] = gCur.axisRect[a];
        // Recorded before the mouse is handled, so callers get the range this frame was drawn with
        // and not the panned one.
        gLastMin[a] = st.min[a];
        gLastMax[a] = st.max[a];
    }

    // Frame, title, grid and labels.
    const bool frameOn = !(st.flags & PlotNoFrame);
    if (frameOn) dl->AddRectFilled(gCur.frame.Min, gCur.frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), 3.0f);
    dl->AddRectFilled(plot.Min, plot.Max, ImGui::GetColorU32(ImGuiCol_WindowBg));
    const ImU32 textCol = ImGui::GetColorU32(ImGuiCol_Text);
    if (!gCur.title.empty() && !(st.flags & PlotNoTitle)) {
        const float w = ImGui::CalcTextSize(gCur.title.c_str()).x;
        dl->AddText(ImVec2(plot.GetCenter().x - w * 0.5f, gCur.frame.Min.y + 4.0f), textCol, gCur.title.c_str());
    }
    // Holds copies of the limits, so later changes to st leave this frame's mapping as it was
    // drawn.
    Mapper m{plot, st.min[0], st.max[0], st.min[1], st.max[1]};
    dl->PushClipRect(gCur.frame.Min, gCur.frame.Max, true);
    drawTicks(dl, m, gCur.frame, frameOn);
    if (!gCur.label[AxisX].empty()) {
        const char* t = gCur.label[AxisX].c_str();
        const float w = ImGui::CalcTextSize(t, labelEnd(t)).x;
        dl->AddText(ImVec2(plot.GetCenter().x - w * 0.5f, plot.Max.y + fh + 6.0f), textCol, t, labelEnd(t));
    }
    if (!gCur.label[AxisY].empty()) {
        const char* t = gCur.label[AxisY].c_str();
        addTextVertical(dl, ImVec2(gCur.frame.Min.x + 4.0f + fh * 0.5f, plot.GetCenter().y), textCol, t, labelEnd(t));
    }
    dl->PopClipRect();

    // Lines.
    dl->PushClipRect(plot.Min, plot.Max, true);
    // Clipped to the plot area, since drawItem includes samples just outside the view.
    for (const Item& it : gCur.items) drawItem(dl, m, it, gStyle.lineWeight);
    dl->PopClipRect();
    dl->AddRect(plot.Min, plot.Max, ImGui::GetColorU32(ImGuiCol_Border));

    // Legend; its entry rectangles serve the drag sources of the next frame.
    st.legendRects.clear();
    if (!(st.flags & PlotNoLegend) && !gCur.items.empty()) {
        const bool horizontal = (st.legendFlags & LegendHorizontal) != 0;
        const float pad = 5.0f;
        const float gap = 8.0f;
        ImVec2 size(0.0f, 0.0f);
        std::vector<float> widths;
        // Measured in a pass of its own, because the box must be drawn before the entries on top
        // of it and its position depends on its size. Three entries in a column at text height 13
        // need 3 * 13 + 2 * 2 = 43 pixels.
        for (const Item& it : gCur.items) {
            const char* t = it.label.c_str();
            const float w = fh + 4.0f + ImGui::CalcTextSize(t, labelEnd(t)).x;
            widths.push_back(w);
            if (horizontal) {
                size.x += w + (size.x > 0.0f ? gap : 0.0f);
                size.y = fh;
            } else {
                size.x = std::max(size.x, w);
                size.y += fh + (size.y > 0.0f ? 2.0f : 0.0f);
            }
        }
        const int loc = st.legendLoc;
        ImVec2 p;
        // The location is tested as bits, one pair for each direction; when neither bit of a pair
        // is set the box is centred that way.
        p.x = (loc & LocWest)   ? plot.Min.x + 10.0f
              : (loc & LocEast) ? plot.Max.x - 10.0f - size.x - 2 * pad
                                : plot.GetCenter().x - size.x * 0.5f - pad;
        p.y = (loc & LocNorth)   ? plot.Min.y + 10.0f
              : (loc & LocSouth) ? plot.Max.y - 10.0f - size.y - 2 * pad
                                 : plot.GetCenter().y - size.y * 0.5f - pad;
        const ImRect box(p, ImVec2(p.x + size.x + 2 * pad, p.y + size.y + 2 * pad));
        dl->AddRectFilled(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_PopupBg, 0.8f));
        dl->AddRect(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_Border));
        ImVec2 cur(p.x + pad, p.y + pad);
        for (size_t i = 0; i < gCur.items.size(); ++i) {
            const Item& it = gCur.items[i];
            const ImRect r(cur, ImVec2(cur.x + widths[i], cur.y + fh));
            // Pushed in item order, because beginDragDropSourceItem looks entries up by item
            // index.
            st.legendRects.push_back(r);
            if (ImGui::IsMouseHoveringRect(r.Min, r.Max)) dl->AddRectFilled(r.Min, r.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
            dl->AddRectFilled(ImVec2(cur.x + 2, cur.y + 2), ImVec2(cur.x + fh - 2, cur.y + fh - 2), it.color);
            const char* t = it.label.c_str();
            dl->AddText(ImVec2(cur.x + fh + 4.0f, cur.y), textCol, t, labelEnd(t));
            if (horizontal) {
                cur.x += widths[i] + gap;
            } else {
                cur.y += fh + 2.0f;
            }
        }
    }

    // Inputs: drag pans, the wheel zooms about the pointer, a double click fits.
    bool hovered = false;
    bool held = false;
    if (!(st.flags & PlotNoInputs)) {
        // The plot area acts as one invisible button. ImGui keeps it held until the mouse button
        // is released, so a pan goes on when the pointer leaves the plot.
        ImGui::ItemAdd(plot, gCur.id);
        ImGui::ButtonBehavior(plot, gCur.id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
        ImGuiIO& io = ImGui::GetIO();
        if (held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
            // Turns the mouse movement into data units: 20 pixels right on a plot 200 wide showing
            // 0..10 is 1 unit, giving -1..9. Y is added instead of subtracted because screen y
            // grows downwards.
            const double ddx = io.MouseDelta.x / plot.GetWidth() * (st.max[0] - st.min[0]);
            const double ddy = io.MouseDelta.y / plot.GetHeight() * (st.max[1] - st.min[1]);
            st.min[0] -= ddx;
            st.max[0] -= ddx;
            st.min[1] += ddy;
            st.max[1] += ddy;
        }
        if (hovered && io.MouseWheel != 0.0f) {
            const double k = io.MouseWheel > 0.0f ? 0.8 : 1.25;
            // Scaling both limits about the pointer's data position keeps that point under the
            // pointer. Zooming in on 0..10 with the pointer at 4 gives 0.8..8.8.
            const double cx = m.dx(io.MousePos.x);
            const double cy = m.dy(io.MousePos.y);
            st.min[0] = cx + (st.min[0] - cx) * k;
            st.max[0] = cx + (st.max[0] - cx) * k;
            st.min[1] = cy + (st.min[1] - cy) * k;
            st.max[1] = cy + (st.max[1] - cy) * k;
        }
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) st.fitRequest = true;
    } else {
        // With inputs off no button is submitted, so hovering is tested directly; the coordinate
        // text and the menu depend on it.
        hovered = ImGui::IsMouseHoveringRect(plot.Min, plot.Max) && ImGui::IsWindowHovered();
    }
    if (hovered && !(st.flags & PlotNoMouseText)) {
        char buf[64];
        const ImVec2 mp = ImGui::GetIO().MousePos;
        std::snprintf(buf, sizeof buf, "%.4g, %.4g", m.dx(mp.x), m.dy(mp.y));
        const ImVec2 s = ImGui::CalcTextSize(buf);
        dl->AddText(ImVec2(plot.Max.x - s.x - 6.0f, plot.Max.y - s.y - 4.0f), textCol, buf);
    }
    // Opening and showing the popup must happen under the same ID scope; the plot's ID keeps the
    // menus of several plots apart.
    ImGui::PushID(static_cast<int>(gCur.id));
    if (!(st.flags & PlotNoMenus) && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        ImGui::OpenPopup("##chart_menu");
    }
    // Runs regardless of hovering, as an open menu must be submitted every frame even when the
    // pointer has left the plot.
    if (ImGui::BeginPopup("##chart_menu")) {
        legendMenu(st);
        ImGui::EndPopup();
    }
    ImGui::PopID();

    st.initialised = true;
    // Ends the recording; a second endPlot or a late plotLine now returns at once.
    gCur.active = false;
}

// This and the two functions below report the plot most recently drawn by endPlot; a plot that was
// skipped leaves the values alone.
void lastPlotRect(ImVec2& min, ImVec2& max) {
    min = gLastPlot.Min;
    max = gLastPlot.Max;
}

void lastAxisRect(Axis axis, ImVec2& min, ImVec2& max) {
    min = gLastAxis[axis].Min;
    max = gLastAxis[axis].Max;
}

void lastAxisRange(Axis axis, double& min, double& max) {
    min = gLastMin[axis];
    max = gLastMax[axis];
}

}  // namespace chart

#include "indicators/Group.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/AppState.h"
#include "core/Expr.h"
#include "indicators/GroupRows.h"
#include "indicators/IndicatorSet.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace Groups {

Group::~Group() { freeExpressions(); }

Group::Group(Group&& o) noexcept
    : x(o.x), y(o.y), w(o.w), h(o.h), fontScale(o.fontScale), unitsScale(o.unitsScale), layout(o.layout),
      numColumns(o.numColumns), columnGap(o.columnGap), valueGap(o.valueGap), color(o.color), frame(o.frame),
      frameLineWidth(o.frameLineWidth), showName(o.showName), showSubGroupNumber(o.showSubGroupNumber),
      positionExprX(std::exchange(o.positionExprX, nullptr)),
      positionExprY(std::exchange(o.positionExprY, nullptr)), osdX(std::move(o.osdX)), osdY(std::move(o.osdY)),
      name(std::move(o.name)), displayName(std::move(o.displayName)), indicatorIds(std::move(o.indicatorIds)) {}

Group::Group(const Group& o)
    : x(o.x), y(o.y), w(o.w), h(o.h), fontScale(o.fontScale), unitsScale(o.unitsScale), layout(o.layout),
      numColumns(o.numColumns), columnGap(o.columnGap), valueGap(o.valueGap), color(o.color), frame(o.frame),
      frameLineWidth(o.frameLineWidth), showName(o.showName), showSubGroupNumber(o.showSubGroupNumber),
      osdX(o.osdX), osdY(o.osdY), name(o.name), displayName(o.displayName), indicatorIds(o.indicatorIds) {}

Group& Group::operator=(const Group& o) {
    if (this != &o) *this = Group(o);
    return *this;
}

Group& Group::operator=(Group&& o) noexcept {
    if (this == &o) return *this;
    freeExpressions();
    x = o.x;
    y = o.y;
    w = o.w;
    h = o.h;
    fontScale = o.fontScale;
    unitsScale = o.unitsScale;
    layout = o.layout;
    numColumns = o.numColumns;
    columnGap = o.columnGap;
    valueGap = o.valueGap;
    color = o.color;
    frame = o.frame;
    frameLineWidth = o.frameLineWidth;
    showName = o.showName;
    showSubGroupNumber = o.showSubGroupNumber;
    positionExprX = std::exchange(o.positionExprX, nullptr);
    positionExprY = std::exchange(o.positionExprY, nullptr);
    osdX = std::move(o.osdX);
    osdY = std::move(o.osdY);
    name = std::move(o.name);
    displayName = std::move(o.displayName);
    indicatorIds = std::move(o.indicatorIds);
    return *this;
}

void Group::freeExpressions() {
    exprFree(positionExprX);
    exprFree(positionExprY);
    positionExprX = nullptr;
    positionExprY = nullptr;
}

namespace {

// Height of one row at a font scale, as the overlay steps its rows.
float rowHeight(float fontScale) {
    const Settings& s = settings();
    return (float(s.osd_font_vspace) + 1.0f + fontScale * s.osd_font_size) * 1.125f;
}

struct Block {
    float x0, y0, x1, y1;
};

// The rectangle a group's rows take: measured by the last frame, or worked
// out from its rows where no frame has been drawn yet.
Block groupBlock(const Group& g) {
    uint32_t rows = 0;
    forEachGroupRow(g, [&](const Indicator& def, const IndicatorRuntime& rt, int32_t, uint32_t from, uint32_t to) {
        if (!showsRows(def, rt)) return;
        for (uint32_t i = from; i < to; ++i) rows += showsRow(rt, i) ? 1u : 0u;
    });
    const uint32_t columns = g.numColumns < 1 ? 1u : uint32_t(g.numColumns);
    // A group without rows yet holds the place of its first.
    const uint32_t lines = std::max(1u, (rows + columns - 1) / columns + (g.showName ? 1u : 0u));
    const float row = rowHeight(g.fontScale);
    // A row reaches a little under its baseline; half a row keeps blocks apart.
    const float h = float(lines) * row + row * 0.5f;
    // About a name, a value and units per column, in cells of half a line.
    const float cell = 1.0f + std::round(row * 0.5f);
    const float w = float(columns) * cell * float(12 + std::max(g.valueGap, 0));
    return {float(g.x), float(g.y), float(g.x) + std::max(w, g.w), float(g.y) + std::max(h, g.h)};
}

// Where an item goes below the given ones; (0, 0) below none.
void placeBelow(const Block* blocks, size_t count, int32_t& x, int32_t& y) {
    x = y = 0;
    if (count == 0) return;
    const Block* lowest = &blocks[0];
    float right = blocks[0].x1;
    for (size_t i = 0; i < count; ++i) {
        if (blocks[i].y1 > lowest->y1) lowest = &blocks[i];
        right = std::max(right, blocks[i].x1);
    }
    const float below = std::ceil(lowest->y1);
    if (below + rowHeight(1.0f) * 1.5f <= float(appState.screenHeight)) {
        x = int32_t(std::max(0.0f, lowest->x0));
        y = int32_t(below);
        return;
    }
    x = int32_t(std::ceil(right));
    y = 0;
}

}  // namespace

bool placedByProgram(const std::string& formulaX, const std::string& formulaY) {
    return formulaX == "0" && formulaY == "0";
}

void placeItems(int32_t& statusX, int32_t& statusY) {
    Block blocks[kMaxGroups];
    size_t count = 0;
    for (Group& g : indicatorset::workingSet().osdGroups) {
        if (placedByProgram(g.osdX, g.osdY)) placeBelow(blocks, count, g.x, g.y);
        // A group that draws nothing, without indicators or a shown name,
        // takes no room.
        if (g.indicatorIds.empty() && !g.showName) continue;
        if (count < kMaxGroups) blocks[count++] = groupBlock(g);
    }
    const Settings::StatusInfo& st = settings().status_info;
    if (!st.format_str.empty() && placedByProgram(st.osd_pos_x, st.osd_pos_y))
        placeBelow(blocks, count, statusX, statusY);
}

}  // namespace Groups

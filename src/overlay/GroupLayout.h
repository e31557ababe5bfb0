#pragma once
// A group's name and rows laid out one after another, with a pen that either
// draws them (the window's painter) or only measures them (the compose's text
// metrics): one layout, so the size the compose measures is the size painted.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "overlay/OverlayPage.h"
#include "overlay/vecgfx/FontAtlas.h"

namespace OSD {

// Row state of the group being laid out.
struct RowState {
    float x = 0, y = 0;  // the group's origin
    float penX = 0, penY = 0, columnX = 0;
    uint32_t rowCounter = 0;
    float fontSize = 0, unitsFontSize = 0;
    float lineHeight = 0, cw = 0, rowHeight = 0;
    float unitsGap = 0, unitsColumnWidth = 0;
    float w = 0, h = 0;  // the size the rows take
    int32_t valueGap = 0;
    uint32_t columns = 1;
    int32_t columnGap = 1;
    bool showUnits = true;
    uint32_t nameColor = 0, valueColor = 0, unitsColor = 0;
};

inline float cellWidth(float lineHeight) { return 1.0f + std::round(lineHeight * 0.5f); }

// No bound on that side of a value's column.
constexpr float kOpenEdge = 3.0e38f;

// A pen has: setSize(size); lineHeight(); put(x, y, text, argb, align, need),
// the pen x after the text; putIn(put's arguments, x0, x1), the same with
// nothing of the text drawn outside [x0, x1]; draw(...) with put's
// arguments, where the pen x after it is not needed; advance(text), at the
// current size; rowColors(row, name, value, units) and color(palette
// index), 0xAARRGGBB.

// Lays one row out and advances the row state.
template <class Pen>
void layRow(Pen& pen, const Row& row, RowState& rs) {
    const bool textLine = row.textLine;
    pen.rowColors(row, rs.nameColor, rs.valueColor, rs.unitsColor);
    const char* shown = row.name;
    const char* valueText = row.value;
    const char* units = row.units;
    float e = rs.penX;
    pen.setSize(rs.fontSize);
    // A value and its units keep to their column: clear of a name by half
    // a cell, and within the row.
    const float rowStart = rs.penX;
    const float nameGap = rs.cw * 0.5f;
    if (rs.valueGap >= 0) {
        float nameEnd = rowStart;
        if (textLine) pen.draw(rs.penX, rs.penY, shown, rs.nameColor, ALIGN_LEFT, 4.5f);
        else nameEnd = pen.put(rs.penX, rs.penY, shown, rs.nameColor, ALIGN_LEFT, 4.5f);
        rs.penX += rs.cw * 5.0f + rs.cw * float(rs.valueGap);
        e = rs.penX;
        if (textLine) {
            rs.penX += rs.unitsGap + rs.unitsColumnWidth;
        } else {
            const float left = *shown ? std::max(rowStart, nameEnd + nameGap) : rowStart;
            float valueEnd =
                pen.putIn(rs.penX, rs.penY, valueText, rs.valueColor, ALIGN_RIGHT, 4.5f, left, kOpenEdge);
            if (*valueText == 0) valueEnd = rs.penX;
            rs.penX = e = valueEnd;
            if (rs.showUnits) {
                bool drawUnits = *units != 0;
                float unitsEnd = valueEnd;
                if (drawUnits) {
                    // With a column after them, the units end clear of its name.
                    const bool columnAfter = rs.columns > 1 && rs.rowCounter % rs.columns != rs.columns - 1;
                    const float unitsRight = columnAfter ? valueEnd + rs.unitsGap + rs.unitsColumnWidth +
                                                               float(rs.columnGap) * rs.cw - nameGap
                                                         : kOpenEdge;
                    pen.setSize(rs.unitsFontSize);
                    unitsEnd = std::min(unitsRight, pen.putIn(valueEnd + rs.unitsGap, rs.penY, units, rs.unitsColor,
                                                              ALIGN_LEFT, 3.0f, -kOpenEdge, unitsRight));
                    pen.setSize(rs.fontSize);
                }
                if (rs.columns <= 1) {
                    if (drawUnits) rs.penX = e = unitsEnd;
                } else {
                    rs.penX = valueEnd + rs.unitsGap + rs.unitsColumnWidth;
                    if (drawUnits) e = std::max(valueEnd, unitsEnd);
                }
            }
        }
    } else {
        if (!textLine) {
            // The name ends where the row form puts it; the value and its
            // units end before it.
            const bool drawUnits = rs.showUnits && *units;
            float unitsRoom = 0.0f;
            if (drawUnits) {
                pen.setSize(rs.unitsFontSize);
                unitsRoom = rs.unitsGap + pen.advance(units);
                pen.setSize(rs.fontSize);
            }
            const float nameEnd =
                rowStart + (rs.showUnits ? rs.unitsColumnWidth : 0.0f) + rs.cw * float(6 - rs.valueGap);
            // The value comes first: the units get what room it leaves.
            const float room = *shown ? nameEnd - pen.advance(shown) - nameGap : nameEnd;
            const float right = std::max(room - unitsRoom, std::min(room, rowStart + pen.advance(valueText)));
            float v = pen.putIn(rs.penX, rs.penY, valueText, rs.valueColor, ALIGN_LEFT, 4.5f, -kOpenEdge, right);
            v = std::max(rowStart, std::min(v, right));
            if (rs.showUnits) {
                if (drawUnits) {
                    pen.setSize(rs.unitsFontSize);
                    pen.putIn(v + rs.unitsGap, rs.penY, units, rs.unitsColor, ALIGN_LEFT, 3.0f, -kOpenEdge, room);
                    pen.setSize(rs.fontSize);
                }
                rs.penX += rs.unitsColumnWidth;
            }
            rs.penX += rs.cw * float(6 - rs.valueGap);
        }
        if (textLine) {
            pen.draw(rs.penX, rs.penY, shown, rs.nameColor, ALIGN_LEFT, 4.5f);
            rs.penX += rs.cw * float(5 - rs.valueGap);
        } else {
            pen.draw(rs.penX, rs.penY, shown, rs.nameColor, ALIGN_RIGHT, 4.5f);
        }
        e = rs.penX;
    }
    rs.w = std::max(rs.w, e - rs.x + rs.lineHeight * 0.25f);
    rs.h = std::max(rs.h, rs.penY - rs.y + rs.lineHeight * 0.25f);
    if (rs.rowCounter % rs.columns == rs.columns - 1) {
        rs.penY = std::floor(rs.penY + rs.rowHeight);
        rs.penX = rs.columnX;
    } else {
        rs.penX += float(rs.columnGap) * rs.cw;
    }
    ++rs.rowCounter;
}

// Lays a group's name, when shown, and its rows [first, end) out; returns
// the row state after them (rs.w and rs.h: the group's size).
template <class Pen>
RowState layGroup(Pen& pen, const GroupLook& g, const PageLook& look, const Row* rows, size_t first, size_t end) {
    RowState rs;
    rs.x = float(g.x);
    rs.y = float(g.y);
    rs.fontSize = g.fontScale * look.fontSize;
    rs.rowHeight = (float(look.fontVspace) + 1.0f + rs.fontSize) * 1.125f;
    pen.setSize(rs.fontSize);
    rs.lineHeight = pen.lineHeight();
    rs.columnX = rs.penX = rs.x + rs.lineHeight * 0.25f;
    rs.penY = rs.y + std::floor(rs.lineHeight);
    rs.cw = cellWidth(rs.lineHeight);
    rs.unitsFontSize = g.unitsScale * rs.fontSize;
    rs.unitsGap = rs.cw * g.unitsScale;
    rs.unitsColumnWidth = 6.0f * rs.unitsGap;
    rs.valueGap = g.valueGap;
    rs.columns = g.numColumns < 1 ? 1u : uint32_t(g.numColumns);
    rs.columnGap = g.columnGap;
    rs.showUnits = look.showUnits;
    if (g.showName) {
        pen.draw(rs.columnX, rs.penY, g.name, pen.color(look.nameColor), ALIGN_LEFT, 4.5f);
        rs.penY = std::floor(rs.penY + rs.rowHeight);
    }
    for (size_t k = first; k < end; ++k) layRow(pen, rows[k], rs);
    return rs;
}

}  // namespace OSD
